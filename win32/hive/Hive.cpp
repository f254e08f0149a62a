#include "hive/Hive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <hivex.h>

#include "hive/AtomicFile.h"
#include "hive/HiveError.h"
#include "hive/NameFolding.h"

namespace win32::hive {
namespace {

static_assert(sizeof(hive_type) == sizeof(std::uint32_t), "hive_type carries the 32-bit REG_ type");

// Windows limits key names to 255 characters.
constexpr std::size_t kMaxKeyNameLength = 255;

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        if (end > start) names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string TakeString(char* text) {
    std::string result(text);
    std::free(text);
    return result;
}

void CheckKeyName(std::string_view name) {
    if (name.empty()) throw std::invalid_argument("a key name cannot be empty");
    if (name.find('\\') != std::string_view::npos) {
        throw std::invalid_argument("a key name cannot contain a backslash: " + std::string(name));
    }
    if (name.size() > kMaxKeyNameLength) {
        throw std::invalid_argument("a key name is limited to 255 characters: " + std::string(name));
    }
}

// A value as hivex_node_set_values takes it, with storage that outlives the call.
struct OwnedValue {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

int ReplaceAllValues(hive_h* handle, NodeId node, std::vector<OwnedValue>& values) {
    std::vector<hive_set_value> list;
    list.reserve(values.size());
    for (OwnedValue& value : values) {
        hive_set_value entry{value.name.data(), {}, value.bytes.size(), reinterpret_cast<char*>(value.bytes.data())};
        // Any 32-bit type number may be stored, also those hive_type does not name: the bits are
        // copied, never read as the enumeration.
        std::memcpy(&entry.t, &value.type, sizeof value.type);
        list.push_back(entry);
    }
    return hivex_node_set_values(handle, static_cast<hive_node_h>(node), list.size(), list.data(), 0);
}

}  // namespace

Hive Hive::Open(const std::filesystem::path& file, OpenMode mode) {
    const CheckedHive checked = CheckedHive::Read(file);
    // Opened for writing, hivex reads the whole file at once; opened for reading it would map the
    // file and see every later write to it. A read-only hive is kept so by RequireWritable.
    errno = 0;
    hive_h* handle = hivex_open(checked.DescriptorName().c_str(), HIVEX_OPEN_WRITE);
    if (handle == nullptr) {
        const int error = errno;
        if (error == ENOENT) {
            throw HiveError(HiveFault::System, error, file,
                            "the hive cannot be read through its descriptor: /proc is not mounted");
        }
        throw HiveError(HiveFault::NotAHive, error, file,
                        std::string("the hive is damaged and cannot be opened: ") + std::strerror(error));
    }
    if (checked.Changed()) {
        hivex_close(handle);
        throw HiveError(HiveFault::NotAHive, EBUSY, file,
                        "the file changed while it was read (something writes to it); run again once nothing does");
    }
    return Hive(handle, file, mode, checked.Identity(), checked.PendingLog());
}

Hive::Hive(hive_h* handle, std::filesystem::path file, OpenMode mode, FileIdentity identity, std::string pendingLog)
    : handle_(handle), file_(std::move(file)), mode_(mode), identity_(identity), pendingLog_(std::move(pendingLog)) {}

Hive::Hive(Hive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      file_(std::move(other.file_)),
      mode_(other.mode_),
      identity_(other.identity_),
      pendingLog_(std::move(other.pendingLog_)),
      childList_(std::move(other.childList_)),
      childIndex_(std::move(other.childIndex_)) {}

Hive& Hive::operator=(Hive&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) hivex_close(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        file_ = std::move(other.file_);
        mode_ = other.mode_;
        identity_ = other.identity_;
        pendingLog_ = std::move(other.pendingLog_);
        childList_ = std::move(other.childList_);
        childIndex_ = std::move(other.childIndex_);
    }
    return *this;
}

Hive::~Hive() {
    if (handle_ != nullptr) hivex_close(handle_);
}

void Hive::ThrowHivexFailure(const std::string& operation, int errnoValue) const {
    const HiveFault fault = FaultOfHivexErrno(errnoValue);
    std::string detail = operation + " failed: " + std::strerror(errnoValue);
    if (fault == HiveFault::Corrupt) detail += " (the hive is damaged)";
    throw HiveError(fault, errnoValue, file_, detail);
}

void Hive::RequireWritable(const std::string& operation) const {
    if (!pendingLog_.empty()) {
        throw HiveError(HiveFault::PendingLog, EBUSY, file_,
                        operation + " is refused: " + pendingLog_ + "; start that Windows once so that it replays its log");
    }
    if (!Writable()) {
        throw HiveError(HiveFault::ReadOnly, EROFS, file_, operation + " needs the hive opened for writing");
    }
}

NodeId Hive::Root() const {
    errno = 0;
    const hive_node_h root = hivex_root(handle_);
    if (root == 0) ThrowHivexFailure("finding the root key", errno);
    return NodeId{root};
}

std::string Hive::NodeName(NodeId node) const {
    errno = 0;
    char* name = hivex_node_name(handle_, static_cast<hive_node_h>(node));
    if (name == nullptr) ThrowHivexFailure("reading a key name", errno);
    return TakeString(name);
}

std::uint64_t Hive::NodeTimestamp(NodeId node) const {
    errno = 0;
    const std::int64_t stamp = hivex_node_timestamp(handle_, static_cast<hive_node_h>(node));
    if (stamp < 0) {
        if (errno != 0) ThrowHivexFailure("reading a key's time stamp", errno);
        return 0;
    }
    return static_cast<std::uint64_t>(stamp);
}

const std::vector<NodeId>& Hive::ChildList(NodeId parent) const {
    const auto key = static_cast<std::size_t>(parent);
    auto found = childList_.find(key);
    if (found != childList_.end()) return found->second;
    errno = 0;
    hive_node_h* children = hivex_node_children(handle_, static_cast<hive_node_h>(parent));
    if (children == nullptr) ThrowHivexFailure("listing subkeys", errno);
    std::vector<NodeId> list;
    for (hive_node_h* child = children; *child != 0; ++child) list.push_back(NodeId{*child});
    std::free(children);
    return childList_.emplace(key, std::move(list)).first->second;
}

std::vector<NodeId> Hive::Children(NodeId node) const { return ChildList(node); }

std::size_t Hive::ChildCount(NodeId node) const { return ChildList(node).size(); }

std::optional<NodeId> Hive::ChildAt(NodeId node, std::size_t index) const {
    const std::vector<NodeId>& list = ChildList(node);
    if (index >= list.size()) return std::nullopt;
    return list[index];
}

std::unordered_map<std::string, NodeId>& Hive::ChildIndex(NodeId parent) const {
    const auto key = static_cast<std::size_t>(parent);
    auto found = childIndex_.find(key);
    if (found != childIndex_.end()) return found->second;
    std::unordered_map<std::string, NodeId> index;
    for (NodeId child : ChildList(parent)) index.emplace(FoldName(NodeName(child)), child);
    return childIndex_.emplace(key, std::move(index)).first->second;
}

std::optional<NodeId> Hive::FindChild(NodeId parent, std::string_view name) const {
    const auto& index = ChildIndex(parent);
    const auto found = index.find(FoldName(name));
    if (found == index.end()) return std::nullopt;
    return found->second;
}

std::optional<NodeId> Hive::FindKeyPath(std::string_view path) const {
    NodeId node = Root();
    for (const std::string& name : SplitPath(path)) {
        const std::optional<NodeId> child = FindChild(node, name);
        if (!child) return std::nullopt;
        node = *child;
    }
    return node;
}

std::vector<ValueId> Hive::Values(NodeId node) const {
    errno = 0;
    hive_value_h* values = hivex_node_values(handle_, static_cast<hive_node_h>(node));
    if (values == nullptr) ThrowHivexFailure("listing values", errno);
    std::vector<ValueId> result;
    for (hive_value_h* value = values; *value != 0; ++value) result.push_back(ValueId{*value});
    std::free(values);
    return result;
}

std::optional<ValueId> Hive::FindValue(NodeId node, std::string_view name) const {
    const std::string folded = FoldName(name);
    for (ValueId value : Values(node)) {
        if (FoldName(ValueName(value)) == folded) return value;
    }
    return std::nullopt;
}

std::string Hive::ValueName(ValueId value) const {
    errno = 0;
    char* name = hivex_value_key(handle_, static_cast<hive_value_h>(value));
    if (name == nullptr) ThrowHivexFailure("reading a value name", errno);
    return TakeString(name);
}

ValueData Hive::ReadValue(ValueId value) const {
    // hivex stores the type number as found in the hive, which may be no value of hive_type.
    std::uint32_t type = 0;
    std::size_t length = 0;
    errno = 0;
    char* bytes =
        hivex_value_value(handle_, static_cast<hive_value_h>(value), reinterpret_cast<hive_type*>(&type), &length);
    if (bytes == nullptr && errno != 0) ThrowHivexFailure("reading a value", errno);
    ValueData data;
    data.type = type;
    if (bytes != nullptr) {
        data.bytes.assign(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
        std::free(bytes);
    }
    return data;
}

NodeId Hive::EnsureChild(NodeId parent, std::string_view name) {
    CheckKeyName(name);
    if (const std::optional<NodeId> existing = FindChild(parent, name)) return *existing;
    RequireWritable("creating key " + std::string(name));
    const std::string ownedName(name);
    errno = 0;
    const hive_node_h child = hivex_node_add_child(handle_, static_cast<hive_node_h>(parent), ownedName.c_str());
    if (child == 0) ThrowHivexFailure("creating key " + ownedName, errno);
    ChildIndex(parent).emplace(FoldName(ownedName), NodeId{child});
    childList_.erase(static_cast<std::size_t>(parent));
    return NodeId{child};
}

NodeId Hive::EnsureKeyPath(std::string_view path) {
    NodeId node = Root();
    for (const std::string& name : SplitPath(path)) node = EnsureChild(node, name);
    return node;
}

void Hive::DeleteKey(NodeId node) {
    RequireWritable("deleting a key");
    if (node == Root()) throw std::invalid_argument("the root key of a hive cannot be deleted");
    errno = 0;
    const int result = hivex_node_delete_child(handle_, static_cast<hive_node_h>(node));
    // Deleted nodes leave stale ids behind in any cache, whatever hivex managed to do.
    childList_.clear();
    childIndex_.clear();
    if (result == -1) ThrowHivexFailure("deleting a key", errno);
}

void Hive::SetValue(NodeId node, std::string_view name, std::uint32_t type, std::span<const std::uint8_t> bytes) {
    RequireWritable("setting value " + std::string(name));
    // hivex's own single-value update matches names by ASCII case only; rewriting the whole list
    // matches them as Windows does.
    std::vector<OwnedValue> values;
    bool replaced = false;
    const std::string folded = FoldName(name);
    for (ValueId existing : Values(node)) {
        OwnedValue value{ValueName(existing), 0, {}};
        if (!replaced && FoldName(value.name) == folded) {
            value.type = type;
            value.bytes.assign(bytes.begin(), bytes.end());
            replaced = true;
        } else {
            ValueData data = ReadValue(existing);
            value.type = data.type;
            value.bytes = std::move(data.bytes);
        }
        values.push_back(std::move(value));
    }
    if (!replaced) values.push_back(OwnedValue{std::string(name), type, {bytes.begin(), bytes.end()}});

    errno = 0;
    if (ReplaceAllValues(handle_, node, values) == -1) ThrowHivexFailure("setting value " + std::string(name), errno);
}

bool Hive::DeleteValue(NodeId node, std::string_view name) {
    std::vector<OwnedValue> kept;
    bool found = false;
    const std::string folded = FoldName(name);
    for (ValueId existing : Values(node)) {
        std::string existingName = ValueName(existing);
        if (!found && FoldName(existingName) == folded) {
            found = true;
            continue;
        }
        ValueData data = ReadValue(existing);
        kept.push_back(OwnedValue{std::move(existingName), data.type, std::move(data.bytes)});
    }
    // A value that is not there is answered as missing, also in a hive that may not be changed.
    if (!found) return false;
    RequireWritable("deleting value " + std::string(name));

    errno = 0;
    if (ReplaceAllValues(handle_, node, kept) == -1) ThrowHivexFailure("deleting value " + std::string(name), errno);
    return true;
}

void Hive::CommitAtomically() { CommitAtomically(file_); }

void Hive::CommitAtomically(const std::filesystem::path& target) {
    RequireWritable("writing the hive back");
    ReplaceFileAtomically(target, [&](const std::filesystem::path& temporary) {
        errno = 0;
        if (hivex_commit(handle_, temporary.c_str(), 0) == -1) {
            const int error = errno;
            throw HiveError(HiveFault::System, error, target,
                            std::string("cannot write the new hive: ") + std::strerror(error) +
                                "; the file was left as it was");
        }
    });
}

}  // namespace win32::hive
