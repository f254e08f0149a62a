// The six actions of the registry repair passes, one per table of the threat definition. Each
// counts a change in FixedRegistryEntries and logs it in one line; a value that is absent, of the
// wrong size, or already right is left alone without a line.
#pragma once

#include <cstdint>

#include "win32api.h"

// Pass 1: deletes the value, or, for an empty listed value name, the key with all its subkeys.
int DeleteValueOrKey(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                     const char* listedValueName, const char* location, ULONG_PTR data);
// Pass 2: deletes a REG_DWORD value that holds the number `data`.
int DeleteDwordIfEqual(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                       const char* listedValueName, const char* location, ULONG_PTR data);
// Pass 3: sets an existing value to the REG_DWORD number `data`; an absent value is not created.
int SetDwordValue(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                  const char* listedValueName, const char* location, ULONG_PTR data);

// Pass 4: `data` points to this pair; the value changes only from the old number to the new.
struct DwordChange {
    std::uint32_t oldNumber;
    std::uint32_t newNumber;
};
int SetDwordIfEqual(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                    const char* listedValueName, const char* location, ULONG_PTR data);
// Pass 5: sets an existing value to the REG_SZ string `data` unless it holds it already (case
// aside).
int SetStringValue(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                   const char* listedValueName, const char* location, ULONG_PTR data);
// Pass 6: `data` points to a RegistryRestoreRecord; writes its new data when the value's data
// matches the record's pattern as its match kind asks. A refused write is logged as a warning.
int RestoreValue(int rootIndex, HKEY key, char* workingValueName, const char* listedKeyPath,
                 const char* listedValueName, const char* location, ULONG_PTR data);
