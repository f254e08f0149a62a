// The shipped threat definition: the network worm Tolvane.
#include "definition/ThreatDefinition.h"
#include "definition/TolvanePatterns.h"

namespace {

const char kHelpText[] =
    "The following command-line switches are available in this tool:\n\n"
    "   /HELP, /H, /? - Displays this help message\n\n"
    "   /SILENT, /S - Enables silent mode\n\n"
    "   /NOSILENTREBOOT - If silent mode is enabled, no reboot will occur\n\n"
    "   /LOG=<pathname> - Creates a log file where <pathname> is the\n"
    "    location in which to store the output of the tool\n\n"
    "   /NOFILESCAN - Disables file scanning\n\n"
    "   /NOVULNCHECK - Disables checking for unpatched files\n\n"
    "   /START - Starts the removal process immediately\n\n"
    "   /MAPPED - Scans mapped network drives\n\n"
    "   /EXCLUDE=<path> - Excludes the <path> from scanning\n\n"
    "   /NOCANCEL - Disables the \"Cancel\" button.\n\n";

const char* const kListedThreatFiles[] = {
    "%System%\\qwe.bat",  "%System%\\qwe1.bat", "%System%\\qwe2.bat",
    "%System%\\qwe3.bat", "%System%\\qwe4.bat", "%System%\\ft54.scr",
    "%System%\\ftp4.scr", "%System%\\ftp3.scr", "%Windows%\\win32fxlpconf.ini",
    nullptr,
};

#define FIREWALL_LIST(controlSet, profile)                                                          \
    "HKEY_LOCAL_MACHINE\\SYSTEM\\" controlSet "\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\" \
    profile "\\AuthorizedApplications\\List"

const char kIE[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer";
const char kUserRun[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kUserRunOnce[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char kMachineRun[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kMachineRunOnce[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char kWinlogon[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const char kFirewalledServices[] = "%Windir%\\services.exe";

const RegistryValueRow kRegistryValueDeleteTable[] = {
    {kIE, "Msrewfdarh"},
    {kIE, "IEPgfsgdc"},
    {kUserRun, "RPCser32g"},
    {kIE, "jkdfeflk"},
    {FIREWALL_LIST("ControlSet001", "DomainProfile"), kFirewalledServices},
    {FIREWALL_LIST("ControlSet002", "DomainProfile"), kFirewalledServices},
    {FIREWALL_LIST("CurrentControlSet", "DomainProfile"), kFirewalledServices},
    {FIREWALL_LIST("ControlSet001", "StandardProfile"), kFirewalledServices},
    {FIREWALL_LIST("ControlSet002", "StandardProfile"), kFirewalledServices},
    {FIREWALL_LIST("CurrentControlSet", "StandardProfile"), kFirewalledServices},
    {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Ole", "WINRUN"},
    {"HKEY_CURRENT_USER\\Software\\Microsoft\\OLE", "WINRUN"},
    {"HKEY_CURRENT_USER\\System\\CurrentControlSet\\Control\\Lsa", "WINRUN"},
    {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Lsa", "WINRUN"},
    {kMachineRun, "ms_anti_spywarebxp"},
    {kMachineRunOnce, "ms_anti_spywarebxp"},
    {kUserRun, "ms_anti_spywarebxp"},
    {kUserRunOnce, "ms_anti_spywarebxp"},
    {kMachineRun, "ms_anti_spyware"},
    {kMachineRunOnce, "ms_anti_spyware"},
    {kUserRun, "ms_anti_spyware"},
    {kUserRunOnce, "ms_anti_spyware"},
    {kUserRun, "msupdate"},
    {kMachineRunOnce, "msupdate"},
    {kMachineRun, "msupdate"},
    {"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "msupdate"},
    {kIE, "lmnlabxp"},
    {kIE, "veerbxp"},
    {kIE, "mtxnmbxp"},
    {kIE, "mtxqwnm"},
    {kIE, "veer"},
    {kIE, "lmnla"},
    {kIE, "mtxnm"},
    {kWinlogon, "SFCScan"},
    {nullptr, nullptr},
};

// Up to Windows XP and Server 2003 SharedAccess is the firewall, which the worm switches off. From
// Windows Vista on it is connection sharing, shipped to start on demand or not at all: starting it
// with Windows would change the system, not undo the worm.
const RegistryDwordRow kRegistryDwordTable[] = {
    {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess", "Start", 2, 5},
    {kWinlogon, "SFCDisable", 0},
    {nullptr, nullptr, 0},
};

const RegistryDwordRow kNoDwordRows[] = {{nullptr, nullptr, 0}};
const RegistryDwordPairRow kNoDwordPairRows[] = {{nullptr, nullptr, 0, 0}};
const RegistryStringRow kNoStringRows[] = {{nullptr, nullptr, nullptr}};
const RegistryRestoreRecord kNoRestoreRecord[] = {{0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0}};
const DirectoryRow kNoDirectories[] = {{nullptr, 1}};
const char* const kNoStrings[] = {nullptr};
const RepairRecord kNoRepairs[] = {{nullptr, nullptr, 0, nullptr, 0, nullptr, 0}};
const ServiceRecord kNoServices[] = {{0, 0, nullptr, 0, nullptr}};
FileHolderRow kNoFileHolders[] = {{nullptr, 0}};
const GroupMemberRow kNoGroupMembers[] = {{nullptr, nullptr}};
const WCHAR* const kNoAccounts[] = {nullptr};

// Sites that the worm keeps the machine away from by mapping them to 127.0.0.1: security
// vendors' sites and update servers, the operating system maker's sites, an online file-scanning
// service and file-hosting sites. The names are of this program's own making.
const char* const kHostsBlockList[] = {
    "vorpel.example",          "www.vorpel.example",
    "update.vorpel.example",   "download.vorpel.example",
    "kestrom.example",         "www.kestrom.example",
    "liveupdate.kestrom.example", "nimbard-av.example",
    "www.nimbard-av.example",  "dl1.nimbard-av.example",
    "quellix.example",         "www.quellix.example",
    "updates.quellix.example", "astrovane.example",
    "www.astrovane.example",   "secure.astrovane.example",
    "durnhelm.example",        "www.durnhelm.example",
    "defs.durnhelm.example",   "sentravo.example",
    "www.sentravo.example",    "sigs.sentravo.example",
    "pyrelock.example",        "www.pyrelock.example",
    "holvex-security.example", "www.holvex-security.example",
    "cindrel.example",         "www.cindrel.example",
    "av-update.cindrel.example", "fetch.cindrel.example",
    "orvanta.example",         "www.orvanta.example",
    "update.orvanta.example",  "windowsupdate.orvanta.example",
    "download.orvanta.example", "support.orvanta.example",
    "developer.orvanta.example", "security.orvanta.example",
    "go.orvanta.example",      "v4.update.orvanta.example",
    "scanmyfile.example",      "www.scanmyfile.example",
    "upload.scanmyfile.example", "filedrop-host.example",
    "www.filedrop-host.example", "freeweb-tools.example",
    "www.freeweb-tools.example", "sharebox-online.example",
    "trelvik.example",         "www.trelvik.example",
    "update.trelvik.example",  "brannoch-labs.example",
    "www.brannoch-labs.example", "ftp.brannoch-labs.example",
    "zelquor.example",         "www.zelquor.example",
    nullptr,
};

const RootKeyPrefix kRootKeyPrefixes[] = {
    {"HKLM\\", HKEY_LOCAL_MACHINE}, {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
    {"HKCR\\", HKEY_CLASSES_ROOT},  {"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},
    {"HKCU\\", HKEY_CURRENT_USER},  {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
    {"HKU\\", HKEY_USERS},          {"HKEY_USERS\\", HKEY_USERS},
    {nullptr, nullptr},
};

const ThreatDefinition kTolvane = {
    .ThreatDisplayName = "Tolvane",
    .DefaultLogFileName = "Kestrom.log",
    .HelpText = kHelpText,
    .RequiredBootMode = 3,
    .MERestoreCheck = 1,
    .FixRegistryDefault = 1,
    .RegistryBeforeScan = 0,
    .RegistryAfterScan = 1,
    .ServicesEnabled = 1,
    .ThreadScan = 0,
    .ShellRestart = 0,
    .UnregisterComServers = 0,
    .ScanMappedDrivesDefault = 0,
    .FixSharesDefault = 0,
    .DelAdminAllowed = 0,
    .ScanRoot = nullptr,
    .AdviceText = nullptr,
    .AdviceLink = nullptr,
    .UnpatchedFilePath = nullptr,
    .UnpatchedFileMinTimeStamp = 0,
    .ListedThreatFiles = kListedThreatFiles,
    .ProcessSignatures = &kTolvaneProcessSignatures,
    .FileSignatures = &kTolvaneFileSignatures,
    .RegistryValueDeleteTable = kRegistryValueDeleteTable,
    .RegistryPass2Table = kNoDwordRows,
    .RegistryDwordTable = kRegistryDwordTable,
    .RegistryPass4Table = kNoDwordPairRows,
    .RegistryPass5Table = kNoStringRows,
    .RegistryPass6Table = kNoRestoreRecord,
    .DirectoryTables = {kNoDirectories, kNoDirectories, kNoDirectories},
    .ComRegistrationRoots = kNoStrings,
    .ReferringValueTable = kNoStrings,
    .RepairTable = kNoRepairs,
    .ServiceTable = kNoServices,
    .ProcessNameList = kNoStrings,
    .FileHolderProcessTable = kNoFileHolders,
    .GroupMemberTable = kNoGroupMembers,
    .AccountTable = kNoAccounts,
    .HostsBlockList = kHostsBlockList,
    .HostsLinePrefixList = kNoStrings,
    .RootKeyPrefixes = kRootKeyPrefixes,
};

}  // namespace

const ThreatDefinition& TolvaneDefinition() { return kTolvane; }
