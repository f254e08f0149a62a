// Mappings of files of the image into memory, over mmap. A view stays valid after its mapping
// and its file are closed, as on Windows. Reading a view whose file shrank under it raises
// SIGBUS; GuardedViewRead turns a fault inside a view into a failed read, as an in-page error
// caught by an exception handler is on Windows.
//
// A small read-only view is a copy of its bytes instead: the drive walk maps every file it
// scans, and most are small, so a copy read at once costs less than a mapping, its page faults
// and above all its unmapping, which has to flush the other processors' address caches. Such a
// view does not see later writes to its file, which no reader of a read-only view here needs.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "kernel32/Exports.h"
#include "kernel32/FaultGuard.h"
#include "kernel32/FileObject.h"
#include "kernel32/Handles.h"
#include "kernel32/ListingAhead.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

constexpr std::uint64_t kAllocationGranularity = 0x10000;
constexpr size_t kCopiedViewLimit = 0x4000;

struct MappingObject : KernelObject {
    explicit MappingObject(std::shared_ptr<const HostDescriptor> file)
        : file(std::move(file)), descriptor(this->file->Descriptor()) {}
    std::shared_ptr<const HostDescriptor> file;  // stays open while the mapping lives
    int descriptor;
    std::uint64_t size = 0;
    bool writable = false;
};

struct ViewRecord {
    size_t length;
    bool copied;
};

std::map<const char*, ViewRecord>& Views() {
    static std::map<const char*, ViewRecord> views;
    return views;
}

bool InsideView(const void* address) {
    const auto* byte = static_cast<const char*>(address);
    auto after = Views().upper_bound(byte);
    if (after == Views().begin()) return false;
    --after;
    return byte < after->first + after->second.length;
}

// The bytes of a small read-only view, or null when the file no longer holds them all.
char* CopyOfBytes(int descriptor, std::uint64_t offset, size_t length) {
    auto* copy = static_cast<char*>(std::malloc(length));
    if (copy == nullptr) return nullptr;
    size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(descriptor, copy + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            std::free(copy);
            return nullptr;
        }
        done += static_cast<size_t>(got);
    }
    return copy;
}

}  // namespace
}  // namespace win32

using namespace win32;

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                                 DWORD maximumSizeLow, LPCSTR) {
    FileObject* object = LookupHandleAs<FileObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool readable = object->access & (GENERIC_READ | GENERIC_ALL);
    bool writable = object->access & (GENERIC_WRITE | GENERIC_ALL);
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!readable || (protect == PAGE_READWRITE && !writable)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t fileSize = FileSize(*object).value_or(0);
    std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (size == 0) size = fileSize;
    if (size == 0) {
        SetLastError(ERROR_FILE_INVALID);  // an empty file cannot be mapped
        return nullptr;
    }
    if (size > fileSize) {
        // Only a writable mapping grows its file.
        if (protect != PAGE_READWRITE || ::ftruncate(object->descriptor, static_cast<off_t>(size)) != 0) {
            SetLastError(protect == PAGE_READWRITE ? ERROR_DISK_FULL : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    if (protect == PAGE_READWRITE) NoteFilesChanged();
    auto mapping = std::make_unique<MappingObject>(object->opened);
    mapping->size = size;
    mapping->writable = protect == PAGE_READWRITE;
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::move(mapping));
}

LPVOID WINAPI MapViewOfFile(HANDLE mappingHandle, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                            SIZE_T bytes) {
    auto* mapping = LookupHandleAs<MappingObject>(mappingHandle);
    if (mapping == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    bool wantsWrite = desiredAccess & FILE_MAP_WRITE;
    if ((wantsWrite && !mapping->writable) || offset >= mapping->size ||
        (bytes != 0 && bytes > mapping->size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    size_t length = bytes != 0 ? bytes : static_cast<size_t>(mapping->size - offset);
    bool copy = desiredAccess & FILE_MAP_COPY;
    if (!wantsWrite && !copy && length <= kCopiedViewLimit) {
        char* bytes = CopyOfBytes(mapping->descriptor, offset, length);
        if (bytes == nullptr) {
            SetLastError(ERROR_READ_FAULT);
            return nullptr;
        }
        Views()[bytes] = {length, true};
        return bytes;
    }
    int protection = PROT_READ | (wantsWrite || copy ? PROT_WRITE : 0);
    void* view = ::mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, mapping->descriptor,
                        static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A large view is read at a few places, not through: reading ahead around each fault would
    // bring in far more of the file than is looked at.
    if (!wantsWrite) ::madvise(view, length, MADV_RANDOM);
    Views()[static_cast<const char*>(view)] = {length, false};
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress) {
    auto found = Views().find(static_cast<const char*>(baseAddress));
    if (found == Views().end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (found->second.copied) {
        std::free(const_cast<char*>(found->first));
    } else {
        ::munmap(const_cast<char*>(found->first), found->second.length);
    }
    Views().erase(found);
    return TRUE;
}

BOOL GuardedViewRead(BOOL (*read)(void* context), void* context) {
    return ReadUnderGuard(read, context, [](const void* address, void*) { return InsideView(address); });
}

WIN32_EXPORT("KERNEL32.DLL", CreateFileMappingA);
WIN32_EXPORT("KERNEL32.DLL", MapViewOfFile);
WIN32_EXPORT("KERNEL32.DLL", UnmapViewOfFile);
