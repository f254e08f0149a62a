// Reading ahead of a drive walk. A program that walks a folder opens its files one after the
// other and reads a little of each; with a cold cache each read waits for the disk, which then
// has nothing else to do. The layer knows a folder's entries as soon as the program lists it, so
// a thread of its own asks the system to fetch the beginnings of the files in listing order,
// and the disk's queue stays full while the program examines the file before.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/HostDescriptor.h"

namespace win32 {

struct ReadAheadFile {
    std::string name;  // as spelt on the host
    off_t size;
};

// Queues the files of the open folder `folder` for reading ahead, before any queued earlier: a
// folder listed now is walked before the rest of the one that holds it.
void ReadAheadFiles(std::shared_ptr<const HostDescriptor> folder, std::vector<ReadAheadFile> files);
// The program has reached the next file of a listing: the reading ahead may go one file further.
void ReachedFile();
// Whether the first byte of the entry `name` of the open folder is in the cache already (or the
// entry cannot be opened, when there is nothing to fetch either).
bool BeginningIsCached(int folder, const std::string& name);

}  // namespace win32
