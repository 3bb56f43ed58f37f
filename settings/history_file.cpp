/*
 * Keeps the typed boxes' recent entries and stores them as JSON text inside an INI file. The
 * update functions take a list by value and return the new one; saving encodes each list into its
 * own section, and loading decodes each section separately, so one damaged list does not cost the
 * others. named_lists ties section names to members for both directions.
 */
#include "settings/history_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/content/utf8_text.h"
#include "settings/ini_file.h"
#include "text/utf8.h"

namespace qm::settings {
namespace {

constexpr std::string_view kValuesKey = "values";

// A template so that it serves both the const HistoryLists being saved and the LoadedHistory being
// filled. The pairs point into `lists`, which must outlive them; their order sets the section
// order on saving.
template <typename Lists>
auto named_lists(Lists& lists) {
    return std::array{std::pair{std::string_view("Path"), &lists.path},
                      std::pair{std::string_view("Mask"), &lists.mask},
                      std::pair{std::string_view("Exclude"), &lists.exclude},
                      std::pair{std::string_view("Content"), &lists.content},
                      std::pair{std::string_view("CopyPath"), &lists.copy_path},
                      std::pair{std::string_view("ExcludeDir"), &lists.exclude_dir}};
}

// Writes four digits, highest first, so `unit` must fit 16 bits: 0xE9 gives 0, 0, e, 9.
void append_u_escape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The output is printable ASCII without line breaks, so an encoded list stays on one line of the
// INI file.
void append_escaped(std::string& out, char32_t cp) {
    switch (cp) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0xFFFF) {
        append_u_escape(out, static_cast<unsigned>(cp));
    } else {
        // U+1F600 leaves 0xF600: the upper bits 0x3D give d83d, the lower ten bits 0x200 give
        // de00.
        const char32_t v = cp - 0x10000;
        append_u_escape(out, 0xD800 + static_cast<unsigned>(v >> 10));
        append_u_escape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    }
}

}  // namespace

HistoryList update_combo_list(std::string_view text, HistoryList list) {
    const std::string_view t = trim_white_space(text);
    if (t.empty()) return list;
    const auto same = std::find(list.begin(), list.end(), t);
    // Removing the old copy before the cut means that reusing an entry of a full list pushes
    // nothing out; only a new text drops the oldest.
    if (same != list.end()) list.erase(same);
    list.insert(list.begin(), std::string(t));
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
    return list;
}

HistoryList update_exclusion_list(std::string_view text, HistoryList list) {
    // Clears old empty markers first, so at most one remains, in front: an empty text turns "x",
    // "", "y" into "", "x", "y".
    std::erase(list, std::string());
    if (!trim_white_space(text).empty()) return update_combo_list(text, std::move(list));
    list.insert(list.begin(), std::string());
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
    return list;
}

std::string encode_history_list(const HistoryList& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        const std::string& s = items[i];
        for (std::size_t pos = 0; pos < s.size();) {
            char32_t cp = 0;
            // A length of 0 marks an undecodable byte; stepping over one byte keeps the loop
            // moving.
            const std::size_t len = text::decode_utf8(s, pos, cp);
            append_escaped(out, len ? cp : 0xFFFD);
            pos += len ? len : 1;
        }
        out += '"';
    }
    out += ']';
    return out;
}

std::optional<HistoryList> decode_history_list(std::string_view json) {
    // Without exceptions, invalid JSON yields a discarded value, which is no array and so gives
    // nullopt below.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return std::nullopt;
    HistoryList items;
    items.reserve(parsed.size());
    for (const nlohmann::json& item : parsed) {
        // One item of another type rejects the whole list, not just itself.
        if (!item.is_string()) return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

LoadedHistory load_history(const std::string& path) {
    LoadedHistory loaded;
    const IniFile file = read_ini_file(path);
    if (file.result != IniRead::kOk) return loaded;
    for (auto [name, list] : named_lists(loaded)) {
        const IniSection* section = file.doc.find(name);
        if (!section) continue;
        // A section without "values" loads as an empty list, which differs from the nullopt of a
        // missing section.
        const std::string* values = section->find(kValuesKey);
        *list = decode_history_list(values ? std::string_view(*values) : std::string_view("[]"));
    }
    return loaded;
}

Status save_history(const std::string& path, const HistoryLists& lists) {
    IniDocument doc;
    // doc.section creates the section on first use, so the check has to come before it to keep an
    // empty ExcludeDir out of the file.
    for (auto [name, list] : named_lists(lists))
        if (!list->empty() || name != "ExcludeDir")
            doc.section(name).set(std::string(kValuesKey), encode_history_list(*list));
    return write_ini_file(path, doc);
}

}  // namespace qm::settings
