#include "hive/HiveStructure.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace win32::hive {
namespace {

constexpr std::size_t kBaseBlockSize = 0x1000;
constexpr std::size_t kBinHeaderSize = 0x20;
constexpr std::uint32_t kNoCell = 0xFFFFFFFF;
constexpr std::size_t kCellAlignment = 8;
// Windows nests keys no deeper than this; the engine walks key trees by recursion.
constexpr std::size_t kMaxKeyDepth = 512;
// The largest value data a single cell holds; longer data may be split into a "db" cell's segments.
constexpr std::uint32_t kLargestCellData = 16344;
constexpr std::uint32_t kInlineData = 0x80000000;

struct Damage {
    std::string what;
};

class StructureWalk {
public:
    explicit StructureWalk(std::span<const std::uint8_t> file) : file_(file) {}

    void Run() {
        const std::uint32_t binsSize = Get32(0x28);
        if (binsSize == 0 || binsSize % kBaseBlockSize != 0) Fail("the size of its bins in the header is not valid");
        if (kBaseBlockSize + static_cast<std::uint64_t>(binsSize) > file_.size()) {
            Fail("the file is shorter than its header says (" + std::to_string(file_.size()) + " bytes, " +
                 std::to_string(kBaseBlockSize + static_cast<std::uint64_t>(binsSize)) + " expected): it was cut");
        }
        binsEnd_ = kBaseBlockSize + binsSize;
        // One bit per 8-byte step of the bins: the hives of a real system hold millions of cells.
        used_.assign(binsSize / kCellAlignment, false);
        keys_.assign(binsSize / kCellAlignment, false);
        ReadBins();
        WalkKeys(Get32(0x24));
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { throw Damage{what}; }

    std::uint32_t Get32(std::size_t at) const { return At32(file_, at); }

    // Every bin tiles the data area in order; every cell fills its bin exactly.
    void ReadBins() {
        std::size_t bin = kBaseBlockSize;
        while (bin < binsEnd_) {
            if (bin + kBinHeaderSize > binsEnd_ || std::memcmp(file_.data() + bin, "hbin", 4) != 0) {
                Fail("a bin does not start with \"hbin\" at offset " + std::to_string(bin));
            }
            const std::uint32_t size = Get32(bin + 8);
            if (Get32(bin + 4) != bin - kBaseBlockSize || size == 0 || size % kBaseBlockSize != 0 ||
                size > binsEnd_ - bin) {
                Fail("the bin at offset " + std::to_string(bin) + " has a wrong position or size");
            }
            std::size_t cell = bin + kBinHeaderSize;
            const std::size_t end = bin + size;
            while (cell < end) {
                if (end - cell < 4) Fail("a cell crosses the end of its bin at offset " + std::to_string(cell));
                const auto raw = static_cast<std::int32_t>(Get32(cell));
                const std::uint64_t length = raw < 0 ? -static_cast<std::int64_t>(raw) : raw;
                if (length < kCellAlignment || length % kCellAlignment != 0 || length > end - cell) {
                    Fail("the cell at offset " + std::to_string(cell) + " has a wrong size");
                }
                if (raw < 0) used_[(cell - kBaseBlockSize) / kCellAlignment] = true;
                cell += length;
            }
            bin = end;
        }
    }

    // The data of the cell in use at `offset` (counted from the first bin), at least `least` bytes.
    std::span<const std::uint8_t> Cell(std::uint32_t offset, std::size_t least, const char* kind) const {
        if (!IsCellInUse(offset)) Fail(std::string("a ") + kind + " points outside the cells in use");
        const std::size_t start = kBaseBlockSize + offset;
        const std::size_t length = static_cast<std::size_t>(-static_cast<std::int32_t>(Get32(start))) - 4;
        if (length < least) Fail(std::string("a ") + kind + " is larger than its cell");
        return file_.subspan(start + 4, length);
    }

    bool IsCellInUse(std::uint32_t offset) const {
        return offset % kCellAlignment == 0 && offset / kCellAlignment < used_.size() && used_[offset / kCellAlignment];
    }

    static std::uint32_t At32(std::span<const std::uint8_t> cell, std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, cell.data() + at, sizeof value);
        return value;
    }

    static std::uint16_t At16(std::span<const std::uint8_t> cell, std::size_t at) {
        std::uint16_t value = 0;
        std::memcpy(&value, cell.data() + at, sizeof value);
        return value;
    }

    static bool Signed(std::span<const std::uint8_t> cell, const char* signature) {
        return cell[0] == static_cast<std::uint8_t>(signature[0]) && cell[1] == static_cast<std::uint8_t>(signature[1]);
    }

    struct PendingKey {
        std::uint32_t offset;
        std::size_t depth;
    };

    void WalkKeys(std::uint32_t root) {
        std::vector<PendingKey> pending{{root, 1}};
        while (!pending.empty()) {
            const PendingKey key = pending.back();
            pending.pop_back();
            if (key.depth > kMaxKeyDepth) Fail("its keys are nested deeper than Windows allows");
            if (!IsCellInUse(key.offset)) Fail("a key points outside the cells in use");
            if (keys_[key.offset / kCellAlignment]) Fail("a key is reached twice (its subkey lists form a loop)");
            keys_[key.offset / kCellAlignment] = true;
            for (std::uint32_t child : CheckKey(key.offset)) pending.push_back({child, key.depth + 1});
        }
    }

