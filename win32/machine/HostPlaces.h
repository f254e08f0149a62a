// The places of this host that a run against a mounted Windows drive reaches besides the drive:
// the files it writes for the person who runs it (the log, the report) and its quarantine folder.
// Every other path is the drive's, whatever its form: the drive is written by the threat, so no
// path that the run reads from it (a profile's folder in the registry, say) leads to the host.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/HostDescriptor.h"

namespace win32 {

struct HostPlace {
    // The path as the run names it, compared without regard to case (the run reads its switches
    // in upper case); absolute ("/srv/logs/run.log") or relative to the current directory.
    std::string windowsPath;
    // Where it lies: absolute, spelt as the person gave it. The run names it so as well once it
    // has asked for the full path.
    std::filesystem::path hostPath;
    // A folder: the run reaches everything below it too. A file: that file, and the files beside
    // it whose names continue its name, as the run's temporary copies of it do ("run.json.tmp").
    bool folder = false;
};

// Where a path of the run lies on the host: a host folder (absolute, with the parent folders of
// the place as the host resolved them when it was granted) and the names below it, the place's
// own name first. The folder is reached only through `held`, opened when the place was granted:
// a folder put in its place later, or a link, is never reached. Null when it was missing then.
struct HostTarget {
    const std::filesystem::path* folder;
    std::shared_ptr<const HostDescriptor> held;
    std::vector<std::string> names;
};

class HostPlaces {
public:
    // Grants the run `place`. Its parent folders are resolved as the host resolves them (links
    // included), since the person chose them, and the folder that holds the place is held open
    // from then on. Returns a message when the host path names no file or folder.
    std::string Add(HostPlace place);
    bool Empty() const { return places_.empty(); }
    const std::vector<HostPlace>& Places() const { return places_; }

    // The place that `path` names, by its name for the run or its host path; nothing when the
    // path names no granted place (the drive's paths).
    std::optional<HostTarget> Find(std::string_view path) const;
    // Where a path of a granted place lies on the host, spelt as the person gave the place:
    // for naming it to that person.
    std::optional<std::filesystem::path> GivenPath(std::string_view path) const;
    // The path, as the run names a place, that a host path of a granted place shows it: the
    // full path of the host, with '/' between the names, its bytes read in the run's code page.
    std::optional<std::string> FullPath(std::string_view path) const;

private:
    struct Granted {
        std::vector<std::string> windowsNames;
        std::vector<std::string> hostNames;
        std::filesystem::path parent;  // resolved
        std::shared_ptr<const HostDescriptor> held;  // the parent, open; null when it was missing
        std::string name;              // the place's own name in its parent
        bool folder;
    };
    std::optional<HostTarget> Match(const Granted& place, const std::vector<std::string>& names) const;

    std::vector<HostPlace> places_;
    std::deque<Granted> granted_;  // HostTarget points into it
};

// The names of a path, split at '\' and '/', "." dropped and ".." taking the name before it back
// (kept at the start of a relative path, where there is none to take). A path from the host's
// root begins with the name "/", one from a Windows drive's root ("\\name") with "\\".
std::vector<std::string> PathNames(std::string_view path);

}  // namespace win32
