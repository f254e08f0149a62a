#include "bench/TreePlan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "bench/FolderCatalog.h"

namespace {

// File sizes follow a log-normal law per kind of file, cut at a kind's largest size.
struct SizeShape {
    double median;
    double sigma;
    std::uint64_t largest;
};

constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;
constexpr std::uint32_t kReadOnly = 0x1, kHiddenSystem = 0x2 | 0x4;

SizeShape ShapeOf(const std::string& extension) {
    static const std::map<std::string, SizeShape> shapes = [] {
        std::map<std::string, SizeShape> table;
        auto set = [&](std::initializer_list<const char*> names, SizeShape shape) {
            for (const char* name : names) table[name] = shape;
        };
        set({"dll", "exe", "sys", "ocx", "cpl", "drv", "scr", "ax"}, {20000, 1.3, 6 * kMiB});
        set({"nls"}, {60000, 1.0, kMiB});
        set({"mui", "tlb"}, {20000, 1.2, 2 * kMiB});
        set({"ini", "inf", "txt", "log", "xml", "htm", "js", "css", "mof", "mfl", "url", "config", "manifest", "gpd",
             "ppd", "sam"},
            {3000, 1.3, kMiB});
        set({"pnf"}, {8000, 1.0, 512 * kKiB});
        set({"cat"}, {9000, 0.8, kMiB});
        set({"dat", "db"}, {8000, 1.6, 6 * kMiB});
        set({"pf"}, {20000, 0.8, 200 * kKiB});
        set({"chm", "hlp", "cnt"}, {20000, 1.3, 6 * kMiB});
        set({"ttf", "fon"}, {60000, 1.0, 4 * kMiB});
        set({"jpg"}, {50000, 0.9, 6 * kMiB});
        set({"gif", "png", "ico", "bmp", "cur", "ani"}, {2500, 1.3, kMiB});
        set({"wav", "mid"}, {100000, 1.2, 4 * kMiB});
        set({"mp3"}, {4000000, 0.4, 8 * kMiB});
        set({"doc", "xls", "ppt", "pdf", "rtf", "dot", "xlt"}, {40000, 1.2, 8 * kMiB});
        set({"cab", "msi", "msp", "zip"}, {500000, 1.4, 8 * kMiB});
        set({"lnk"}, {1000, 0.4, 16 * kKiB});
        set({"tmp"}, {16000, 2.0, 6 * kMiB});
        set({"evt", "sav"}, {64000, 1.0, 4 * kMiB});
        set({"map"}, {2000, 1.0, 100 * kKiB});
        return table;
    }();
    auto found = shapes.find(extension);
    return found != shapes.end() ? found->second : SizeShape{10000, 1.5, 4 * kMiB};
}

const char* const kSyllables[] = {"al",  "ben", "cor", "da",  "el",  "fen", "gar", "hul", "is",   "jon",
                                  "ka",  "lor", "mer", "nor", "ob",  "pel", "quin", "ras", "sel", "tor",
                                  "ul",  "ven", "wex", "yar", "zin", "mi",  "ro",  "sta", "vi",   "tek",
                                  "net", "sys", "srv", "cfg", "util", "hlp", "mgr", "ui", "res", "core"};

class Draw {
public:
    explicit Draw(std::uint64_t seed) : random_(seed) {}

    std::mt19937_64& Engine() { return random_; }
    std::uint64_t Below(std::uint64_t bound) { return random_() % bound; }
    double Uniform() { return static_cast<double>(random_() >> 11) * 0x1.0p-53; }

    double Normal() {
        const double u = 1.0 - Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * Uniform());
    }

    std::uint64_t Size(const std::string& extension) {
        const bool oftenEmpty = extension == "tmp" || extension == "log" || extension == "txt" || extension == "dat";
        if (Uniform() < (oftenEmpty ? 0.01 : 0.002)) return 0;
        const SizeShape shape = ShapeOf(extension);
        const double size = shape.median * std::exp(shape.sigma * Normal());
        return std::min<std::uint64_t>(static_cast<std::uint64_t>(size) + 1, shape.largest);
    }

