// Mappings of files of the image into memory, over mmap. A view stays valid after its mapping
// and its file are closed, as on Windows. Reading a view whose file shrank under it raises
// SIGBUS; GuardedViewRead turns a fault inside a view into a failed read, as an in-page error
// caught by an exception handler is on Windows.
//
// A small read-only view is a copy of its bytes instead: the drive walk maps every file it
// scans, and most are small, so a copy read at once costs less than a mapping and its page
// faults. Such a view does not see later writes to its file, which no reader of a read-only view
// here needs. Larger read-only views are placed in the view space, which unmaps them in batches.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "kernel32/Exports.h"
#include "kernel32/FaultGuard.h"
#include "kernel32/FileObject.h"
#include "kernel32/Handles.h"
#include "kernel32/ListingAhead.h"
#include "kernel32/ViewSpace.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

constexpr std::uint64_t kAllocationGranularity = 0x10000;
constexpr size_t kCopiedViewLimit = 0x10000;

struct MappingObject final : KernelObject {
    explicit MappingObject(std::shared_ptr<const HostDescriptor> file)
        : file(std::move(file)), descriptor(this->file->Descriptor()) {}
    std::shared_ptr<const HostDescriptor> file;  // stays open while the mapping lives
    int descriptor;
    std::uint64_t size = 0;
    bool writable = false;
};

enum class ViewKind { Copied, Spaced, Mapped };

struct ViewRecord {
    const char* base;
    size_t length;
    ViewKind kind;
};

// The live views by address: a few at a time, so a sorted array is searched fastest and the
// fault handler reads it as it is.
std::vector<ViewRecord>& Views() {
    static std::vector<ViewRecord> views;
    return views;
}

std::vector<ViewRecord>::iterator FirstViewAfter(const char* byte) {
    return std::upper_bound(Views().begin(), Views().end(), byte,
                            [](const char* at, const ViewRecord& view) { return at < view.base; });
}

void AddView(const void* base, size_t length, ViewKind kind) {
    const auto* bytes = static_cast<const char*>(base);
    Views().insert(FirstViewAfter(bytes), {bytes, length, kind});
}

bool InsideView(const void* address) {
    const auto* byte = static_cast<const char*>(address);
    auto after = FirstViewAfter(byte);
    if (after == Views().begin()) return false;
    --after;
    return byte < after->base + after->length;
}

// Buffers of copied views, each of the largest copied size, kept for the next views: buffers
// that large miss the allocator's fast paths, and the walk copies one per small file.
constexpr size_t kSpareCopies = 4;

std::vector<char*>& SpareCopies() {
    static std::vector<char*> spares;
    return spares;
}

void FreeCopy(char* copy) {
    if (SpareCopies().size() < kSpareCopies) {
        SpareCopies().push_back(copy);
    } else {
        std::free(copy);
    }
}

// The bytes of a small read-only view, or null when the file no longer holds them all.
char* CopyOfBytes(int descriptor, std::uint64_t offset, size_t length) {
    char* copy = nullptr;
    if (SpareCopies().empty()) {
        copy = static_cast<char*>(std::malloc(kCopiedViewLimit));
    } else {
        copy = SpareCopies().back();
        SpareCopies().pop_back();
    }
    if (copy == nullptr) return nullptr;
    size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(descriptor, copy + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            FreeCopy(copy);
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
    if (protect == PAGE_READWRITE) NoteFolderChanged(object->folder->Descriptor());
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
        AddView(bytes, length, ViewKind::Copied);
        return bytes;
    }
    void* view = wantsWrite || copy ? nullptr : ReadOnlyViews().Map(mapping->descriptor, static_cast<off_t>(offset), length);
    ViewKind kind = ViewKind::Spaced;
    if (view == nullptr) {
        kind = ViewKind::Mapped;
        int protection = PROT_READ | (wantsWrite || copy ? PROT_WRITE : 0);
        view = ::mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, mapping->descriptor,
                      static_cast<off_t>(offset));
        if (view == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    // A large view is read at a few places, not through: reading ahead around each fault would
    // bring in far more of the file than is looked at.
    if (!wantsWrite) ::madvise(view, length, MADV_RANDOM);
    AddView(view, length, kind);
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress) {
    auto found = FirstViewAfter(static_cast<const char*>(baseAddress));
    if (found == Views().begin() || (--found)->base != baseAddress) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    const ViewRecord view = *found;
    Views().erase(found);
    switch (view.kind) {
        case ViewKind::Copied: FreeCopy(const_cast<char*>(view.base)); break;
        case ViewKind::Spaced: ReadOnlyViews().Release(view.base); break;
        case ViewKind::Mapped: ::munmap(const_cast<char*>(view.base), view.length); break;
    }
    return TRUE;
}

BOOL GuardedViewRead(BOOL (*read)(void* context), void* context) {
    return ReadUnderGuard(read, context, [](const void* address, void*) { return InsideView(address); });
}

WIN32_EXPORT("KERNEL32.DLL", CreateFileMappingA);
WIN32_EXPORT("KERNEL32.DLL", MapViewOfFile);
WIN32_EXPORT("KERNEL32.DLL", UnmapViewOfFile);
