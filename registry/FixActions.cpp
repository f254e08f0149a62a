#include "registry/FixActions.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "registry/DeleteKeyTree.h"
#include "registry/FindBytes.h"
#include "registry/FixLines.h"
#include "registry/RegistryKeyPath.h"

namespace {

std::string DeletedValueText(const char* listedValueName, const char* workingValueName) {
    if (NamesDefaultValue(listedValueName, workingValueName)) return ": (Default value was cleared)";
    return std::string(": ") + ShownValueName(listedValueName, workingValueName) + " (value deleted)";
}

std::string SetValueText(const char* listedValueName, const char* workingValueName) {
    if (NamesDefaultValue(listedValueName, workingValueName)) return ": (Default)";
    return std::string(": ") + ShownValueName(listedValueName, workingValueName);
}

// Under /DETECT, names the value of a row, "registry: <key>: <value>", instead of changing it.
bool ValueFoundInsteadOfFixed(int rootIndex, const char* listedKeyPath, const char* location,
                              const char* listedValueName, const char* workingValueName) {
    const std::string prefix = FixLinePrefix(rootIndex, listedKeyPath, location);
    return FoundInsteadOfFixed(FixedValue(prefix, ReportedValueName(listedValueName, workingValueName)),
                               prefix + SetValueText(listedValueName, workingValueName));
}

std::string NumberSetText(std::uint32_t number) {
    char text[64];
    std::snprintf(text, sizeof text, " (value set to 0x%08X (%i))", number, static_cast<int>(number));
    return text;
}

// Counts and logs one fixed value of a row: the line is the row's prefix followed by `rest`.
void LogFixedValue(int rootIndex, const char* listedKeyPath, const char* location, const char* listedValueName,
                   const char* workingValueName, const std::string& rest) {
    const std::string prefix = FixLinePrefix(rootIndex, listedKeyPath, location);
    LogFixedEntry(FixedValue(prefix, ReportedValueName(listedValueName, workingValueName)), prefix + rest);
}

// Logs a change of a value that the registry refused: the row is not fixed, and the log and the
// report say so, with Windows' error.
int LogUnfixedValue(int rootIndex, const char* listedKeyPath, const char* location, const char* listedValueName,
                    const char* workingValueName, LONG error) {
    const std::string prefix = FixLinePrefix(rootIndex, listedKeyPath, location);
    LogRegistryAction(FixedValue(prefix, ReportedValueName(listedValueName, workingValueName)),
                      prefix + SetValueText(listedValueName, workingValueName) + " (WARNING: could not be fixed)",
                      ActionResult::Failed, static_cast<DWORD>(error));
    return 0;
}

// Reads a value into a 4-byte buffer; false when it is absent or longer.
bool ReadDword(HKEY key, const char* valueName, DWORD& number, DWORD* type) {
    number = 0;
    DWORD size = sizeof number;
    return RegQueryValueExA(key, valueName, nullptr, type, reinterpret_cast<LPBYTE>(&number), &size) == ERROR_SUCCESS;
}

// Whether the key is there after a deletion failed: a key that never was is nothing to fix. One
// that cannot be opened for another reason is there.
bool KeyIsThere(HKEY parent, const char* subPath) {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(parent, subPath, 0, KEY_READ, &key);
    if (opened == ERROR_SUCCESS) RegCloseKey(key);
    return opened != ERROR_FILE_NOT_FOUND;
}

LONG WriteDword(HKEY key, const char* valueName, DWORD number) {
    return RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

// The whole value, however long: asks for its size and reads again while it grows.
bool ReadWholeValue(HKEY key, const char* valueName, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return false;
    for (;;) {
        data.assign(size, 0);
        DWORD read = size;
        result = RegQueryValueExA(key, valueName, nullptr, &type, size == 0 ? nullptr : data.data(), &read);
        if (result == ERROR_SUCCESS) {
            data.resize(size == 0 ? 0 : read);
            return true;
        }
        if (result != ERROR_MORE_DATA || read <= size) return false;
        size = read;
    }
}

bool RecordApplies(const RegistryRestoreRecord& record, DWORD type, const std::vector<BYTE>& data) {
    const unsigned kind = record.Flags & 0xF;
    const bool ignoreCase = (record.Flags & 0x100) != 0;
    const bool sameType = type == record.ValueType;
    bool contains = false;
    bool equals = false;
    if (sameType) {
        contains = data.size() >= record.PatternLength &&
                   (ignoreCase ? FindBytesNoCase(data.data(), data.size(), record.Pattern, record.PatternLength)
                               : FindBytes(data.data(), data.size(), record.Pattern, record.PatternLength))
                       .has_value();
        equals = BytesEqual(data.data(), data.size(), record.Pattern, record.PatternLength, ignoreCase);
    }
    switch (kind) {
        case 1: return contains;
        case 2: return equals;
        case 3: return !contains;
        case 4: return !equals;
        default: return false;
    }
}

}  // namespace

int DeleteValueOrKey(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                     const char* listedValueName, const char* location, ULONG_PTR) {
    const std::string prefix = FixLinePrefix(rootIndex, listedKeyPath, location);
    if (listedValueName[0] == '\0') {
        if (DetectOnly) {
            HKEY listed = nullptr;
            if (RegOpenKeyExA(key, location, 0, KEY_READ, &listed) != ERROR_SUCCESS) return 0;
            RegCloseKey(listed);
            FoundInsteadOfFixed(FixedKey(prefix), prefix);
            return 0;
        }
        if (!DeleteKeyTree(key, location, 0)) {
            if (KeyIsThere(key, location))
                LogRegistryAction(FixedKey(prefix), prefix + " (WARNING: could not be fixed)", ActionResult::Failed);
            return 0;
        }
        LogFixedEntry(FixedKey(prefix), prefix + " (key deleted)");
        return 1;
    }
    if (DetectOnly) {
        if (RegQueryValueExA(key, workingValueName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return 0;
        ValueFoundInsteadOfFixed(rootIndex, listedKeyPath, location, listedValueName, workingValueName);
        return 0;
    }
    const LONG deleted = RegDeleteValueA(key, workingValueName);
    // A row names values the threat may not have written: a missing one is nothing to fix.
    if (deleted == ERROR_FILE_NOT_FOUND) return 0;
    if (deleted != ERROR_SUCCESS)
        return LogUnfixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName, deleted);
    LogFixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName,
                  DeletedValueText(listedValueName, workingValueName));
    return 1;
}

int DeleteDwordIfEqual(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                       const char* listedValueName, const char* location, ULONG_PTR data) {
    DWORD number = 0;
    DWORD type = 0;
    if (!ReadDword(key, workingValueName, number, &type)) return 0;
    if (type != REG_DWORD || number != static_cast<DWORD>(data)) return 0;
    if (ValueFoundInsteadOfFixed(rootIndex, listedKeyPath, location, listedValueName, workingValueName)) return 0;
    if (const LONG deleted = RegDeleteValueA(key, workingValueName); deleted != ERROR_SUCCESS)
        return LogUnfixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName, deleted);
    LogFixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName,
                  DeletedValueText(listedValueName, workingValueName));
    return 1;
}

