// The C library's file access for paths of the machine. The stream goes through a file handle of
// the layer, opened as the C library on Windows opens it (sharing reading and writing), so that
// the machine's sharing rules hold both ways: a file held without read sharing cannot be read,
// and while the stream is open, others' opens are judged against it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "kernel32/FileObject.h"
#include "kernel32/ListingAhead.h"
#include "win32/crt.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace {

struct StreamFile {
    HANDLE handle;
    int descriptor;
    bool appends;
    std::shared_ptr<const win32::HostDescriptor> folder;  // of a stream that writes
};

struct OpenMode {
    DWORD access;
    DWORD disposition;
    bool appends;
};

// fopen's mode ("r", "w", "a", each with an optional "+", and "b" or "t" anywhere after the first
// letter), or nothing for a mode that fopen would refuse.
std::optional<OpenMode> ParseMode(const char* mode) {
    if (mode == nullptr) return std::nullopt;
    bool update = std::strchr(mode, '+') != nullptr;
    const DWORD read = GENERIC_READ;
    const DWORD write = GENERIC_WRITE;
    switch (mode[0]) {
        case 'r': return OpenMode{update ? read | write : read, OPEN_EXISTING, false};
        case 'w': return OpenMode{update ? read | write : write, CREATE_ALWAYS, false};
        case 'a': return OpenMode{update ? read | write : write, OPEN_ALWAYS, true};
        default: return std::nullopt;
    }
}

ssize_t ReadStream(void* cookie, char* buffer, size_t size) {
    return ::read(static_cast<StreamFile*>(cookie)->descriptor, buffer, size);
}

ssize_t WriteStream(void* cookie, const char* buffer, size_t size) {
    auto* file = static_cast<StreamFile*>(cookie);
    if (file->appends && ::lseek(file->descriptor, 0, SEEK_END) < 0) return -1;
    const ssize_t written = ::write(file->descriptor, buffer, size);
    if (file->folder) win32::NoteFolderChanged(file->folder->Descriptor());
    return written;
}

int SeekStream(void* cookie, off64_t* position, int whence) {
    off_t reached = ::lseek(static_cast<StreamFile*>(cookie)->descriptor, static_cast<off_t>(*position), whence);
    if (reached < 0) return -1;
    *position = reached;
    return 0;
}

int CloseStream(void* cookie) {
    auto* file = static_cast<StreamFile*>(cookie);
    BOOL closed = CloseHandle(file->handle);
    delete file;
    return closed ? 0 : -1;
}

}  // namespace

std::FILE* OpenMachineFile(const char* path, const char* mode) {
    std::optional<OpenMode> open = ParseMode(mode);
    if (!open) {
        SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return nullptr;
    }
    HANDLE handle = CreateFileA(path, open->access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, open->disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EACCES;
        return nullptr;
    }
    const auto* object = win32::LookupHandleAs<win32::FileObject>(handle);
    auto* file = new StreamFile{handle, object->descriptor, open->appends, object->folder};
    std::FILE* stream = ::fopencookie(file, mode, {ReadStream, WriteStream, SeekStream, CloseStream});
    if (stream == nullptr) CloseStream(file);
    return stream;
}
