// A member as a front end knows it after a run: by the display path the run reported
// ("archive > member", VirtualEntry::full_path). These functions find its record by listing the
// archive anew, then read it through open_member_fresh, so the window previews and extracts
// members exactly as the run read them. Plain functions; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/archive/archive_limits.h"
#include "engine/byte_stream.h"
#include "engine/stats.h"

namespace qm::archive {

struct FoundMember {
    std::string archive_path;
    std::string member_path;  // as the archive stores it (decoded for ZIP)
};

// Splits a member's display path at its first " > "; nullopt when it holds none.
std::optional<FoundMember> split_found_member(std::string_view display_path);

// The member's data from its start; nullptr when the archive or the member cannot be read
// (`error`, when given, says why in a few words).
std::unique_ptr<ByteStream> open_found_member(const FoundMember& member, const ArchiveLimits& limits,
                                              const StopFlag* stop, std::string* error = nullptr);

// Writes the member into `folder` (which must exist) under its base name made safe
// (safe_file_name: no separators, drive colons or device names, so never outside `folder`),
// never replacing a file there: a clash gets the copy folder's prefixed name. The path written,
// or nullopt with `error` filled; nothing is left behind on failure.
std::optional<std::string> extract_found_member(const FoundMember& member, const std::string& folder, double now,
                                                std::string* error, const StopFlag* stop = nullptr);

}  // namespace qm::archive
