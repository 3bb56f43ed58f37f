// Where the program lives and where it keeps its settings: the folder of the running
// executable, the per-user settings folder, and the choice between the two. Free functions;
// each asks the operating system afresh, so any thread may call them.
#pragma once

#include <string>

namespace qm::platform {

// The folder that holds the running executable, without a trailing separator; "." when unknown.
std::string executable_dir();

// The per-user settings folder: "$XDG_CONFIG_HOME/quillmere" ("~/.config/quillmere" when that
// variable is unset or not an absolute path) on POSIX, "%APPDATA%\Quillmere" on Windows. Only
// computed, never created; empty when neither the variables nor the user database name a home.
std::string user_settings_dir();

// The per-user cache folder: "$XDG_CACHE_HOME/quillmere" ("~/.cache/quillmere" when that variable
// is unset or not an absolute path) on POSIX, "%LOCALAPPDATA%\Quillmere\cache" on Windows. Only
// computed, never created; empty when no home can be named.
std::string user_cache_dir();

// True when the current user may create files in the existing folder `dir`.
bool folder_writable(const std::string& dir);

// The folder that holds config.ini, history.ini, profiles/ and lang.json.
struct SettingsFolder {
    std::string path;
    bool portable = false;  // true: the program's own folder; false: the per-user folder
};

// A program folder the user may write keeps its settings beside the program, so a copy on a
// stick or in a build tree stays self-contained; an installed copy (a folder such as /usr/bin
// that only the administrator writes) uses `user_dir`. An empty `user_dir` gives the program
// folder in any case.
SettingsFolder settings_folder(const std::string& program_dir, const std::string& user_dir);

// settings_folder(executable_dir(), user_settings_dir()).
SettingsFolder settings_folder();

}  // namespace qm::platform