    std::string Word(int fewest, int most) {
        const int count = fewest + static_cast<int>(Below(static_cast<std::uint64_t>(most - fewest + 1)));
        std::string word;
        for (int i = 0; i < count; ++i) word += kSyllables[Below(std::size(kSyllables))];
        return word;
    }

    const std::string& Extension(const std::vector<std::pair<std::string, double>>& mix) {
        double total = 0;
        for (const auto& entry : mix) total += entry.second;
        double point = Uniform() * total;
        for (const auto& entry : mix) {
            if (point < entry.second) return entry.first;
            point -= entry.second;
        }
        return mix.back().first;
    }

private:
    std::mt19937_64 random_;
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Join(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

// Names are unique within a folder without regard to case, as Windows keeps them.
class FolderNames {
public:
    bool Take(const std::string& folder, const std::string& name) {
        return taken_[Lower(folder)].insert(Lower(name)).second;
    }

private:
    std::map<std::string, std::unordered_set<std::string>> taken_;
};

class Planner {
public:
    explicit Planner(std::uint64_t seed) : draw_(seed) {}

    std::vector<FolderKind> Catalog() {
        std::vector<FolderKind> merged;
        std::map<std::string, std::size_t> byPath;
        for (FolderKind& folder : WindowsFolderCatalog(draw_.Engine())) {
            auto [at, fresh] = byPath.emplace(Lower(folder.path), merged.size());
            if (fresh)
                merged.push_back(std::move(folder));
            else
                merged[at->second].weight += folder.weight;
        }
        return merged;
    }

    std::string FillerName(const FolderKind& folder, const std::string& extension) {
        for (;;) {
            std::string name;
            switch (folder.style) {
                case NameStyle::Words:
                    name = draw_.Word(1, 3);
                    if (draw_.Uniform() < 0.2) name += std::to_string(draw_.Below(64));
                    break;
                case NameStyle::CacheEntry:
                    name = draw_.Word(1, 3) + "[" + std::to_string(1 + draw_.Below(3)) + "]";
                    break;
                case NameStyle::Cookie:
                    name = folder.owner + "@" + draw_.Word(2, 3) + "[" + std::to_string(1 + draw_.Below(2)) + "]";
                    break;
                case NameStyle::RestorePoint: {
                    char text[16];
                    std::snprintf(text, sizeof text, "A%07u", ++restoreNumber_);
                    name = text;
                    break;
                }
                case NameStyle::Recycled:
                    name = "Dc" + std::to_string(++recycledNumber_);
                    break;
            }
            name += "." + extension;
            if (names_.Take(folder.path, name)) return name;
        }
    }

    std::string UniqueName(const std::string& folder, const std::string& wanted) {
        std::string name = wanted;
        const auto dot = wanted.rfind('.');
        for (int n = 2; !names_.Take(folder, name); ++n)
            name = wanted.substr(0, dot) + std::to_string(n) + wanted.substr(dot);
        return name;
    }

    Draw& Random() { return draw_; }

private:
    Draw draw_;
    FolderNames names_;
    unsigned restoreNumber_ = 0, recycledNumber_ = 0;
};

// Where the threat files lie: the folder itself, or the first folder of the catalog below a
// prefix that ends with '/'.
struct PlantedPlace {
    const char* folderPrefix;
    const char* name;
};

const PlantedPlace kPlantedPlaces[] = {
    {"WINDOWS/system32", "netsvc32.exe"},
    {"WINDOWS/Temp", "~tmp4F2.exe"},
    {"Documents and Settings/alice/Local Settings/Temp", "setup_upd.exe"},
    {"Documents and Settings/bob/My Documents", "holiday photos.scr"},
    {"Program Files/", "update.dll"},
    {"WINDOWS/system32/drivers", "logon.cmd"},
    {"System Volume Information/", "A0090413.exe"},
    {"RECYCLER/", "Dc907.exe"},
    {"Documents and Settings/All Users/Application Data/", "svchlp.dll"},
    {"WINDOWS/system32/dllcache", "wupdmgr32.exe"},
};

std::size_t FolderWithPrefix(const std::vector<FolderKind>& catalog, const std::string& prefix) {
    for (std::size_t i = 0; i < catalog.size(); ++i)
        if (prefix.back() == '/' ? catalog[i].path.rfind(prefix, 0) == 0 : catalog[i].path == prefix) return i;
    throw std::runtime_error("the tree has no folder below " + prefix);
}

// Counts proportional to the weights that add up to `total` exactly: largest remainders first.
std::vector<std::size_t> Apportion(const std::vector<FolderKind>& catalog, std::size_t total) {
    double weights = 0;
    for (const FolderKind& folder : catalog) weights += folder.weight;
    std::vector<std::size_t> counts(catalog.size());
    std::vector<std::pair<double, std::size_t>> remainders;
    std::size_t given = 0;
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const double exact = static_cast<double>(total) * catalog[i].weight / weights;
        counts[i] = static_cast<std::size_t>(exact);
        given += counts[i];
        remainders.push_back({exact - static_cast<double>(counts[i]), i});
    }
    std::stable_sort(remainders.begin(), remainders.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; given < total; ++i, ++given) ++counts[remainders[i % remainders.size()].second];
    return counts;
}

}  // namespace

