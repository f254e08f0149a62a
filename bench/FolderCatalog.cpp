#include "bench/FolderCatalog.h"

#include <iterator>

namespace {

using Mix = std::vector<std::pair<std::string, double>>;

const Mix kSystemBinaries = {{"dll", 10}, {"exe", 3}, {"nls", 1}, {"cpl", 0.3}, {"ocx", 0.5}, {"drv", 0.3},
                             {"tlb", 0.3}, {"mui", 0.4}, {"dat", 0.3}, {"ax", 0.3}, {"scr", 0.1}};
const Mix kProgramBinaries = {{"dll", 5}, {"exe", 1}, {"txt", 0.4}, {"ini", 0.3}, {"chm", 0.2}, {"dat", 0.5}};
const Mix kResources = {{"gif", 2}, {"png", 2}, {"bmp", 1}, {"ico", 1}, {"xml", 1}, {"dat", 1}};
const Mix kLocale = {{"dll", 2}, {"mui", 1}, {"xml", 1}, {"txt", 0.3}};
const Mix kHelp = {{"chm", 2}, {"htm", 3}, {"gif", 1}, {"css", 0.2}, {"js", 0.3}};
const Mix kTemplates = {{"dot", 1}, {"xlt", 1}, {"xml", 1}, {"rtf", 0.5}};
const Mix kData = {{"dat", 3}, {"ini", 1}, {"xml", 1}, {"log", 1}, {"db", 0.3}};
const Mix kBrowserCache = {{"gif", 4}, {"jpg", 2}, {"htm", 2}, {"js", 2}, {"css", 1}, {"png", 1}, {"txt", 0.3}};
const Mix kTemporary = {{"tmp", 3}, {"log", 1}, {"txt", 1}, {"exe", 0.2}, {"dll", 0.2}, {"dat", 0.3}};
const Mix kDocuments = {{"doc", 3}, {"xls", 2}, {"pdf", 2}, {"txt", 1}, {"rtf", 0.3}, {"zip", 0.2}, {"ppt", 0.4}};
const Mix kShortcuts = {{"lnk", 1}};

const char* const kVendors[] = {"Arkwell",   "Brightquay", "Corvane",   "Dunmore Labs", "Elstow",    "Fenwright",
                                "Glasmere",  "Halvorn",    "Istrel",    "Junoby",       "Kelderwick", "Lumbrook",
                                "Marrowgate", "Nethercott", "Orlanne",   "Pellory",      "Quenby",    "Rosswick",
                                "Saltmarsh", "Tarnholt",   "Ulverby",   "Vantrell",     "Wexcombe",  "Yarrowby"};
const char* const kProducts[] = {"Office Suite",  "Photo Studio", "Media Player", "Backup Helper", "Document Reader",
                                 "Mail",          "Toolbox",      "Accounts 2005", "Messenger",    "Disc Writer",
                                 "Driver Pack",   "Update Agent", "Atlas",         "Sketch",       "Tax Return 2006",
                                 "Chess",         "Typing Tutor", "Zip Manager",   "Scanner Suite", "Print Centre"};
const char* const kUsers[] = {"Administrator", "alice", "bob", "carol", "dave"};
const char* const kProgramParts[] = {"bin",    "lib",       "plugins", "resources",      "locale/en", "locale/de",
                                     "locale/fr", "help",   "samples", "templates",      "skins/default", "data"};
const char* const kAssemblies[] = {"Windows.Common-Controls", "Windows.GdiPlus", "VC80.CRT", "VC80.MFC",
                                   "Windows.Networking.Dxmrtp", "Tools.Kerberos", "Windows.ISetup"};
const char* const kLocales[] = {"1025", "1028", "1031", "1033", "1036", "1040", "1041", "1042",
                                "1043", "1046", "1053", "2052", "3076", "3082"};

std::string Hex(std::mt19937_64& random, int digits, bool upper = true) {
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (int i = 0; i < digits; ++i) text += alphabet[random() % 16];
    return text;
}

std::string Guid(std::mt19937_64& random) {
    return "{" + Hex(random, 8) + "-" + Hex(random, 4) + "-" + Hex(random, 4) + "-" + Hex(random, 4) + "-" +
           Hex(random, 12) + "}";
}

std::string CacheFolderName(std::mt19937_64& random) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (int i = 0; i < 8; ++i) text += alphabet[random() % 36];
    return text;
}

