// Saved searches: a named, complete request (every value of the window's form and of the command
// line's options) kept as one readable JSON file "<name>.json" in the folder "saved" of the
// settings folder, beside the result list of its last run (engine/changes/saved_run.h).
//
// The file names its format; a key this version does not know is kept as it is when the search
// is saved again, and a key it does not find gives the value of a fresh window, so files move
// between versions both ways. A file that cannot be read is named with the reason, never left
// out in silence. The SMTP password is never written: only the name of the file the command line
// reads it from. Names follow the profiles' rules (settings/profiles.h). Free functions.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "request/form_request.h"
#include "settings/status.h"

namespace qm::settings {

struct SavedSearch {
    request::FormState form;    // its `pass` is never written and always read empty
    std::string password_file;  // the command line's --smtp-password-file, when it named one
    // Keeping watch in the window: a run every so many minutes (0: none) and one when the
    // searched folders change, while the window is open.
    int every_minutes = 0;
    bool on_change = false;
    // Keys this version does not know, each as its JSON text, kept for the next save: those of
    // the top level and those of "request".
    std::map<std::string, std::string> unknown, unknown_request;
};

// Ok when `name` can name a saved search (the profiles' rules); else the reason, in English.
Status save_saved_search_name_check(std::string_view name);

// settings_folder + "/saved".
std::string saved_dir(const std::string& settings_folder);
// saved_dir + "/" + name + ".json"; `name` as given (check it before writing).
std::string saved_file(const std::string& dir, std::string_view name);

// The file's text, and back. The reader fails with the reason (the key at fault, or the JSON
// parser's message); the caller names the file.
std::string saved_search_text(const SavedSearch& search);
Status parse_saved_search(const std::string& text, SavedSearch& out);

// Reads the saved search `name`; the failure names the file.
Status load_saved_search(const std::string& dir, std::string_view name, SavedSearch& out);
// Checks the name, makes the folder when missing and writes the file through a temporary one.
Status save_saved_search(const std::string& dir, std::string_view name, const SavedSearch& search);
// Removes the search with its result list and lock file.
Status delete_saved_search(const std::string& dir, std::string_view name);
// Gives the search `from`, with its result list, the name `to`; refused when `to` exists.
Status rename_saved_search(const std::string& dir, std::string_view from, std::string_view to);

struct SavedListing {
    std::vector<std::string> names;       // sorted
    std::vector<std::string> unreadable;  // "<file>: <reason>", one for each file that cannot be read
};
// The searches of the folder (none when it does not exist), each file read once.
SavedListing list_saved_searches(const std::string& dir);

// The lines that run the saved search `name` every `minutes` minutes outside the window, for the
// user to install (the program installs nothing by itself): on POSIX a crontab line and a
// systemd user timer made with systemd-run, on Windows a Task Scheduler command; each runs
// `quillmere-cli --saved NAME --changes-only`. Comment lines say which is which. `minutes` is
// taken within 1..59, the steps both forms count within an hour.
std::string schedule_commands(std::string_view name, int minutes, bool windows);

}  // namespace qm::settings
