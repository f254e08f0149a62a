#include "hardening/UnpatchedFile.h"

#include "definition/ThreatDefinition.h"
#include "platform/PathMacros.h"

namespace {

// The executable reader over an open file; the file is closed with the reader.
class FileReader : public ExecutableReader {
public:
    explicit FileReader(HANDLE file) : file_(file) {}
    ~FileReader() override { CloseHandle(file_); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    DWORD Size() override {
        DWORD high = 0;
        DWORD low = GetFileSize(file_, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
        return high != 0 ? 0xFFFFFFFF : low;
    }

    // The position is taken as unsigned: a header position of 2 GB or more is a position past
    // the end, not a step backwards.
    bool SeekTo(DWORD position) override {
        LONG high = 0;
        DWORD landed = SetFilePointer(file_, static_cast<LONG>(position), &high, FILE_BEGIN);
        if (landed == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
        return high == 0 && landed == position;
    }

    DWORD Read(void* buffer, DWORD count) override {
        DWORD read = 0;
        return ReadFile(file_, buffer, count, &read, nullptr) ? read : 0;
    }

private:
    HANDLE file_;
};

}  // namespace

int IsFileUnpatched() {
    const ThreatDefinition& threat = Threat();
    if (threat.UnpatchedFilePath == nullptr) return 0;
    char path[264];
    static_assert(sizeof path > kSystemDirPrefixLimit);
    ExpandSystemDirPrefix(threat.UnpatchedFilePath, path);
    if (path[0] == '\0') return 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    FileReader reader(file);
    return IsExecutableOlderThan(reader, threat.UnpatchedFileMinTimeStamp);
}