int Between(std::mt19937_64& random, int low, int high) {
    return low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
}

class Catalog {
public:
    explicit Catalog(std::mt19937_64& random) : random_(random) {}

    void Add(const std::string& path, double weight, const Mix& extensions, NameStyle style = NameStyle::Words,
             const std::string& owner = {}) {
        folders_.push_back({path, weight, style, extensions, owner});
    }

    void AddWindows() {
        Add("WINDOWS", 300, {{"exe", 2}, {"ini", 3}, {"log", 3}, {"bmp", 1}, {"txt", 1}, {"dat", 1}});
        Add("WINDOWS/system32", 3000, kSystemBinaries);
        Add("WINDOWS/system32/config", 10, {{"log", 1}, {"sav", 1}, {"evt", 1}});
        Add("WINDOWS/system32/drivers", 400, {{"sys", 1}});
        Add("WINDOWS/system32/drivers/etc", 5, {{"sam", 1}, {"txt", 1}});
        Add("WINDOWS/system32/dllcache", 1500, {{"dll", 8}, {"exe", 2}, {"sys", 2}, {"ocx", 0.5}});
        Add("WINDOWS/system32/wbem", 400, {{"dll", 3}, {"mof", 4}, {"mfl", 2}, {"exe", 1}});
        Add("WINDOWS/system32/wbem/Repository/FS", 6, {{"dat", 1}, {"map", 1}});
        Add("WINDOWS/system32/spool/drivers/w32x86/3", 300, {{"dll", 5}, {"gpd", 2}, {"ini", 1}, {"ppd", 2}});
        Add("WINDOWS/system32/CatRoot/{F750E6C3-38EE-11D1-85E5-00C04FC295EE}", 600, {{"cat", 1}});
        for (const char* locale : kLocales)
            Add(std::string("WINDOWS/system32/") + locale, 15, {{"dll", 1}, {"mui", 1}, {"hlp", 0.2}});
        Add("WINDOWS/inf", 1200, {{"inf", 1}, {"pnf", 1}});
        Add("WINDOWS/Fonts", 500, {{"ttf", 4}, {"fon", 1}});
        Add("WINDOWS/Help", 600, {{"chm", 2}, {"hlp", 2}, {"cnt", 1}});
        Add("WINDOWS/Media", 60, {{"wav", 1}, {"mid", 0.3}});
        Add("WINDOWS/Cursors", 120, {{"cur", 1}, {"ani", 1}});
        Add("WINDOWS/Web/Wallpaper", 30, {{"jpg", 1}, {"bmp", 0.3}});
        Add("WINDOWS/Prefetch", 250, {{"pf", 1}});
        Add("WINDOWS/Temp", 300, kTemporary);
        Add("WINDOWS/Driver Cache/i386", 8, {{"cab", 1}});
        Add("WINDOWS/Installer", 60, {{"msi", 2}, {"msp", 1}});
        for (int i = 0; i < 40; ++i) Add("WINDOWS/Installer/" + Guid(random_), 15, {{"ico", 3}, {"exe", 0.3}});
        Add("WINDOWS/WinSxS/Manifests", 240, {{"manifest", 1}, {"cat", 1}});
        for (int i = 0; i < 120; ++i) {
            const char* name = kAssemblies[i % std::size(kAssemblies)];
            Add("WINDOWS/WinSxS/x86_Microsoft." + std::string(name) + "_" + Hex(random_, 16, false) + "_" +
                    std::to_string(Between(random_, 1, 8)) + ".0." + std::to_string(Between(random_, 2600, 6000)) +
                    "." + std::to_string(Between(random_, 0, 3000)) + "_x-ww_" + Hex(random_, 8, false),
                10, {{"dll", 3}, {"manifest", 0.5}, {"cat", 0.5}});
        }
        for (int i = 0; i < 60; ++i) {
            const std::string folder = "WINDOWS/$NtUninstallKB" + std::to_string(Between(random_, 810000, 960000)) + "$";
            Add(folder, 12, {{"dll", 3}, {"exe", 1}, {"sys", 0.5}});
            Add(folder + "/spuninst", 8, {{"exe", 1}, {"dll", 1}, {"inf", 1}, {"cat", 0.2}, {"txt", 0.2}});
        }
        for (int i = 0; i < 30; ++i) {
            const std::string folder = "WINDOWS/SoftwareDistribution/Download/" + Hex(random_, 32, false);
            Add(folder, 6, {{"cab", 0.3}, {"cat", 1}, {"inf", 1}});
            Add(folder + "/update", 14, {{"dll", 3}, {"exe", 1}, {"inf", 1}, {"cat", 0.5}});
        }
        Add("WINDOWS/Microsoft.NET/Framework/v1.1.4322", 900,
            {{"dll", 6}, {"exe", 1}, {"config", 1}, {"xml", 2}, {"txt", 0.3}});
        Add("WINDOWS/Microsoft.NET/Framework/v2.0.50727", 1800,
            {{"dll", 6}, {"exe", 1}, {"config", 1}, {"xml", 2}, {"txt", 0.3}});
        for (const char* part : {"1033", "CONFIG", "ASP.NETWebAdminFiles/App_Code", "ASP.NETWebAdminFiles/Images",
                                 "MUI", "Temporary ASP.NET Files"})
            Add(std::string("WINDOWS/Microsoft.NET/Framework/v2.0.50727/") + part, 50,
                {{"dll", 2}, {"xml", 2}, {"config", 1}, {"gif", 1}});
        for (int i = 0; i < 250; ++i) {
            std::string name = std::string(kVendors[i % std::size(kVendors)]) + "." +
                               kProducts[(i / std::size(kVendors)) % std::size(kProducts)];
            for (char& c : name)
                if (c == ' ') c = '.';
            const std::string version = std::to_string(Between(random_, 1, 9)) + ".0.0.0__" + Hex(random_, 16, false);
            Add("WINDOWS/assembly/GAC_MSIL/" + name + "/" + version, 3, {{"dll", 1}});
            Add("WINDOWS/assembly/NativeImages_v2.0.50727_32/" + name + "/" + Hex(random_, 32, false), 3, {{"dll", 1}});
        }
        Add("WINDOWS/Downloaded Program Files", 20, {{"inf", 1}, {"ocx", 1}, {"dll", 1}});
        for (int i = 0; i < 30; ++i)
            Add("WINDOWS/pchealth/helpctr/System/topic" + std::to_string(i), 50,
                {{"htm", 4}, {"xml", 2}, {"js", 1}, {"css", 0.3}, {"gif", 2}, {"cab", 0.05}});
    }

