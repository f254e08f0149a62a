// Whether the system file that an update replaces is still the old one, judged by the build time
// that the linker stored in its executable header.
#pragma once

#include <cstdint>

#include "win32api.h"

// Reading an executable: the file itself, or bytes in memory for tests.
class ExecutableReader {
public:
    virtual ~ExecutableReader() = default;
    virtual DWORD Size() = 0;
    // True when the position is now exactly `position`.
    virtual bool SeekTo(DWORD position) = 0;
    // The number of bytes read into `buffer`, at most `count`.
    virtual DWORD Read(void* buffer, DWORD count) = 0;
};

// 1 when what `reader` gives looks like an executable (at least 4096 bytes, "MZ" or "ZM") whose
// header build time is below `minimumTimeStamp`; otherwise 0.
int IsExecutableOlderThan(ExecutableReader& reader, std::uint32_t minimumTimeStamp);

// 1 when the definition's unpatched file (UnpatchedFilePath, which may begin with a directory
// macro) exists, looks like an executable and was built before UnpatchedFileMinTimeStamp;
// otherwise 0, also when it cannot be read.
int IsFileUnpatched();
