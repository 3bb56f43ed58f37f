#include "settings/config_file.h"

#include <charconv>

#include "engine/content/utf8_text.h"
#include "text/ascii_case.h"

namespace qm::settings {
namespace {

// A whole decimal number with an optional sign; nullopt otherwise or when out of range.
std::optional<int> parse_whole_number(std::string_view text) {
    text = trim_white_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A whole number in [low, high]; `fallback` for any other text and for a missing key.
template <typename T>
T number_or(const IniSection& s, std::string_view key, T low, T high, T fallback) {
    const std::string* v = s.find(key);
    if (!v) return fallback;
    std::string_view text = trim_white_space(*v);
    T value{};
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size() || value < low || value > high) return fallback;
    return value;
}

std::string value_or(const IniSection& s, std::string_view key, std::string_view fallback) {
    const std::string* v = s.find(key);
    return v ? *v : std::string(fallback);
}

const char* bool_text(bool b) { return b ? "True" : "False"; }

}  // namespace

std::optional<bool> parse_ini_bool(std::string_view text) {
    text = trim_white_space(text);
    for (std::string_view t : {"1", "yes", "true", "on"})
        if (text::equals_lower_ascii(text, t)) return true;
    for (std::string_view f : {"0", "no", "false", "off"})
        if (text::equals_lower_ascii(text, f)) return false;
    return std::nullopt;
}

ConfigLoadResult load_config(const std::string& path, SettingsTarget& target) {
    const IniFile file = read_ini_file(path);
    if (file.result == IniRead::kMissing) return {ConfigLoad::kMissing, {}};
    const IniSection* general = file.result == IniRead::kMalformed ? nullptr : file.doc.find(kGeneralSection);
    if (!general) return {ConfigLoad::kUnusable, {}};

    const ConfigValues defaults;
    target.set_language(value_or(*general, "language", defaults.language));

    const auto apply_flag = [&](const OptionFlag& flag) {
        const std::string* v = general->find(flag.key);
        std::optional<bool> b = v ? parse_ini_bool(*v) : std::optional<bool>(defaults.*flag.value);
        if (b) target.set_flag(flag.key, *b);
        return b.has_value();
    };

    for (const OptionFlag& flag : kOptionFlags) {
        // The encoding comes before the last flag, as files written by earlier versions expect.
        if (&flag == &kOptionFlags.back())
            target.set_encoding(value_or(*general, "opt_encoding", defaults.opt_encoding));
        if (!apply_flag(flag)) return {ConfigLoad::kStoppedAtBadBoolean, std::string(flag.key)};
    }

    target.sync_copy_target();
    const std::string* sash = general->find("sash_y");
    const std::optional<int> y = sash ? parse_whole_number(*sash) : defaults.sash_y;
    if (y) target.move_sash(*y);
    // Added later, after everything earlier versions stored: a value that cannot be read
    // gives that field's default and stops nothing.
    ConfigValues::Walk walk;
    walk.max_depth = value_or(*general, "walk_max_depth", walk.max_depth);
    walk.follow_links = parse_ini_bool(value_or(*general, "walk_follow_links", "False")).value_or(false);
    walk.within_enabled = parse_ini_bool(value_or(*general, "walk_within_enabled", "False")).value_or(false);
    walk.within_count = value_or(*general, "walk_within_count", walk.within_count);
    walk.within_unit = value_or(*general, "walk_within_unit", walk.within_unit);
    walk.time_kind = value_or(*general, "walk_time", walk.time_kind);
    target.set_walk(walk);

    SearchLimits limits;
    const SearchLimits fallback;
    limits.archive_depth = number_or(*general, "archive_depth", 1, 64, fallback.archive_depth);
    limits.archive_max_bytes = number_or(*general, "archive_max_bytes", 1ull, ~0ull, fallback.archive_max_bytes);
    limits.archive_max_ratio = number_or(*general, "archive_max_ratio", 1ull, ~0ull, fallback.archive_max_ratio);
    const std::string code_page = value_or(*general, "auto_code_page", fallback.auto_code_page);
    limits.auto_code_page = code_page == "ISO-8859-1" ? code_page : fallback.auto_code_page;
    target.set_limits(limits);
    target.set_preview_context(number_or(*general, "preview_context", 0, 5, ConfigValues{}.preview_context));
    CacheSettings cache;
    cache.enabled = parse_ini_bool(value_or(*general, "cache_enabled", "False")).value_or(false);
    cache.limit = number_or(*general, "cache_limit", 1ull, ~0ull, cache.limit);
    target.set_cache(cache);
    return {ConfigLoad::kApplied, {}};
}

bool* option_flag(ConfigValues& values, std::string_view key) {
    for (const OptionFlag& flag : kOptionFlags)
        if (flag.key == key) return &(values.*flag.value);
    return nullptr;
}

IniDocument config_document(const ConfigValues& v) {
    // The written order, which differs from the load order; the flags' values come from
    // kOptionFlags.
    static constexpr std::string_view kWrittenOrder[] = {
        "copy_enabled",     "language",          "skip_hidden",       "sound_enabled", "search_archives",
        "search_documents", "opt_case",          "opt_not",           "opt_whole",     "opt_hex",
        "opt_all",          "opt_content_regex", "opt_encoding",      "regex_enabled", "sash_y",
        "archive_depth",    "archive_max_bytes", "archive_max_ratio", "auto_code_page"};
    ConfigValues values = v;  // option_flag hands out a writable pointer
    IniDocument doc;
    IniSection& s = doc.section(kGeneralSection);
    for (std::string_view key : kWrittenOrder) {
        if (const bool* flag = option_flag(values, key)) s.set(std::string(key), bool_text(*flag));
        else if (key == "language") s.set(std::string(key), v.language);
        else if (key == "opt_encoding") s.set(std::string(key), v.opt_encoding);
        else if (key == "archive_depth") s.set(std::string(key), std::to_string(v.limits.archive_depth));
        else if (key == "archive_max_bytes") s.set(std::string(key), std::to_string(v.limits.archive_max_bytes));
        else if (key == "archive_max_ratio") s.set(std::string(key), std::to_string(v.limits.archive_max_ratio));
        else if (key == "auto_code_page") s.set(std::string(key), v.limits.auto_code_page);
        else s.set(std::string(key), std::to_string(v.sash_y));
    }
    if (v.walk != ConfigValues::Walk{}) {
        s.set("walk_max_depth", v.walk.max_depth);
        s.set("walk_follow_links", bool_text(v.walk.follow_links));
        s.set("walk_within_enabled", bool_text(v.walk.within_enabled));
        s.set("walk_within_count", v.walk.within_count);
        s.set("walk_within_unit", v.walk.within_unit);
        s.set("walk_time", v.walk.time_kind);
    }
    if (v.preview_context != ConfigValues{}.preview_context)
        s.set("preview_context", std::to_string(v.preview_context));
    if (v.cache != CacheSettings{}) {
        s.set("cache_enabled", bool_text(v.cache.enabled));
        s.set("cache_limit", std::to_string(v.cache.limit));
    }
    return doc;
}

Status save_config(const std::string& path, const ConfigValues& values) {
    return write_ini_file(path, config_document(values));
}

}  // namespace qm::settings
