// A threat definition whose tables for the phases that the shipped definition leaves empty are
// filled: folders the worm creates, COM classes it registers, a piece it plants in web pages, the
// account it makes an administrator, and the shares it spreads through. Runs with it show that
// these phases need no code for the next threat, only data.
#pragma once

#include <string>

#include "definition/ThreatDefinition.h"

namespace test {

// Removed after the scan, whatever it holds.
constexpr char kWormCacheFolder[] = "C:\\WINDOWS\\tolvcache";
// Removed in the post-scan operations, only when empty.
constexpr char kWormSpoolFolder[] = "C:\\WINDOWS\\system32\\tolvspool";
// Removed with the folder of a threat file found inside it.
constexpr char kWormPluginFolder[] = "C:\\Program Files\\Tolvane";

// Keys whose entries named by a CLSID point to the worm's classes: values under the first,
// subkeys under the second, subkeys of every user under the third.
constexpr char kApprovedKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
constexpr char kHelperObjectsKey[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
constexpr char kUserPluginKey[] = "HKCU\\Software\\Tolvane\\Plugins";

// The piece the worm plants in .HTM files: from its start mark to its end mark, replaced by
// nothing. In plain text, as the pages hold it. (No '>': stored, it would be the wildcard.)
constexpr char kPlantedStart[] = "<!--tolv:";
constexpr char kPlantedEnd[] = ":tolv--";
constexpr char kRepairedSuffix[] = ".HTM";

// The worm's account, taken out of Administrators (named with the computer) and Users, and
// disabled.
constexpr char16_t kWormAccount[] = u"updsvc";
constexpr char16_t kWormAdministrator[] = u"DESK7\\updsvc";

// The shipped definition with the tables above filled, UnregisterComServers set, the shares
// secured by default and /DELADMIN accepted.
ThreatDefinition FilledDefinition();

// A planted piece as a page holds it.
std::string PlantedPiece(const std::string& payload);

}  // namespace test
