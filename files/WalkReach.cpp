#include "files/WalkReach.h"

WalkReach DriveWalkReach;

bool ExclusionsLeftNoDrive() {
    return DriveWalkReach.walked && DriveWalkReach.readDrives == 0 && DriveWalkReach.excludedDrives != 0;
}
