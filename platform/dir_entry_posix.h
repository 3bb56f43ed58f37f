// The POSIX listing's sorting of one folder entry by the type the folder reports for it, open
// to tests: some file systems report every type as unknown (DT_UNKNOWN), and the listing must
// then look at the entry itself and sort it as the reported type would have.
#pragma once

#include "platform/dir_listing.h"

namespace qm::platform::detail {

// Adds the entry `name` of the open folder `dir_fd`, reported with the dirent type `type`, to
// `out` following the rules of dir_listing.h; "." and ".." are left out.
void add_entry(int dir_fd, const char* name, unsigned char type, FolderListing& out, bool follow_links = false);

}  // namespace qm::platform::detail
