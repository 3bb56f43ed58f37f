// The INI form shared by the settings, profile and history files.
//
// Reading accepts UTF-8 text whose lines end in CR LF, LF or a lone CR. Key names are
// compared in lower case, section names as written; "=" or ":" separates a key from its
// value; lines starting with "#" or ";" are comments; a line indented deeper than its key
// line continues that key's value. A text that is not well-formed (a stray line, a key
// before any section, a section or a key within one section given twice) is refused as a
// whole. Values are kept verbatim: no substitution of any kind.
//
// Writing produces "[Section]", then "key = value" lines, then one empty line per section,
// every line ended by CR LF, UTF-8 without a byte-order mark.
//
// Plain values and free functions; no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/status.h"

namespace qm::settings {

struct IniSection {
    std::string name;
    // Keys in file order; read keys are in lower case.
    std::vector<std::pair<std::string, std::string>> entries;

    // The value of `key` (compared in lower case), or nullptr.
    const std::string* find(std::string_view key) const;
    // Adds a key at the end, or replaces the value of an existing one.
    void set(std::string key, std::string value);
};

struct IniDocument {
    std::vector<IniSection> sections;

    const IniSection* find(std::string_view name) const;
    // The section `name`, appended when missing.
    IniSection& section(std::string_view name);
};

// nullopt when `text` is not well-formed INI or not valid UTF-8.
std::optional<IniDocument> parse_ini(std::string_view text);

// The written form of `doc` (CR LF line ends). A value holding line breaks is written as
// indented continuation lines, so that it reads back the same.
std::string format_ini(const IniDocument& doc);

enum class IniRead {
    kOk,          // `doc` holds the file
    kMissing,     // no file at the path
    kUnreadable,  // the file exists but cannot be read: `doc` is empty (no sections)
    kMalformed,   // not well-formed or not UTF-8: the file must not be used
};

struct IniFile {
    IniRead result = IniRead::kMissing;
    IniDocument doc;
};

// Reads and parses the file at `path` (UTF-8 path text). A UTF-8 byte-order mark at the start
// of the file is skipped.
IniFile read_ini_file(const std::string& path);

// Writes `doc` to `path`, creating or truncating it. Fails with a message naming the file
// and the reason when it cannot be opened, written or closed.
Status write_ini_file(const std::string& path, const IniDocument& doc);

}  // namespace qm::settings
