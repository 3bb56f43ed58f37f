// The settings file (config.ini) and the profile files: one section "General" with 19 keys,
// and the walk's keys (walk_*) when they differ from their defaults.
//
// Saving takes a plain ConfigValues. Loading applies the stored values one by one, in a
// fixed order, to a SettingsTarget (the window implements it); a malformed boolean stops
// loading at its key, leaving what came before applied. All calls run on the caller's
// thread; the target is called only from within load_config.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search_config.h"
#include "request/option_table.h"
#include "settings/ini_file.h"
#include "settings/status.h"

namespace qm::settings {

inline constexpr std::string_view kGeneralSection = "General";
// The keys of the window's own state, which no search option has; every other key is the option
// table's (request/option_table.h).
inline constexpr std::string_view kLanguageKey = "language";
inline constexpr std::string_view kSashKey = "sash_y";
// The command "Open in Editor at Line" runs (ui/editor_command.h); not a search option.
inline constexpr std::string_view kEditorKey = "editor_command";
// The window's look (ConfigValues::Look), written only when known.
inline constexpr std::string_view kGeometryKey = "window_geometry";
inline constexpr std::string_view kColumnsKey = "window_columns";
inline constexpr std::string_view kThemeKey = "theme";

// The archive and encoding settings that have no control in the window: kept as the file has
// them and passed on with every request. A value that cannot be read gives its default.
// The check boxes' defaults, those of a fresh window.
std::array<bool, request::kOptionFlags.size()> default_flags();

struct SearchLimits {
    int archive_depth = defaults::kArchiveDepth;                        // 1..64
    unsigned long long archive_max_bytes = defaults::kArchiveMaxBytes;  // at least 1
    unsigned long long archive_max_ratio = defaults::kArchiveMaxRatio;  // at least 1
    Encoding auto_code_page = defaults::kAutoCodePage;                  // or Latin1
};

// The tree cache (remembered folder listings and content summaries): off unless chosen, and the
// bytes all cached trees may take together.
struct CacheSettings {
    bool enabled = false;
    unsigned long long limit = defaults::kCacheLimit;  // at least 1
    bool operator==(const CacheSettings&) const = default;
};

// Every value a settings file holds, with the defaults used for missing keys.
struct ConfigValues {
    // The option check boxes, by their place in request::kOptionFlags (option_flag finds one by
    // key); each defaults as the window's box does.
    std::array<bool, request::kOptionFlags.size()> flags = default_flags();
    std::string language = "English";
    // The encoding box's text as stored: one of the words of kEncodingNames when the window
    // wrote it; any other text is shown and refused at START, never guessed at.
    std::string opt_encoding{encoding_word(defaults::kEncoding)};
    int sash_y = 600;
    // The walk's fields of the Advanced Filters tab. Written only when one differs from its
    // default, so a file saved with defaults is the file earlier versions wrote; a file
    // without them loads the defaults, and earlier versions ignore them.
    struct Walk {
        std::string max_depth;  // empty = no limit
        bool follow_links = false;
        bool within_enabled = false;
        std::string within_count;
        std::string within_unit = "d";
        std::string time_kind = "modified";
        bool operator==(const Walk&) const = default;
    } walk;
    SearchLimits limits;
    // Lines shown before and after each hit in the preview, 0..5. Written only when not the
    // default, like the walk's fields.
    int preview_context = 2;
    // Written only when not the defaults, like the walk's fields.
    CacheSettings cache;
    // The editor's command with its placeholders, as typed; written only when set.
    std::string editor_command;
    // The content box read as a Boolean query, and hits counted and listed; each written only
    // when not the fresh window's value.
    bool query = request::FormState{}.v_query;
    bool count_hits = request::FormState{}.v_hits;
    // How the window looked when the settings were written; each text empty when unknown (then
    // not written, and a file without it leaves the window as a fresh one is). The window
    // writes and reads the texts; settings only keep them.
    struct Look {
        std::string geometry;  // "x,y,width,height" and ",max" when maximised
        std::string columns;   // the list's columns as "width@visual place", comma-separated
        std::string theme;     // "dark" or "light" once the user chose one
        bool operator==(const Look&) const = default;
    } look;
};

// The stored value behind option key `key` (one of request::kOptionFlags), or nullptr.
bool* option_flag(ConfigValues& values, std::string_view key);

// Receives the values of a settings file as load_config applies them.
class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;
    // Shows `name` in the language box as stored, then makes the box's text the current
    // language.
    virtual void set_language(const std::string& name) = 0;
    // `key` is one of request::kOptionFlags; sets the check box that mirrors it.
    virtual void set_flag(std::string_view key, bool value) = 0;
    // Shows `name` in the encoding box as stored.
    virtual void set_encoding(const std::string& name) = 0;
    // Enables the copy-target box and button when copying is ticked, else disables them.
    virtual void sync_copy_target() = 0;
    // Moves the main split's divider to vertical position `y`; false when the move fails.
    virtual bool move_sash(int y) = 0;
    // Sets the walk's fields of the Advanced Filters tab; applied last.
    virtual void set_walk(const ConfigValues::Walk& walk) = 0;
    // The archive and encoding settings, last; files written before they existed give defaults.
    virtual void set_limits(const SearchLimits& limits) = 0;
    // The preview's context lines, after the limits; a file without them gives the default.
    virtual void set_preview_context(int lines) { (void)lines; }
    // The tree cache's settings, last; a file without them gives the defaults.
    virtual void set_cache(const CacheSettings& cache) { (void)cache; }
    // The editor's command, after the cache; a file without it gives an empty one.
    virtual void set_editor_command(const std::string& command) { (void)command; }
    // The query mode and the hit counting, after the editor's command.
    virtual void set_hit_options(bool query, bool count_hits) { (void)query, (void)count_hits; }
    // The window's look, after everything else; texts the file does not hold come empty.
    virtual void set_look(const ConfigValues::Look& look) { (void)look; }
};

enum class ConfigLoad {
    kApplied,              // every step ran (a bad or refused sash_y skips only the divider)
    kMissing,              // no file: nothing applied
    kUnusable,             // unreadable, not well-formed, not UTF-8 or without "General"
    kStoppedAtBadBoolean,  // applied up to, not including, `bad_key`
};

struct ConfigLoadResult {
    ConfigLoad result = ConfigLoad::kMissing;
    std::string bad_key;  // the malformed boolean's key for kStoppedAtBadBoolean
    // The stored numbers that could not be read, each replaced by its default (the option
    // table's `stored` policy), in the order read.
    std::vector<request::FormProblem> problems = {};
};

// Reads a boolean as stored: 1/yes/true/on and 0/no/false/off in any letter case, blanks
// around it dropped; nullopt for anything else, an empty text included.
std::optional<bool> parse_ini_bool(std::string_view text);

// Applies the settings file at `path` to `target`. Never fails outward: the result says
// how far it got, for callers that care (the window shows nothing).
ConfigLoadResult load_config(const std::string& path, SettingsTarget& target);

// The settings file's content for `values`: section "General", 19 keys in the written order.
IniDocument config_document(const ConfigValues& values);

// Writes `values` to `path`, creating or truncating the file.
Status save_config(const std::string& path, const ConfigValues& values);

}  // namespace qm::settings
