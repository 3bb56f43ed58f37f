// Where the walk may take folder listings from instead of reading them: remembered listings,
// each kept with the stamp its folder had when it was read. The walk asks with the stamp of the
// folder it has just opened and takes the answer only for that exact stamp; a folder it had to
// read, it offers back. Folders are named by the root as the walk was given it and their path
// below that root ("" for the root itself). Called by any walk worker, several at once.
#pragma once

#include <string_view>

#include "platform/dir_listing.h"

namespace qm::cache {

class ListingCache {
public:
    // Fills `out` with the listing remembered for the folder, when it was read with exactly
    // this stamp; false (and `out` untouched) otherwise.
    virtual bool find(std::string_view root, std::string_view relative, const platform::FolderStamp& stamp,
                      platform::FolderListing& out) = 0;
    // Offers the listing just read from the folder whose stamp, read before the listing, was
    // `stamp`; `listed_at` is the wall clock (seconds since the epoch) taken just before the
    // listing. The cache may drop it.
    virtual void store(std::string_view root, std::string_view relative, const platform::FolderStamp& stamp,
                       const platform::FolderListing& listing, double listed_at) = 0;

protected:
    ~ListingCache() = default;
};

}  // namespace qm::cache
