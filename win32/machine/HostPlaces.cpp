#include "machine/HostPlaces.h"

#include <fcntl.h>
#include <unistd.h>

#include "hive/TextEncoding.h"
#include "machine/NoCase.h"
#include "win32/image.h"

namespace win32 {
namespace {

bool StartsWithDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && UpperAscii(path[0]) >= 'A' && UpperAscii(path[0]) <= 'Z';
}

bool SameNames(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t count) {
    for (size_t index = 0; index < count; ++index)
        if (!EqualNoCase(a[index], b[index])) return false;
    return true;
}

// The folder opened name by name from the root, so that it opens at any depth, also where its
// path is longer than the host takes in one call. Links on the way are followed: the person
// chose them. Null when it cannot be opened.
std::shared_ptr<const HostDescriptor> OpenHostFolder(const std::filesystem::path& folder) {
    int descriptor = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::filesystem::path& name : folder.relative_path()) {
        if (descriptor < 0) break;
        const int next = ::openat(descriptor, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(descriptor);
        descriptor = next;
    }
    return descriptor < 0 ? nullptr : std::make_shared<const HostDescriptor>(descriptor);
}

}  // namespace

std::vector<std::string> PathNames(std::string_view path) {
    std::vector<std::string> names;
    if (path.starts_with('/')) names.emplace_back("/");
    if (path.starts_with('\\')) names.emplace_back("\\");
    const size_t root = names.size();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(start, end - start);
        if (name == ".." && names.size() > root && names.back() != "..") {
            names.pop_back();
        } else if (name == ".." && root != 0) {
            // Nothing climbs above a root.
        } else if (!name.empty() && name != ".") {
            names.emplace_back(name);
        }
        start = end + 1;
    }
    return names;
}

bool NamesHostPlace(std::string_view value) {
    return !value.empty() && !StartsWithDriveLetter(value) && value.find('\\') == std::string_view::npos &&
           value.find('%') == std::string_view::npos;
}

std::string HostPlaces::Add(HostPlace place) {
    place.hostPath = place.hostPath.lexically_normal();
    if (!place.hostPath.has_filename()) place.hostPath = place.hostPath.parent_path();
    std::string name = place.hostPath.filename().string();
    if (!place.hostPath.is_absolute() || name.empty() || name == "." || name == "..")
        return place.hostPath.string() + ": not the absolute path of a file or folder";
    // A missing folder stays granted as it is: what the run writes there fails as on Windows.
    std::error_code error;
    std::filesystem::path parent = std::filesystem::weakly_canonical(place.hostPath.parent_path(), error);
    if (error) parent = place.hostPath.parent_path();
    std::shared_ptr<const HostDescriptor> held = OpenHostFolder(place.hostPath.parent_path());
    // The run names its places in its own code page: the bytes as given, whether the host spells
    // its names in UTF-8 or not, reach the layer as Windows-1252 text.
    granted_.push_back(Granted{PathNames(hive::Cp1252ToUtf8(place.windowsPath)),
                               PathNames(hive::Cp1252ToUtf8(place.hostPath.string())), std::move(parent),
                               std::move(held), std::move(name), place.folder});
    places_.push_back(std::move(place));
    return {};
}

std::optional<HostTarget> HostPlaces::Match(const Granted& place, const std::vector<std::string>& names) const {
    for (const std::vector<std::string>* spelt : {&place.windowsNames, &place.hostNames}) {
        const size_t size = spelt->size();
        if (size == 0 || names.size() < size || !SameNames(*spelt, names, size - 1)) continue;
        const std::string& last = names[size - 1];
        if (place.folder ? !EqualNoCase(last, spelt->back()) : names.size() != size) continue;
        if (place.folder) {
            HostTarget target{&place.parent, place.held, {place.name}};
            target.names.insert(target.names.end(), names.begin() + static_cast<std::ptrdiff_t>(size), names.end());
            return target;
        }
        // A file with the files whose names continue its name: its temporary copies ("run.json.tmp").
        const std::string& name = spelt->back();
        if (last.size() < name.size() || !EqualNoCase(std::string_view(last).substr(0, name.size()), name)) continue;
        return HostTarget{&place.parent, place.held, {place.name + last.substr(name.size())}};
    }
    return std::nullopt;
}

std::optional<HostTarget> HostPlaces::Find(std::string_view path) const {
    if (granted_.empty() || StartsWithDriveLetter(path) || path.starts_with("\\\\")) return std::nullopt;
    const std::vector<std::string> names = PathNames(path);
    for (const Granted& place : granted_)
        if (std::optional<HostTarget> target = Match(place, names)) return target;
    return std::nullopt;
}

std::optional<std::filesystem::path> HostPlaces::GivenPath(std::string_view path) const {
    if (granted_.empty() || StartsWithDriveLetter(path) || path.starts_with("\\\\")) return std::nullopt;
    const std::vector<std::string> names = PathNames(path);
    for (size_t index = 0; index < granted_.size(); ++index) {
        std::optional<HostTarget> target = Match(granted_[index], names);
        if (!target) continue;
        std::filesystem::path given = places_[index].hostPath;
        if (!places_[index].folder) given.replace_filename(target->names.front());
        for (size_t name = 1; name < target->names.size(); ++name) given /= target->names[name];
        return given;
    }
    return std::nullopt;
}

std::optional<std::string> HostPlaces::FullPath(std::string_view path) const {
    std::optional<std::filesystem::path> given = GivenPath(path);
    if (!given) return std::nullopt;
    return hive::Cp1252ToUtf8(given->string());
}

}  // namespace win32
