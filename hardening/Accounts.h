// Taking the threat's hold on local accounts away: every member that the definition lists is
// removed from its local group, then every listed account is disabled. Nothing is detected:
// each listed entry is acted on, and whatever the system accepts is logged and counted.
#pragma once

#include "win32api.h"

// Each walks its table of the definition; an empty table loads nothing. Always 1.
int RemoveListedGroupMembers();
int DisableListedAccounts();

// Removes `member` ("name" or "DOMAIN\name") from the local group `group`; on success logs
// "The member "..." was removed from the local group "..."." and counts it. Any refusal (not a
// member, no such group, no access) passes silently.
void RemoveGroupMember(const WCHAR* member, const WCHAR* group);

// Sets the disabled flag of the local account `name`, keeping its other flags; on success logs
// "The account "..." has been disabled." and counts it, also for an account that was disabled
// before. Any refusal passes silently.
void DisableAccount(const WCHAR* name);
