// The compiled-in description of the one threat that the engine removes. The engine is generic:
// every phase reads its tables and switches from here, and an empty table means nothing to do.
// Strings are zero-terminated 8-bit texts; tables end with a record whose first pointer is null,
// except the two signature tables, which carry their counts in a header, and the service table.
#pragma once

#include <cstdint>

#include "win32api.h"

// Byte patterns are stored scrambled (see PatternSubstitution.h) and padded with 0xFF.
constexpr unsigned kProcessPatternWidth = 144;
constexpr unsigned kFilePatternWidth = 160;

struct ProcessSignatureEntry {
    std::uint32_t Address;  // where in the examined process the bytes are read
    std::uint8_t Pattern[kProcessPatternWidth];
    std::uint32_t PatternLength;
    std::uint32_t ReadLength;  // equal to the pattern length: match in place; larger: search
};

struct ProcessSignatureSet {
    std::int32_t ScopeFlag;  // 1: whole processes only; 0: also each examined thread
    const ProcessSignatureEntry* Entries;
};

struct ProcessSignatureTable {
    std::uint8_t SetCount;
    std::uint8_t EntriesPerSet;
    const ProcessSignatureSet* Sets;
};

struct FileSignatureEntry {
    std::int32_t AnchorFlag;  // non-zero: the offset counts from the start of the file; 0: from its end
    std::uint32_t Offset;
    std::uint8_t Pattern[kFilePatternWidth];
    std::uint32_t PatternLength;
    std::uint32_t WindowLength;  // equal to the pattern length: match in place; larger: search
};

struct FileSignatureSet {
    std::uint32_t MinimumSize;  // smaller files are not compared with this set
    const FileSignatureEntry* Entries;
};

struct FileSignatureTable {
    std::uint8_t SetCount;
    std::uint8_t EntriesPerSet;
    const FileSignatureSet* Sets;
};

struct RegistryValueRow {
    const char* Key;
    const char* ValueName;
};

struct RegistryDwordRow {
    const char* Key;
    const char* ValueName;
    std::uint32_t Data;
    // The last major Windows version whose value the row restores; 0: every version. A later
    // Windows may keep another service or setting under the same name.
    std::uint32_t LastMajorVersion = 0;
};

struct RegistryDwordPairRow {
    const char* Key;
    const char* ValueName;
    std::uint32_t OldData;
    std::uint32_t NewData;
};

struct RegistryStringRow {
    const char* Key;
    const char* ValueName;
    const char* Data;
};

struct RegistryRestoreRecord {
    std::uint32_t Flags;  // bits 0-3 match kind 1 to 4; 0x100 compare ignoring ASCII case
    const char* Key;
    const char* ValueName;
    std::uint32_t ValueType;
    const std::uint8_t* Pattern;
    std::uint32_t PatternLength;
    const std::uint8_t* NewData;
    std::uint32_t NewDataLength;
};

struct DirectoryRow {
    const char* Path;
    std::uint32_t Flag;
};

struct RepairRecord {
    const char* NameSuffix;  // or null: every path
    const std::uint8_t* StartPattern;
    std::uint32_t StartPatternLength;  // 0 ends the table
    const std::uint8_t* EndPattern;
    std::uint32_t EndPatternLength;
    const std::uint8_t* Replacement;  // plain bytes
    std::uint32_t ReplacementLength;
};

// The table ends with a record without action bits: its patterns may be absent, so no pointer
// can end it.
struct ServiceRecord {
    std::uint32_t ActionFlags;  // 1 stop in the stop pass, 2 delete in the removal pass
    std::uint32_t NameMatchMode;  // 0 prefix, non-zero whole name; both without regard to case
    const char* ServiceName;      // null: any name
    std::uint32_t DisplayNameMatchMode;
    const char* DisplayName;  // null: any display name
};

struct FileHolderRow {
    const char* NameFragment;
    std::uint32_t DoneFlag;  // set at run time once the holder has been terminated
};

struct GroupMemberRow {
    const WCHAR* Group;
    const WCHAR* Member;
};

struct RootKeyPrefix {
    const char* Prefix;  // compared with case, backslash included
    HKEY Root;           // null ends the list
};

struct ThreatDefinition {
    const char* ThreatDisplayName;
    const char* DefaultLogFileName;
    const char* HelpText;
    std::int32_t RequiredBootMode;  // 0 normal, 1 safe, 2 safe with network, other: any
    std::int32_t MERestoreCheck;
    std::int32_t FixRegistryDefault;
    std::int32_t RegistryBeforeScan;
    std::int32_t RegistryAfterScan;
    std::int32_t ServicesEnabled;
    std::int32_t ThreadScan;
    std::int32_t ShellRestart;
    std::int32_t UnregisterComServers;
    std::int32_t ScanMappedDrivesDefault;
    std::int32_t FixSharesDefault;
    std::int32_t DelAdminAllowed;
    const char* ScanRoot;
    const char* AdviceText;
    const char* AdviceLink;
    const char* UnpatchedFilePath;
    std::uint32_t UnpatchedFileMinTimeStamp;

    const char* const* ListedThreatFiles;
    const ProcessSignatureTable* ProcessSignatures;
    const FileSignatureTable* FileSignatures;
    const RegistryValueRow* RegistryValueDeleteTable;
    const RegistryDwordRow* RegistryPass2Table;
    const RegistryDwordRow* RegistryDwordTable;
    const RegistryDwordPairRow* RegistryPass4Table;
    const RegistryStringRow* RegistryPass5Table;
    const RegistryRestoreRecord* RegistryPass6Table;
    const DirectoryRow* DirectoryTables[3];
    const char* const* ComRegistrationRoots;
    const char* const* ReferringValueTable;
    const RepairRecord* RepairTable;
    const ServiceRecord* ServiceTable;
    const char* const* ProcessNameList;
    FileHolderRow* FileHolderProcessTable;
    const GroupMemberRow* GroupMemberTable;
    const WCHAR* const* AccountTable;
    const char* const* HostsBlockList;
    const char* const* HostsLinePrefixList;
    const RootKeyPrefix* RootKeyPrefixes;
};

// The definition the engine runs with: the shipped one unless a test has put another in place.
const ThreatDefinition& Threat();

// The definition that ships in the program.
const ThreatDefinition& TolvaneDefinition();

// Puts another definition in place for as long as the object lives (tests only).
class ScopedThreatDefinition {
public:
    explicit ScopedThreatDefinition(const ThreatDefinition& replacement);
    ~ScopedThreatDefinition();
    ScopedThreatDefinition(const ScopedThreatDefinition&) = delete;
    ScopedThreatDefinition& operator=(const ScopedThreatDefinition&) = delete;

private:
    const ThreatDefinition* previous_;
};
