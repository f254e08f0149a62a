// Listing folders ahead of a drive walk. A program that walks a drive lists a folder, examines its
// files and steps into its subfolders in listing order, depth first. Once it has listed a folder
// itself, a thread of the layer walks on ahead of it in the same order, listing the subfolders it
// will step into next on another processor, so that each listing is ready when the program asks
// for it. A listing made ahead is used only while it still tells the truth: the folder is the same
// one, its change and modification times are the same, and the layer has changed no file since
// the listing began. Where the program goes elsewhere, the walk ahead starts again from there.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel32/FolderListing.h"
#include "machine/HostDescriptor.h"

namespace win32 {

struct ListingMadeAhead {
    std::vector<ListedEntry> entries;
    // The first and the last of its files were in the page cache: there is nothing to read ahead.
    bool filesCached;
};

// The listing of the open folder `folder` made ahead, if one is ready and still current; waits
// for it when it is being made right now or is next.
std::optional<ListingMadeAhead> TakeListingMadeAhead(int folder);

// The program has listed the open folder `folder` itself: the walk ahead goes on from its
// subfolders, `entries` being its listing.
void WalkAheadFrom(std::shared_ptr<const HostDescriptor> folder, const std::vector<ListedEntry>& entries,
                   ShortNameRule rule);

// The layer has changed files or folders: nothing listed ahead so far may be used.
void NoteFilesChanged();

// Returns once everything that may be listed ahead now has been: for a caller that must know
// which listings are made ahead.
void WaitUntilListedAhead();

}  // namespace win32
