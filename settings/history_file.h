// The history file (history.ini): the most-recent-first lists of the five typed boxes, each
// stored as a JSON array of strings under "values" in its own section. Plain values and free
// functions; no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/status.h"

namespace qm::settings {

inline constexpr std::size_t kHistoryLimit = 10;

using HistoryList = std::vector<std::string>;

// The five lists, in the file's section order: Path, Mask, Exclude, Content, CopyPath.
struct HistoryLists {
    HistoryList path;       // path box
    HistoryList mask;       // include-mask box
    HistoryList exclude;    // exclude-mask box
    HistoryList content;    // content box
    HistoryList copy_path;  // copy-target box
    // Excluded-folder box: section "ExcludeDir", written only when not empty, so that a file
    // without it stays as earlier versions wrote it (and they ignore the section).
    HistoryList exclude_dir;
};

// What a history file offers each box: nullopt leaves that box unchanged (file or section
// missing, file unusable, or a "values" text that is not a JSON array of strings).
struct LoadedHistory {
    std::optional<HistoryList> path;
    std::optional<HistoryList> mask;
    std::optional<HistoryList> exclude;
    std::optional<HistoryList> content;
    std::optional<HistoryList> copy_path;
    std::optional<HistoryList> exclude_dir;
};

// The most-recent-first update of one box's list: `text` trimmed of surrounding white space;
// when that is empty `list` comes back unchanged, else its first equal item (exact
// comparison) is removed, the text put in front and the list cut to kHistoryLimit items.
HistoryList update_combo_list(std::string_view text, HistoryList list);

// The same for a box that narrows the results (the exclusion boxes): a box the user emptied
// must come back empty, so an empty `text` is kept as an empty first item (the box's text on
// the next start) and the earlier items follow it. An empty item anywhere else is dropped.
HistoryList update_exclusion_list(std::string_view text, HistoryList list);

// `items` as a JSON array in the stored form: ", " between items, every character outside
// printable ASCII escaped ("\u00e9", lower-case hex, surrogate pairs beyond U+FFFF), "[]"
// when empty. Bytes that are not valid UTF-8 are written as "\ufffd".
std::string encode_history_list(const HistoryList& items);

// The strings of a JSON array of strings; nullopt for invalid JSON or any other value.
std::optional<HistoryList> decode_history_list(std::string_view json);

// Reads the history file at `path`.
LoadedHistory load_history(const std::string& path);

// Writes all five sections anew (empty lists as "[]"), and ExcludeDir when it holds anything,
// creating or truncating the file.
Status save_history(const std::string& path, const HistoryLists& lists);

}  // namespace qm::settings
