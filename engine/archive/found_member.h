// A member as a front end knows it after a run: by the place the run reported with it
// (MemberPath). These functions find its record by listing its archive anew, then read it
// through open_member_fresh, so the window previews and extracts members exactly as the run read
// them. Plain functions; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/archive/archive_limits.h"
#include "engine/archive/member_path.h"
#include "engine/byte_stream.h"
#include "engine/stats.h"

namespace qm::archive {

// The member's data from its start; nullptr when the archive or the member cannot be read
// (`error`, when given, says why in a few words). A member of an archive on disk is the first of
// its path there; one deeper down, the first of its path in the first archive of each level's path.
std::unique_ptr<ByteStream> open_found_member(const MemberPath& member, const ArchiveLimits& limits,
                                              const StopFlag* stop, std::string* error = nullptr);

// Writes the member into `folder` (which must exist) under its base name made safe
// (safe_file_name: no separators, drive colons or device names, so never outside `folder`),
// never replacing a file there: a clash gets the copy folder's prefixed name. The path written,
// or nullopt with `error` filled; nothing is left behind on failure.
std::optional<std::string> extract_found_member(const MemberPath& member, const std::string& folder, double now,
                                                std::string* error, const StopFlag* stop = nullptr);

}  // namespace qm::archive
