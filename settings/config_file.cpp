#include "settings/config_file.h"

#include <charconv>

#include "engine/content/utf8_text.h"

namespace qm::settings {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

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

std::string value_or(const IniSection& s, std::string_view key, std::string_view fallback) {
    const std::string* v = s.find(key);
    return v ? *v : std::string(fallback);
}

const char* bool_text(bool b) { return b ? "True" : "False"; }

}  // namespace

std::optional<bool> parse_ini_bool(std::string_view text) {
    text = trim_white_space(text);
    for (std::string_view t : {"1", "yes", "true", "on"})
        if (equals_ignoring_case(text, t)) return true;
    for (std::string_view f : {"0", "no", "false", "off"})
        if (equals_ignoring_case(text, f)) return false;
    return std::nullopt;
}

ConfigLoadResult load_config(const std::string& path, SettingsTarget& target) {
    const IniFile file = read_ini_file(path);
    if (file.result == IniRead::kMissing) return {ConfigLoad::kMissing, {}};
    const IniSection* general =
        file.result == IniRead::kMalformed ? nullptr : file.doc.find(kGeneralSection);
    if (!general) return {ConfigLoad::kUnusable, {}};

    const ConfigValues defaults;
    target.set_language(value_or(*general, "language", defaults.language));

    // A default for each boolean key, looked up by name so the load order can differ from
    // the written order.
    const auto default_flag = [&](std::string_view key) {
        return key == "sound_enabled" ? defaults.sound_enabled : false;
    };
    const auto apply_flag = [&](std::string_view key) {
        const std::string* v = general->find(key);
        std::optional<bool> b = v ? parse_ini_bool(*v) : std::optional<bool>(default_flag(key));
        if (b) target.set_flag(key, *b);
        return b.has_value();
    };

    for (std::string_view key : kBooleanKeysInLoadOrder) {
        if (key == "regex_enabled") break;
        if (!apply_flag(key)) return {ConfigLoad::kStoppedAtBadBoolean, std::string(key)};
    }
    target.set_encoding(value_or(*general, "opt_encoding", defaults.opt_encoding));
    if (!apply_flag("regex_enabled")) return {ConfigLoad::kStoppedAtBadBoolean, "regex_enabled"};

    target.sync_copy_target();
    const std::string* sash = general->find("sash_y");
    const std::optional<int> y = sash ? parse_whole_number(*sash) : defaults.sash_y;
    if (y) target.move_sash(*y);
    return {ConfigLoad::kApplied, {}};
}

IniDocument config_document(const ConfigValues& v) {
    IniDocument doc;
    IniSection& s = doc.section(kGeneralSection);
    s.set("copy_enabled", bool_text(v.copy_enabled));
    s.set("language", v.language);
    s.set("skip_hidden", bool_text(v.skip_hidden));
    s.set("sound_enabled", bool_text(v.sound_enabled));
    s.set("search_archives", bool_text(v.search_archives));
    s.set("opt_case", bool_text(v.opt_case));
    s.set("opt_not", bool_text(v.opt_not));
    s.set("opt_whole", bool_text(v.opt_whole));
    s.set("opt_hex", bool_text(v.opt_hex));
    s.set("opt_all", bool_text(v.opt_all));
    s.set("opt_encoding", v.opt_encoding);
    s.set("regex_enabled", bool_text(v.regex_enabled));
    s.set("sash_y", std::to_string(v.sash_y));
    return doc;
}

Status save_config(const std::string& path, const ConfigValues& values) {
    return write_ini_file(path, config_document(values));
}

}  // namespace qm::settings