    void AddPrograms() {
        const int programs = 60;
        for (int i = 0; i < programs; ++i) {
            const std::string vendor = kVendors[random_() % std::size(kVendors)];
            const std::string product = std::string(kProducts[random_() % std::size(kProducts)]) +
                                        (i >= static_cast<int>(std::size(kProducts)) ? " " + std::to_string(i) : "");
            const std::string root = "Program Files/" + vendor + "/" + product;
            Add(root, Between(random_, 50, 500), kProgramBinaries);
            const int parts = Between(random_, 1, 6);
            for (int p = 0; p < parts; ++p) {
                const std::string part = kProgramParts[random_() % std::size(kProgramParts)];
                const Mix& mix = part == "bin" || part == "lib" || part == "plugins" ? kProgramBinaries
                                 : part.rfind("locale", 0) == 0                     ? kLocale
                                 : part == "help"                                   ? kHelp
                                 : part == "templates"                              ? kTemplates
                                 : part == "data"                                   ? kData
                                                                                    : kResources;
                Add(root + "/" + part, Between(random_, 20, 300), mix);
            }
        }
        for (int i = 0; i < 20; ++i)
            Add("Program Files/Common Files/" + std::string(kVendors[i % std::size(kVendors)]) + "/Shared", 40,
                kProgramBinaries);
        Add("Program Files/Internet Explorer", 100, kProgramBinaries);
        Add("Program Files/Windows Media Player", 150, kProgramBinaries);
        Add("Program Files/Outlook Express", 40, kProgramBinaries);
        Add("Program Files/Movie Maker", 60, kProgramBinaries);
    }

