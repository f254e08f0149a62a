#include "regfile/RegApply.h"

#include <algorithm>
#include <vector>

#include "hive/NameFolding.h"
#include "regfile/RegFileError.h"

namespace regfile {
namespace {

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        names.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return names;
        start = end + 1;
    }
}

bool StartsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    if (prefix.size() > path.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), path.begin(),
                      [](const std::string& a, const std::string& b) { return win32::hive::NamesEqual(a, b); });
}

std::string JoinFrom(const std::vector<std::string>& names, std::size_t first) {
    std::string path;
    for (std::size_t i = first; i < names.size(); ++i) {
        if (!path.empty()) path += '\\';
        path += names[i];
    }
    return path;
}

std::string MountPointList(std::span<const HiveTarget> hives) {
    std::string list;
    for (const HiveTarget& target : hives) list += (list.empty() ? "" : ", ") + target.mountPoint;
    return list.empty() ? "none" : list;
}

[[noreturn]] void Fail(const RegRecord& record, const std::string& detail) {
    throw RegFileError("line " + std::to_string(record.line) + ": " + detail, record.line);
}

void Apply(const RegRecord& record, win32::hive::Hive& hive, const std::string& relativePath) {
    switch (record.action) {
    case RegAction::CreateKey:
        hive.EnsureKeyPath(relativePath);
        return;
    case RegAction::DeleteKey:
        if (relativePath.empty()) Fail(record, "cannot delete " + record.keyPath + ": it is the root of a hive");
        if (const auto node = hive.FindKeyPath(relativePath)) hive.DeleteKey(*node);
        return;
    case RegAction::SetValue:
        hive.SetValue(hive.EnsureKeyPath(relativePath), record.valueName, record.type, record.data);
        return;
    case RegAction::DeleteValue:
        if (const auto node = hive.FindKeyPath(relativePath)) hive.DeleteValue(*node, record.valueName);
        return;
    }
}

}  // namespace

void ApplyRegRecords(std::span<const RegRecord> records, std::span<const HiveTarget> hives) {
    std::vector<std::vector<std::string>> mountPoints;
    for (const HiveTarget& target : hives) mountPoints.push_back(SplitPath(target.mountPoint));

    for (const RegRecord& record : records) {
        const std::vector<std::string> path = SplitPath(record.keyPath);
        std::size_t best = hives.size();
        for (std::size_t i = 0; i < hives.size(); ++i) {
            if (StartsWith(path, mountPoints[i]) &&
                (best == hives.size() || mountPoints[i].size() > mountPoints[best].size())) {
                best = i;
            }
        }
        if (best == hives.size()) {
            const bool aboveAMountPoint =
                std::any_of(mountPoints.begin(), mountPoints.end(), [&](const std::vector<std::string>& mount) {
                    return mount.size() > path.size() && StartsWith(mount, path);
                });
            if (record.action == RegAction::CreateKey && aboveAMountPoint) continue;
            Fail(record, "the key " + record.keyPath + " lies under no hive being written (hives: " +
                             MountPointList(hives) + ")");
        }
        Apply(record, *hives[best].hive, JoinFrom(path, mountPoints[best].size()));
    }
}

}  // namespace regfile
