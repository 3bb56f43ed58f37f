/*
 * Maps the "General" section of a settings file to typed values and back. Loading reads the file
 * once, then hands the values to a SettingsTarget step by step: language, check boxes and encoding
 * first, the later additions after them. Once the section is found, only a check box's malformed
 * boolean ends the load; the values after the check boxes fall back to defaults or leave the
 * divider alone, and refused numbers are also collected as problems. Saving builds a whole
 * IniDocument from a ConfigValues and passes it to write_ini_file. Values left out because they
 * equal their defaults are filled in again by the loader, so both directions must agree on those
 * defaults.
 */
#include "settings/config_file.h"

#include <charconv>

#include "engine/content/utf8_text.h"
#include "text/ascii_case.h"

namespace qm::settings {
namespace {

using request::FormField;

// A whole decimal number with an optional sign; nullopt otherwise or when out of range.
std::optional<int> parse_whole_number(std::string_view text) {
    text = trim_white_space(text);
    // std::from_chars accepts a leading minus but no plus, so the plus is dropped first: "+600"
    // gives 600, while "600px" stops at the "p" and gives nullopt.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The stored whole number in [low, high] of the option table's row for `field`, read under its
// settings key; `fallback` for a missing key, and for any other text with the row's `stored`
// problem added to `problems`.
template <typename T>
T number_or(const IniSection& s, FormField field, T low, T high, T fallback,
            std::vector<request::FormProblem>& problems) {
    const request::OptionRow& row = request::option_row(field);
    const std::string* v = s.find(row.settings_key);
    if (!v) return fallback;
    std::string_view text = trim_white_space(*v);
    T value{};
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text and both bounds are inclusive. With 1 to 64 for the
    // archive depth, "64" is kept, while "65", "8x" and an empty value each give the fallback and
    // a problem.
    if (err != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        problems.push_back(
            {field, row.stored.severity, std::string(row.stored.key), *v, {std::string(row.settings_key), *v}});
        return fallback;
    }
    return value;
}

// The fallback serves a missing key only; a key stored with an empty value returns that empty
// text.
std::string value_or(const IniSection& s, std::string_view key, std::string_view fallback) {
    const std::string* v = s.find(key);
    return v ? *v : std::string(fallback);
}

// parse_ini_bool ignores letter case, so both words read back as the boolean they were written
// from.
const char* bool_text(bool b) { return b ? "True" : "False"; }

// The settings key of an option with a row in the option table.
std::string key(FormField field) { return std::string(request::option_row(field).settings_key); }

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
    // An unreadable file ends here too: read_ini_file leaves its document empty, so the section is
    // not found.
    const IniSection* general = file.result == IniRead::kMalformed ? nullptr : file.doc.find(kGeneralSection);
    if (!general) return {ConfigLoad::kUnusable, {}};

    const ConfigValues defaults;
    target.set_language(value_or(*general, kLanguageKey, defaults.language));

    const request::FormState fresh;
    const auto order = request::option_flags_by_load_step();
    for (const request::OptionFlag* flag : order) {
        // The encoding comes before the last flag, as files written by earlier versions expect.
        if (flag == order.back())
            target.set_encoding(value_or(*general, key(FormField::Encoding), defaults.opt_encoding));
        const std::string* v = general->find(flag->key);
        // A missing key takes the fresh window's value; a key that is present but holds no boolean
        // leaves `b` empty and ends the load.
        const std::optional<bool> b = v ? parse_ini_bool(*v) : std::optional<bool>(fresh.*flag->form);
        // Nothing is rolled back: the language and the earlier flags stay set, and so does the
        // encoding when the last flag is the bad one. The steps below are skipped.
        if (!b) return {ConfigLoad::kStoppedAtBadBoolean, std::string(flag->key)};
        target.set_flag(flag->key, *b);
    }

    // Has to follow the flag loop, because the copy box's state depends on the copying tick set
    // there.
    target.sync_copy_target();
    const std::string* sash = general->find(kSashKey);
    // No key moves the divider to the default 600; unreadable text gives nullopt and leaves it
    // where it is.
    const std::optional<int> y = sash ? parse_whole_number(*sash) : defaults.sash_y;
    if (y) target.move_sash(*y);
    // Added later, after everything earlier versions stored: a value that cannot be read
    // gives that field's default and stops nothing.
    ConfigValues::Walk walk;
    walk.max_depth = value_or(*general, key(FormField::MaxDepth), walk.max_depth);
    // The inner fallback covers a missing key, the outer one text that is no boolean; both end in
    // false and neither adds a problem.
    walk.follow_links = parse_ini_bool(value_or(*general, key(FormField::FollowLinks), "False")).value_or(false);
    walk.within_enabled = parse_ini_bool(value_or(*general, request::kWithinEnabledKey, "False")).value_or(false);
    walk.within_count = value_or(*general, key(FormField::Within), walk.within_count);
    walk.within_unit = value_or(*general, request::kWithinUnitKey, walk.within_unit);
    walk.time_kind = value_or(*general, key(FormField::TimeKind), walk.time_kind);
    target.set_walk(walk);

    std::vector<request::FormProblem> problems;
    SearchLimits limits;
    const SearchLimits fallback;
    limits.archive_depth = number_or(*general, FormField::ArchiveDepth, 1, 64, fallback.archive_depth, problems);
    // T is deduced from both bounds and the fallback together, so the ull suffixes are needed to
    // match the field's type. ~0ull is that type's largest value; a number beyond it fails in
    // from_chars as out of range.
    limits.archive_max_bytes =
        number_or(*general, FormField::ArchiveMaxBytes, 1ull, ~0ull, fallback.archive_max_bytes, problems);
    limits.archive_max_ratio =
        number_or(*general, FormField::ArchiveMaxRatio, 1ull, ~0ull, fallback.archive_max_ratio, problems);
    // Only the two code pages Auto can fall back to; any other word gives the default.
    const std::optional<Encoding> code_page = encoding_of_word(value_or(*general, key(FormField::AutoCodePage), ""));
    limits.auto_code_page = code_page == Encoding::Latin1 ? Encoding::Latin1 : fallback.auto_code_page;
    target.set_limits(limits);
    // A stored "5" is kept; "6" gives the default 2 and a problem.
    target.set_preview_context(
        number_or(*general, FormField::PreviewContext, 0, 5, ConfigValues{}.preview_context, problems));
    CacheSettings cache;
    cache.enabled = parse_ini_bool(value_or(*general, key(FormField::Cache), "False")).value_or(false);
    cache.limit = number_or(*general, FormField::CacheLimit, 1ull, ~0ull, cache.limit, problems);
    target.set_cache(cache);
    target.set_editor_command(value_or(*general, kEditorKey, ""));
    // A missing key becomes a text parse_ini_bool refuses, so missing and unreadable alike end in
    // the fresh window's value.
    target.set_hit_options(parse_ini_bool(value_or(*general, key(FormField::Query), "")).value_or(fresh.v_query),
                           parse_ini_bool(value_or(*general, key(FormField::Hits), "")).value_or(fresh.v_hits));
    target.set_look(
        {value_or(*general, kGeometryKey, ""), value_or(*general, kColumnsKey, ""), value_or(*general, kThemeKey, "")});
    return {ConfigLoad::kApplied, {}, std::move(problems)};
}

// Entry i belongs to kOptionFlags[i], whose `form` is a pointer to the matching FormState member.
// option_flag and config_document rely on the same index, so an array of flags is only meaningful
// with the table's order.
std::array<bool, request::kOptionFlags.size()> default_flags() {
    const request::FormState fresh;
    std::array<bool, request::kOptionFlags.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = fresh.*request::kOptionFlags[i].form;
    return out;
}

// The pointer leads into `values` and must not outlive it. Keys are compared exactly, letter case
// included, unlike in IniSection::find.
bool* option_flag(ConfigValues& values, std::string_view key) {
    for (std::size_t i = 0; i < request::kOptionFlags.size(); ++i)
        if (request::kOptionFlags[i].key == key) return &values.flags[i];
    return nullptr;
}

// IniSection::set appends a new key at the end, so the order of the calls is the order of the keys
// in the file.
IniDocument config_document(const ConfigValues& v) {
    IniDocument doc;
    IniSection& s = doc.section(kGeneralSection);
    // The language after the first flag and the encoding before the last, where earlier
    // versions wrote them.
    for (std::size_t i = 0; i < request::kOptionFlags.size(); ++i) {
        // With four flags the order would be flag 0, language, flag 1, flag 2, encoding, flag 3.
        // This is the table's order, not the load steps' order; loading finds keys by name, so the
        // two may differ.
        if (i + 1 == request::kOptionFlags.size()) s.set(key(FormField::Encoding), v.opt_encoding);
        s.set(std::string(request::kOptionFlags[i].key), bool_text(v.flags[i]));
        if (i == 0) s.set(std::string(kLanguageKey), v.language);
    }
    s.set(std::string(kSashKey), std::to_string(v.sash_y));
    s.set(key(FormField::ArchiveDepth), std::to_string(v.limits.archive_depth));
    s.set(key(FormField::ArchiveMaxBytes), std::to_string(v.limits.archive_max_bytes));
    s.set(key(FormField::ArchiveMaxRatio), std::to_string(v.limits.archive_max_ratio));
    s.set(key(FormField::AutoCodePage), std::string(encoding_word(v.limits.auto_code_page)));
    // One changed field writes all six keys: ticking only follow_links also stores the empty
    // max_depth and the unit "d".
    if (v.walk != ConfigValues::Walk{}) {
        s.set(key(FormField::MaxDepth), v.walk.max_depth);
        s.set(key(FormField::FollowLinks), bool_text(v.walk.follow_links));
        s.set(std::string(request::kWithinEnabledKey), bool_text(v.walk.within_enabled));
        s.set(key(FormField::Within), v.walk.within_count);
        s.set(std::string(request::kWithinUnitKey), v.walk.within_unit);
        s.set(key(FormField::TimeKind), v.walk.time_kind);
    }
    // Leaving a default out works only while load_config falls back to the same one: 2 is not
    // written and loads as 2, 3 is written. Changing a default also changes what existing files
    // without the key mean.
    if (v.preview_context != ConfigValues{}.preview_context)
        s.set(key(FormField::PreviewContext), std::to_string(v.preview_context));
    if (v.cache != CacheSettings{}) {
        s.set(key(FormField::Cache), bool_text(v.cache.enabled));
        s.set(key(FormField::CacheLimit), std::to_string(v.cache.limit));
    }
    if (!v.editor_command.empty()) s.set(std::string(kEditorKey), v.editor_command);
    if (v.query != ConfigValues{}.query) s.set(key(FormField::Query), bool_text(v.query));
    if (v.count_hits != ConfigValues{}.count_hits) s.set(key(FormField::Hits), bool_text(v.count_hits));
    // Each text is decided on its own, so a known theme is stored even when the geometry is
    // unknown.
    for (const auto& [name, text] : {std::pair{kGeometryKey, &v.look.geometry}, std::pair{kColumnsKey, &v.look.columns},
                                     std::pair{kThemeKey, &v.look.theme}})
        if (!text->empty()) s.set(std::string(name), *text);
    return doc;
}

// The file is replaced by the new document, so keys config_document does not set are not carried
// over.
Status save_config(const std::string& path, const ConfigValues& values) {
    return write_ini_file(path, config_document(values));
}

}  // namespace qm::settings
