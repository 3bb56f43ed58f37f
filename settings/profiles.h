// Named profiles: settings files called "<name>.ini" inside the profiles folder.
//
// A profile name becomes a file name inside that folder and nothing else: names that hold a
// path separator, "..", or a character or device name a file system refuses are turned away
// with a message, so a profile is never written outside the folder. The same rules hold on
// every platform, so a profiles folder can move between systems. Free functions; no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/config_file.h"
#include "settings/status.h"

namespace qm::settings {

// Where the window keeps its files: config.ini, history.ini and profiles/ beside `base_path`.
struct StoragePaths {
    std::string base_path;
    std::string config_file;
    std::string history_file;
    std::string profile_dir;

    static StoragePaths beside(const std::string& base_path);
};

// Creates the profiles folder with any missing parents; ok when it already exists.
Status ensure_profile_dir(const std::string& profile_dir);

// Ok when `name` can be used as a profile name; else the reason, in English, ready to show.
// An empty name is refused too (callers treat an empty answer as a cancelled prompt first).
Status check_profile_name(std::string_view name);

// `profile_dir` + "/" + name + ".ini". `name` is used as given; check it before writing.
std::string profile_path(const std::string& profile_dir, std::string_view name);

// The names of the folder's entries ending in ".ini" (case-sensitive), that suffix removed
// once, in the order the folder listing gives them. Empty when the folder cannot be read.
std::vector<std::string> list_profiles(const std::string& profile_dir);

// Checks `name`, then writes `values` as the profile `name`, replacing an existing one.
Status save_profile(const std::string& profile_dir, std::string_view name, const ConfigValues& values);

// Removes the profile `name` (a name list_profiles gave; one holding a separator is refused).
Status delete_profile(const std::string& profile_dir, std::string_view name);

enum class RenameProfile { kDone, kTargetExists, kFailed };
struct ProfileRename {
    RenameProfile outcome = RenameProfile::kFailed;
    Status status = Status::success();  // the reason for kFailed
};
// Checks `to`, then gives the profile `from` that name. A profile `to` that exists already is
// replaced only with `replace`; otherwise the answer is kTargetExists and nothing changes.
// Renaming a profile to its own name does nothing and succeeds.
ProfileRename rename_profile(const std::string& profile_dir, std::string_view from, std::string_view to, bool replace);

}  // namespace qm::settings
