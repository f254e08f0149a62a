// Listing folders ahead of a drive walk. A program that walks a drive lists a folder, examines its
// files and steps into its subfolders in listing order. While it examines the files of one folder,
// a thread of the layer lists the subfolders it will step into next, on another processor, so that
// each listing is ready when the program asks for it. A listing made ahead is used only while it
// still tells the truth: the folder is the same one, its change and modification times are the
// same, and the layer has changed no file since the listing began.
#pragma once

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
// for it when it is being made right now.
std::optional<ListingMadeAhead> TakeListingMadeAhead(int folder);

// A program's listing `listing` of the open folder `folder` holds the subfolders `names`, in
// listing order: they are listed ahead, before any queued earlier, as the program steps into a
// folder's subfolders before it goes on with the folders around it.
void ListSubfoldersAhead(const void* listing, std::shared_ptr<const HostDescriptor> folder,
                         std::vector<std::string> names, ShortNameRule rule);

// The program has closed the listing: the subfolders it did not step into are of no more use.
void ForgetSubfoldersOf(const void* listing);

// The layer has changed files or folders: nothing listed ahead so far may be used.
void NoteFilesChanged();

// Returns once everything that may be listed ahead now has been: for a caller that must know
// which listings are made ahead.
void WaitUntilListedAhead();

}  // namespace win32
