// Listing folders ahead of a drive walk. A program that walks a drive lists a folder, examines its
// files and steps into its subfolders in listing order, depth first. Once it has listed a folder
// itself, a thread of the layer walks on ahead of it in the same order, listing the subfolders it
// will step into next on another processor, so that each listing is ready when the program asks
// for it. A listing made ahead is used only while it still tells the truth: the folder is the same
// one, its change and modification times are the same, and the layer has changed none of its
// entries since the listing began. Where the program goes elsewhere, the walk ahead starts again
// from there.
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

// The layer has changed entries of the open folder `folder` (created, written, deleted or renamed
// them, or set their attributes or times): no listing of that folder begun before may be used.
// Listings of other folders still may: a walk that changes a file here and there (hidden files it
// makes normal for a moment, files it deletes, its log) keeps most of what was listed ahead of
// it. Keeps errno, so that it may follow the call that made the change.
void NoteFolderChanged(int folder);

// Notes a change of the open folder `folder` when it goes out of scope, after the calls that
// make the change, whichever way the scope is left.
class FolderChange {
public:
    explicit FolderChange(int folder) : folder_(folder) {}
    ~FolderChange() { NoteFolderChanged(folder_); }
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

private:
    int folder_;
};

// Returns once everything that may be listed ahead now has been: for a caller that must know
// which listings are made ahead.
void WaitUntilListedAhead();

}  // namespace win32