TreePlan PlanWindowsTree(std::size_t fileCount, std::uint64_t seed, const FileSignatureTable& table) {
    const std::size_t signatures = table.SetCount;
    if (signatures > std::size(kPlantedPlaces))
        throw std::runtime_error("the tree has places for " + std::to_string(std::size(kPlantedPlaces)) +
                                 " threat files, the definition has " + std::to_string(signatures) + " signatures");
    const std::size_t planted = 3 * signatures;
    if (fileCount <= planted)
        throw std::runtime_error("a tree needs more than " + std::to_string(planted) +
                                 " files: one threat file and two near-misses per signature");

    Planner planner(seed);
    Draw& draw = planner.Random();
    const std::vector<FolderKind> catalog = planner.Catalog();
    TreePlan plan;

    std::set<std::string> folders;
    for (const FolderKind& folder : catalog)
        for (auto slash = folder.path.find('/'); !folder.path.empty(); slash = folder.path.find('/', slash + 1)) {
            folders.insert(folder.path.substr(0, slash));
            if (slash == std::string::npos) break;
        }
    plan.folders.assign(folders.begin(), folders.end());

    // Drawn apart, so that the rest of the plan is the same with or without them.
    Draw attributeDraw(seed ^ 0xA77B5ULL);
    const std::vector<std::size_t> counts = Apportion(catalog, fileCount - planted);
    for (std::size_t f = 0; f < catalog.size(); ++f)
        for (std::size_t k = 0; k < counts[f]; ++k) {
            const std::string extension = draw.Extension(catalog[f].extensions);
            PlannedFile file;
            file.path = Join(catalog[f].path, planner.FillerName(catalog[f], extension));
            file.size = draw.Size(extension);
            const double chance = attributeDraw.Uniform();
            file.attributes = chance < 0.01 ? kHiddenSystem : chance < 0.015 ? kReadOnly : 0;
            plan.files.push_back(std::move(file));
        }

    for (std::size_t s = 0; s < signatures; ++s) {
        const int signature = static_cast<int>(s + 1);
        const std::uint64_t minimum = table.Sets[s].MinimumSize;
        const std::string& folder = catalog[FolderWithPrefix(catalog, kPlantedPlaces[s].folderPrefix)].path;
        plan.files.push_back({Join(folder, planner.UniqueName(folder, kPlantedPlaces[s].name)),
                              minimum + (s % 2 == 0 ? 0 : draw.Below(64 * kKiB)), PlannedKind::Threat, signature,
                              s % 2 == 0 ? 0 : kHiddenSystem});
        for (PlannedKind kind : {PlannedKind::FlippedThreat, PlannedKind::ShortThreat}) {
            const FolderKind& home = catalog[draw.Below(catalog.size())];
            const std::string name = draw.Word(2, 3) + (kind == PlannedKind::ShortThreat ? ".exe" : ".dll");
            const std::uint64_t size = kind == PlannedKind::ShortThreat ? minimum - 1 : minimum + draw.Below(32 * kKiB);
            plan.files.push_back({Join(home.path, planner.UniqueName(home.path, name)), size, kind, signature});
        }
    }
    return plan;
}
