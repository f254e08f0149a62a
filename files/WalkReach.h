// How far the drive walk reached, for what the run says after it: a walk whose exclusions left out
// every drive checked only the places where the threat is known to put its files, and a "not
// found" after it must not be taken for a scanned drive.
#pragma once

struct WalkReach {
    bool walked = false;     // the walk ran (it does not under /NOFILESCAN, nor in a restore)
    int readDrives = 0;      // the drives it read; the definition's scan root counts as one
    int excludedDrives = 0;  // the drives /EXCLUDE= left out whole
};

// This process's drive walk; ResetRemovalState forgets it.
extern WalkReach DriveWalkReach;

// The walk ran and read no drive, because /EXCLUDE= left out every drive it would have read.
bool ExclusionsLeftNoDrive();
