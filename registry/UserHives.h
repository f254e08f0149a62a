// The hives of the users who are not logged on, mounted under HKEY_USERS by their SIDs while
// the registry repair runs, so that the current-user rows reach every user of the machine.
#pragma once

// load 1: loads the NTUSER.DAT of every profile of the ProfileList as HKEY_USERS\<SID>; a hive
// already mounted (a logged-on user's) is refused by the system and stays as it is. load 0:
// unloads them again, walking the ProfileList anew. A user whose hive cannot be loaded (no profile
// path, a hive file out of reach, refused or damaged) is logged with the hive's path and the
// error, and noted as a shortfall of the run; a hive mounted already or a profile without a hive
// file is passed over. Windows 95, 98 and ME: nothing to do.
void LoadUserHives(int load);
