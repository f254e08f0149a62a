// One hive file opened through hivex: finding keys and values by name, reading and writing
// values, and writing the hive back without ever leaving a torn file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hive/HiveFileCheck.h"

struct hive_h;

namespace win32::hive {

// hivex's node and value handles, kept distinct so that one is never passed for the other.
enum class NodeId : std::size_t {};
enum class ValueId : std::size_t {};

enum class OpenMode { ReadOnly, ReadWrite };

struct ValueData {
    std::uint32_t type = 0;           // the REG_ type number as stored
    std::vector<std::uint8_t> bytes;  // as stored: strings are UTF-16LE
};

// Names are UTF-8 and compared as Windows compares them (see NameFolding.h); a value name ""
// is the key's default value. Paths are key names joined by backslashes, relative to the root.
// Every failure throws HiveError naming the file. Not thread-safe.
class Hive {
public:
    // Opens the file once and checks it before hivex reads it through the same descriptor, so that
    // a wrong file is reported precisely (missing, unreadable, a link, a directory, too small, not
    // in the regf format, damaged) and a file replaced after its check is never read; a file
    // changed in place while it was read is refused. The hive is held in memory; nothing reaches
    // the disk before a commit.
    static Hive Open(const std::filesystem::path& file, OpenMode mode);

    Hive(Hive&& other) noexcept;
    Hive& operator=(Hive&& other) noexcept;
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;
    ~Hive();

    const std::filesystem::path& File() const { return file_; }
    // The file the hive was read from, as it was when it was opened.
    const FileIdentity& Identity() const { return identity_; }
    bool Writable() const { return mode_ == OpenMode::ReadWrite && pendingLog_.empty(); }
    // Why the hive is older than the registry Windows sees (see PendingLog.h): every write to it
    // is refused, so that it is never written back without its log. Empty when it is whole.
    const std::string& PendingLog() const { return pendingLog_; }

    NodeId Root() const;
    std::string NodeName(NodeId node) const;
    // The key's last write time as a Windows FILETIME.
    std::uint64_t NodeTimestamp(NodeId node) const;
    std::vector<NodeId> Children(NodeId node) const;
    std::size_t ChildCount(NodeId node) const;
    // The subkey at `index` in stored order; nothing past the last one.
    std::optional<NodeId> ChildAt(NodeId node, std::size_t index) const;
    std::optional<NodeId> FindChild(NodeId parent, std::string_view name) const;
    std::optional<NodeId> FindKeyPath(std::string_view path) const;

    std::vector<ValueId> Values(NodeId node) const;
    std::optional<ValueId> FindValue(NodeId node, std::string_view name) const;
    std::string ValueName(ValueId value) const;
    ValueData ReadValue(ValueId value) const;

    // Writes. They need OpenMode::ReadWrite (HiveFault::ReadOnly otherwise) and stay in memory
    // until CommitAtomically.
    NodeId EnsureChild(NodeId parent, std::string_view name);
    NodeId EnsureKeyPath(std::string_view path);
    // Deletes the key with all its subkeys and values; the root cannot be deleted.
    void DeleteKey(NodeId node);
    // Replaces a value of the same name, keeping the case its name was stored with.
    void SetValue(NodeId node, std::string_view name, std::uint32_t type, std::span<const std::uint8_t> bytes);
    // Returns false when the key has no such value.
    bool DeleteValue(NodeId node, std::string_view name);

    // Writes the hive to a new file beside `target` and renames it over `target` (File() by
    // default). On failure `target` is unchanged.
    void CommitAtomically();
    void CommitAtomically(const std::filesystem::path& target);

private:
    Hive(hive_h* handle, std::filesystem::path file, OpenMode mode, FileIdentity identity, std::string pendingLog);

    [[noreturn]] void ThrowHivexFailure(const std::string& operation, int errnoValue) const;
    void RequireWritable(const std::string& operation) const;
    const std::vector<NodeId>& ChildList(NodeId parent) const;
    std::unordered_map<std::string, NodeId>& ChildIndex(NodeId parent) const;

    hive_h* handle_ = nullptr;
    std::filesystem::path file_;
    OpenMode mode_ = OpenMode::ReadOnly;
    FileIdentity identity_;
    std::string pendingLog_;
    // hivex lists children by walking and checking the subkey lists on every call, and finds one
    // by a scan that decodes every name and folds ASCII only. Caching the list and an index by
    // folded name, per parent, keeps enumerating and opening keys in large keys (Classes\CLSID)
    // from growing with the square of their size. Node ids stay valid until a key is deleted,
    // which drops both caches; adding a key extends the index and drops the parent's list.
    mutable std::unordered_map<std::size_t, std::vector<NodeId>> childList_;
    mutable std::unordered_map<std::size_t, std::unordered_map<std::string, NodeId>> childIndex_;
};

}  // namespace win32::hive