    // Checks the key and all it holds but its subkeys; returns those.
    std::vector<std::uint32_t> CheckKey(std::uint32_t offset) {
        const auto key = Cell(offset, 76, "key");
        if (!Signed(key, "nk")) Fail("a key cell does not start with \"nk\"");
        if (76 + static_cast<std::size_t>(At16(key, 72)) > key.size()) Fail("a key name is longer than its cell");
        CheckSecurity(At32(key, 44));
        // hivex frees the class name's cell with the key whatever length the key gives it.
        if (At32(key, 48) != kNoCell) Cell(At32(key, 48), At16(key, 74), "class name");
        CheckValues(At32(key, 36), At32(key, 40));
        std::vector<std::uint32_t> children;
        const std::uint32_t subkeys = At32(key, 20);
        if (subkeys != 0) {
            ReadSubkeyList(At32(key, 28), children, true);
            if (children.size() != subkeys) Fail("a key's subkey count does not match its subkey list");
        }
        return children;
    }

    void CheckSecurity(std::uint32_t offset) {
        if (!security_.insert(offset).second) return;
        const auto sk = Cell(offset, 20, "security descriptor");
        if (!Signed(sk, "sk")) Fail("a security cell does not start with \"sk\"");
        if (20 + static_cast<std::uint64_t>(At32(sk, 16)) > sk.size()) {
            Fail("a security descriptor is larger than its cell");
        }
        // The descriptors form a ring that hivex rewrites when one of them is freed.
        for (std::size_t link : {4, 8}) {
            if (!Signed(Cell(At32(sk, link), 20, "security descriptor's neighbour"), "sk")) {
                Fail("a security descriptor's neighbour is no security cell");
            }
        }
    }

    // Lists of subkeys: "lf" and "lh" (offset and hash), "li" (offsets) and, one level up, "ri"
    // (lists of those).
    void ReadSubkeyList(std::uint32_t offset, std::vector<std::uint32_t>& children, bool mayIndex) {
        const auto list = Cell(offset, 4, "subkey list");
        const std::size_t count = At16(list, 2);
        const bool hashed = Signed(list, "lf") || Signed(list, "lh");
        const bool index = Signed(list, "ri");
        if (!hashed && !index && !Signed(list, "li")) Fail("a subkey list is of no known kind");
        if (index && !mayIndex) Fail("a subkey index points to another index");
        const std::size_t entry = hashed ? 8 : 4;
        if (4 + count * entry > list.size()) Fail("a subkey list is longer than its cell");
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t target = At32(list, 4 + i * entry);
            if (index) {
                ReadSubkeyList(target, children, false);
            } else {
                children.push_back(target);
            }
        }
    }

    void CheckValues(std::uint32_t count, std::uint32_t offset) {
        if (count == 0) return;
        const auto list = Cell(offset, static_cast<std::uint64_t>(count) * 4, "value list");
        for (std::uint32_t i = 0; i < count; ++i) CheckValue(At32(list, i * 4));
    }

    void CheckValue(std::uint32_t offset) {
        const auto value = Cell(offset, 20, "value");
        if (!Signed(value, "vk")) Fail("a value cell does not start with \"vk\"");
        if (20 + static_cast<std::size_t>(At16(value, 2)) > value.size()) Fail("a value name is longer than its cell");
        const std::uint32_t length = At32(value, 4);
        if ((length & kInlineData) != 0) {
            if ((length & ~kInlineData) > 4) Fail("a value's inline data is longer than four bytes");
            return;
        }
        // Data not stored in the value has a cell of its own, even when empty: hivex frees it.
        const auto data = Cell(At32(value, 8), 0, "value's data");
        if (data.size() >= length) return;
        if (length <= kLargestCellData || data.size() < 8 || !Signed(data, "db")) {
            Fail("a value's data is larger than its cell");
        }
        const std::size_t segments = At16(data, 2);
        const auto list = Cell(At32(data, 4), segments * 4, "value's segment list");
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < segments; ++i) total += Cell(At32(list, i * 4), 0, "value's data segment").size();
        if (total < length) Fail("a value's data is larger than its segments");
    }

    std::span<const std::uint8_t> file_;
    std::size_t binsEnd_ = 0;
    std::vector<bool> used_;  // the cells in use, by offset / kCellAlignment
    std::vector<bool> keys_;  // the keys met so far, likewise
    std::unordered_set<std::uint32_t> security_;
};

}  // namespace

std::optional<std::string> FindHiveDamage(std::span<const std::uint8_t> file) {
    if (file.size() < kBaseBlockSize) return "the file is shorter than a hive's header";
    try {
        StructureWalk(file).Run();
    } catch (const Damage& damage) {
        return damage.what;
    }
    return std::nullopt;
}

}  // namespace win32::hive
