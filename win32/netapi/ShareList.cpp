#include "netapi/ShareList.h"

#include <algorithm>
#include <cctype>

#include "hive/TextEncoding.h"
#include "machine/Machine.h"
#include "machine/NoCase.h"
#include "registry/Registry.h"
#include "win32/netapi.h"
#include "win32/registry.h"

namespace win32 {
namespace {

constexpr char kShareListPath[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";

// The lines of a REG_MULTI_SZ, up to its empty line; a hostile hive may leave off the end.
std::vector<std::string> MultiStringLines(const hive::ValueData& value) {
    std::vector<std::string> lines;
    const std::u16string text = hive::LittleEndianToUtf16(value.bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\0', start);
        if (end == std::u16string::npos) end = text.size();
        if (end == start) break;
        lines.push_back(hive::Utf16ToUtf8(std::u16string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

DWORD NumberOf(const std::string& text, DWORD fallback) {
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit)) return fallback;
    const unsigned long long value = std::stoull(text);
    return value > 0xFFFFFFFFULL ? fallback : static_cast<DWORD>(value);
}

std::optional<ServerShare> ShareFromHive(const std::string& name) {
    std::optional<hive::ValueData> value = TheRegistry().ReadValue(kShareListPath, name);
    if (!value || value->type != REG_MULTI_SZ) return std::nullopt;
    ServerShare share;
    share.name = name;
    for (const std::string& line : MultiStringLines(*value)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string text = line.substr(equals + 1);
        if (EqualNoCase(key, "Path")) share.path = text;
        else if (EqualNoCase(key, "Remark")) share.remark = text;
        else if (EqualNoCase(key, "Type")) share.type = NumberOf(text, 0);
        else if (EqualNoCase(key, "MaxUses")) share.maxUses = NumberOf(text, 0xFFFFFFFF);
    }
    return share;
}

}  // namespace

const char kShareListKey[] = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";

std::vector<std::string> AdministrativeShares(const NetworkConfig& network) {
    if (network.administrativeShares) return *network.administrativeShares;
    std::vector<std::string> shares;
    for (const DriveConfig& drive : CurrentMachine().Config().drives)
        if (drive.kind == DriveKind::Fixed) shares.push_back(std::string(1, drive.letter) + "$");
    return shares;
}

std::optional<ServerShare> FindServerShare(const std::string& name) {
    if (name.empty()) return std::nullopt;
    for (const std::string& hidden : AdministrativeShares(CurrentMachine().Config().network)) {
        if (!EqualNoCase(hidden, name)) continue;
        ServerShare share;
        share.name = hidden;
        share.type = STYPE_DISKTREE | STYPE_SPECIAL;
        share.path = hidden.substr(0, hidden.size() - 1) + ":\\";
        share.remark = "Default share";
        share.administrative = true;
        return share;
    }
    return ShareFromHive(name);
}

ShareSecurity& SecurityOf(NetworkConfig& network, const std::string& share) {
    for (ShareSecurity& security : network.shares)
        if (EqualNoCase(security.name, share)) return security;
    network.shares.push_back(ShareSecurity{share, std::nullopt, false});
    return network.shares.back();
}

const ShareSecurity* FindSecurity(const NetworkConfig& network, const std::string& share) {
    for (const ShareSecurity& security : network.shares)
        if (EqualNoCase(security.name, share)) return &security;
    return nullptr;
}

}  // namespace win32