    void AddUsers() {
        const std::string top = "Documents and Settings/";
        for (const char* user : kUsers) {
            const std::string home = top + user;
            const int cacheFolders = Between(random_, 4, 8);
            for (int i = 0; i < cacheFolders; ++i)
                Add(home + "/Local Settings/Temporary Internet Files/Content.IE5/" + CacheFolderName(random_), 300,
                    kBrowserCache, NameStyle::CacheEntry);
            Add(home + "/Local Settings/Temp", 200, kTemporary);
            Add(home + "/Local Settings/History/History.IE5", 20, {{"dat", 1}});
            Add(home + "/Cookies", 300, {{"txt", 1}}, NameStyle::Cookie, user);
            const int appFolders = Between(random_, 3, 6);
            for (int i = 0; i < appFolders; ++i)
                Add(home + "/Application Data/" + kVendors[random_() % std::size(kVendors)] + "/" +
                        kProducts[random_() % std::size(kProducts)],
                    60, kData);
            Add(home + "/My Documents", 150, kDocuments);
            for (const char* project : {"Reports", "Invoices", "Letters"}) Add(home + "/My Documents/" + project, 80, kDocuments);
            for (int i = 0; i < 4; ++i)
                Add(home + "/My Documents/My Pictures/Album " + std::to_string(2003 + i), 100, {{"jpg", 1}});
            for (int i = 0; i < 3; ++i)
                Add(home + "/My Documents/My Music/Band " + std::to_string(i + 1) + "/Album", 4,
                    {{"mp3", 1}, {"jpg", 0.1}});
            Add(home + "/Desktop", 25, {{"lnk", 3}, {"doc", 1}, {"txt", 1}});
            Add(home + "/Favorites", 40, {{"url", 1}});
            Add(home + "/Recent", 80, kShortcuts);
            for (int i = 0; i < 8; ++i) Add(home + "/Start Menu/Programs/" + kProducts[i], 4, kShortcuts);
            for (const char* small : {"NetHood", "PrintHood", "SendTo"}) Add(home + "/" + small, 5, kShortcuts);
        }
        const std::string all = top + "All Users/";
        for (int i = 0; i < 8; ++i)
            Add(all + "Application Data/" + kVendors[(i * 5) % std::size(kVendors)] + "/" + kProducts[i], 40, kData);
        for (int i = 0; i < 15; ++i) Add(all + "Start Menu/Programs/" + kProducts[i], 3, kShortcuts);
        Add(all + "Documents/My Pictures/Sample Pictures", 6, {{"jpg", 1}});
        Add(all + "Documents/My Music/Sample Music", 3, {{"mp3", 1}});
        for (const char* service : {"Default User", "LocalService", "NetworkService"})
            for (int i = 0; i < 2; ++i)
                Add(top + service + "/Local Settings/Temporary Internet Files/Content.IE5/" + CacheFolderName(random_), 30,
                    kBrowserCache, NameStyle::CacheEntry);
    }

    void AddSystemFolders() {
        const std::string restore = "System Volume Information/_restore" + Guid(random_);
        for (int i = 1; i <= 12; ++i)
            Add(restore + "/RP" + std::to_string(i), 100, {{"dll", 3}, {"exe", 1}, {"sys", 0.5}, {"ini", 0.2}},
                NameStyle::RestorePoint);
        Add("RECYCLER/S-1-5-21-1004336348-1177238915-682003330-1003", 20,
            {{"doc", 1}, {"exe", 1}, {"txt", 1}, {"jpg", 1}}, NameStyle::Recycled);
        Add("", 10, {{"ini", 1}, {"sys", 1}, {"txt", 1}, {"log", 1}});
    }

    std::vector<FolderKind> Take() { return std::move(folders_); }

private:
    std::mt19937_64& random_;
    std::vector<FolderKind> folders_;
};

}  // namespace

std::vector<FolderKind> WindowsFolderCatalog(std::mt19937_64& random) {
    Catalog catalog(random);
    catalog.AddWindows();
    catalog.AddPrograms();
    catalog.AddUsers();
    catalog.AddSystemFolders();
    return catalog.Take();
}

