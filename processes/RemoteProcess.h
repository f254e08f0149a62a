// Another process opened through the native interface for reading: its environment block, its
// loader's list of modules and the strings that list points to. What another process holds is
// not trusted: reads are of fixed sizes into our own records, and a list walk has a bound.
#pragma once

#include <vector>

#include "processes/NativeLayouts.h"
#include "processes/SnapshotData.h"

class RemoteProcess {
public:
    // Opened for PROCESS_QUERY_INFORMATION | PROCESS_VM_READ; IsOpen tells whether it worked.
    explicit RemoteProcess(DWORD processId);
    ~RemoteProcess();
    RemoteProcess(const RemoteProcess&) = delete;
    RemoteProcess& operator=(const RemoteProcess&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    // Reads exactly `size` bytes at `address` of the process.
    bool Read(ULONG_PTR address, void* out, SIZE_T size);
    // The base of its executable and the first link of its loader's memory-order list; false when
    // the process has no readable loader data or the list is empty.
    bool ReadLoaderStart(ULONG_PTR& imageBase, ULONG_PTR& firstLink);
    // The loader entry whose memory-order link is at `link`.
    bool ReadLoaderEntry(ULONG_PTR link, NativeLoaderEntry& entry);
    // The string `text` points to, as ANSI text in `cache`; false when it cannot be read.
    bool ReadText(const NativeString& text, TextCache& cache);

private:
    HANDLE handle_ = nullptr;
};

// A loader list longer than this is taken to be a loop that another process laid.
constexpr DWORD kMostLoaderEntries = 0x4000;

// The loader entries of the process in list order, as the native module list takes them.
std::vector<NativeLoaderEntry> ReadLoaderEntries(RemoteProcess& process, ULONG_PTR& imageBase);