int SetDwordValue(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                  const char* listedValueName, const char* location, ULONG_PTR data) {
    const auto wanted = static_cast<DWORD>(data);
    DWORD number = 0;
    if (!ReadDword(key, workingValueName, number, nullptr) || number == wanted) return 0;
    if (ValueFoundInsteadOfFixed(rootIndex, listedKeyPath, location, listedValueName, workingValueName)) return 0;
    if (const LONG written = WriteDword(key, workingValueName, wanted); written != ERROR_SUCCESS)
        return LogUnfixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName, written);
    LogFixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName,
                  SetValueText(listedValueName, workingValueName) +
                  NumberSetText(wanted));
    return 1;
}

int SetDwordIfEqual(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                    const char* listedValueName, const char* location, ULONG_PTR data) {
    const auto& change = *reinterpret_cast<const DwordChange*>(data);
    DWORD number = 0;
    if (!ReadDword(key, workingValueName, number, nullptr)) return 0;
    if (number == change.newNumber || number != change.oldNumber) return 0;
    if (ValueFoundInsteadOfFixed(rootIndex, listedKeyPath, location, listedValueName, workingValueName)) return 0;
    if (const LONG written = WriteDword(key, workingValueName, change.newNumber); written != ERROR_SUCCESS)
        return LogUnfixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName, written);
    LogFixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName,
                  SetValueText(listedValueName, workingValueName) +
                  NumberSetText(change.newNumber));
    return 1;
}

int SetStringValue(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                   const char* listedValueName, const char* location, ULONG_PTR data) {
    const auto* wanted = reinterpret_cast<const char*>(data);
    char current[kRegistryTextBufferSize + 1] = {};
    DWORD size = kRegistryTextBufferSize;
    if (RegQueryValueExA(key, workingValueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(current), &size) !=
        ERROR_SUCCESS) {
        return 0;
    }
    if (EqualIgnoringAsciiCase(current, wanted)) return 0;
    if (ValueFoundInsteadOfFixed(rootIndex, listedKeyPath, location, listedValueName, workingValueName)) return 0;
    if (const LONG written = RegSetValueExA(key, workingValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(wanted),
                                            static_cast<DWORD>(std::strlen(wanted) + 1));
        written != ERROR_SUCCESS)
        return LogUnfixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName, written);
    LogFixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName,
                  SetValueText(listedValueName, workingValueName) +
                  " (value set to \"" + wanted + "\")");
    return 1;
}

int RestoreValue(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                 const char* listedValueName, const char* location, ULONG_PTR data) {
    const auto& record = *reinterpret_cast<const RegistryRestoreRecord*>(data);
    DWORD type = 0;
    std::vector<BYTE> current;
    if (!ReadWholeValue(key, workingValueName, type, current)) return 0;
    if (!RecordApplies(record, type, current)) return 0;
    const std::string shown =
        workingValueName[0] == '\0' ? "(Default)" : ShownValueName(listedValueName, workingValueName);
    const std::string prefix = FixLinePrefix(rootIndex, listedKeyPath, location);
    const std::string reportedName = ReportedValueName(listedValueName, workingValueName);
    if (FoundInsteadOfFixed(FixedValue(prefix, reportedName), prefix + ": " + shown)) return 0;
    const LONG written =
        RegSetValueExA(key, workingValueName, 0, record.ValueType, record.NewData, record.NewDataLength);
    if (written != ERROR_SUCCESS) {
        const std::string recordPrefix = std::string("registry: ") + record.Key;
        LogRegistryAction(FixedValue(recordPrefix, reportedName),
                          recordPrefix + ": " + shown + " (WARNING: could not be fixed)", ActionResult::Failed,
                          static_cast<DWORD>(written));
        return 0;
    }
    LogFixedValue(rootIndex, listedKeyPath, location, listedValueName, workingValueName, ": " + shown + " (restored)");
    return 1;
}
