/*
 * Converts a SavedSearch to JSON text and back, and keeps each text as one file in a folder.
 * Saving goes from the name check through the text builder to a temporary file that then takes the
 * final place; loading reads the whole file and hands it to the parser, and listing loads every
 * candidate to tell the readable from the unreadable. Writer and reader walk the same key tables,
 * so a row added there works in both directions. Deleting and renaming also look after the result
 * list and lock file that lie beside a search. The functions share only constants, so all state is
 * in the folder and the arguments.
 */
#include "settings/saved_searches.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/changes/saved_run.h"
#include "platform/file_copy.h"
#include "platform/file_stamp.h"
#include "request/option_text.h"
#include "settings/fs_path.h"
#include "settings/profiles.h"

namespace qm::settings {

namespace {

using json = nlohmann::json;
using S = request::FormState;

constexpr std::string_view kSuffix = ".json";
// Marks a text as a saved search: the reader refuses any object without this key before it looks
// at anything else.
constexpr const char* kFormatKey = "quillmere_saved_search";
constexpr int kFormat = 1;

// The form's values by their keys in the file. The password is none of them.
const std::pair<const char*, std::string S::*> kTexts[] = {
    {"path", &S::path},
    {"masks", &S::masks},
    {"content", &S::content},
    {"copy_target", &S::copy_target},
    {"encoding", &S::encoding},
    {"date_from", &S::date_from},
    {"date_to", &S::date_to},
    {"size_operator", &S::size_op},
    {"size", &S::size_text},
    {"size_unit", &S::size_unit},
    {"max_depth", &S::max_depth},
    {"within_count", &S::within_count},
    {"within_unit", &S::within_unit},
    {"time", &S::time_kind},
    {"smtp_host", &S::smtp},
    {"smtp_port", &S::port},
    {"smtp_user", &S::user},
    {"mail_to", &S::to},
    {"smtp_security", &S::security},
    {"webhook_url", &S::webhook_url},
    {"cache_dir", &S::cache_dir},
    {"archive_depth", &S::archive_depth},
};
const std::pair<const char*, std::optional<std::string> S::*> kOptionalTexts[] = {
    {"excludes", &S::excludes},  // null: no exclusion list at all
    {"exclude_dirs", &S::exclude_dirs},
};
// The tables are split by the C++ type of the field, because that type decides which JSON value
// take() accepts.
const std::pair<const char*, bool S::*> kFlags[] = {
    {"regex", &S::v_regex},
    {"case", &S::v_case},
    {"not", &S::v_not},
    {"whole", &S::v_whole},
    {"hex", &S::v_hex},
    {"all", &S::v_all},
    {"content_regex", &S::v_content_regex},
    {"copy", &S::v_copy},
    {"skip_hidden", &S::v_skip_hidden},
    {"archives", &S::v_archives},
    {"documents", &S::v_documents},
    {"date", &S::v_date},
    {"size_enabled", &S::v_size},
    {"attributes", &S::v_attr},
    {"attr_read_only", &S::v_ro},
    {"attr_hidden", &S::v_h},
    {"attr_system", &S::v_s},
    {"attr_archive", &S::v_a},
    {"follow_links", &S::v_follow_links},
    {"within", &S::v_within},
    {"sound", &S::v_sound},
    {"email", &S::v_em},
    {"webhook", &S::v_wb},
    {"cache", &S::v_cache},
};
const std::pair<const char*, unsigned long long S::*> kNumbers[] = {
    {"cache_limit", &S::cache_limit},
    {"archive_max_bytes", &S::archive_max_bytes},
    {"archive_max_ratio", &S::archive_max_ratio},
};
// These two request keys belong to fields whose types fit none of the tables, so they are written,
// read and recognised one by one.
constexpr const char* kRootsKey = "roots";
constexpr const char* kCodePageKey = "auto_code_page";
constexpr const char* kRequestKey = "request";
constexpr const char* kPasswordFileKey = "smtp_password_file";
constexpr const char* kWatchKey = "keep_watch";

// Tells the reader which keys of "request" have a field, so that the rest go to `unknown_request`.
// Table rows are covered by themselves; a key handled outside the tables must be added here by
// hand, or its old text is also kept as unknown.
bool known_request_key(const std::string& key) {
    const auto named = [&key](const auto& table) {
        return std::any_of(std::begin(table), std::end(table), [&key](const auto& row) { return key == row.first; });
    };
    return named(kTexts) || named(kOptionalTexts) || named(kFlags) || named(kNumbers) || key == kRootsKey ||
        key == kCodePageKey;
}

// The value of `key`, when the object has it; a value of another type names the key.
template <typename T>
bool take(const json& object, const char* key, T& into, std::string& why) {
    const auto it = object.find(key);
    // A missing key counts as success and leaves `into` untouched, so the default the caller put
    // there stands.
    if (it == object.end()) return true;
    try {
        // get() throws when the JSON type cannot become a T, for example an object where a string
        // is wanted; the catch turns that into a message naming the key.
        into = it->get<T>();
        return true;
    } catch (const json::exception&) {
        why = std::string("the value of \"") + key + "\" is not of its kind";
        return false;
    }
}

// Writes the text beside the target and then swaps it in, so a write that fails halfway leaves an
// existing file at `path` as it was.
Status write_through_temporary(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(utf8_path(temp), std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered text may reach the disk only here, so the stream is tested after the flush; the
        // one test also covers a failed open and a failed write.
        out.flush();
        if (!out) {
            platform::remove_file(temp);
            return Status::failure("Cannot write \"" + temp + "\"");
        }
    }
    // The inner block has ended, so the stream is closed by now; Windows does not normally let a
    // file be renamed while it is open for writing.
    if (!platform::replace_file(temp, path)) {
        // The error text is fetched before the temporary file is removed, since that second file
        // operation could change the last error.
        const std::string error = platform::last_error_text();
        platform::remove_file(temp);
        return Status::failure("Cannot write \"" + path + "\": " + error);
    }
    return Status::success();
}

// Applies the profiles' rules and rewords their message for this use. Each "profile" (7
// characters) becomes "saved search" (12), and the search goes on 12 further, just behind the
// inserted words.
Status check_name(std::string_view name) {
    Status named = check_profile_name(name);
    if (named.ok()) return named;
    std::string text = named.message();
    for (std::size_t at = text.find("profile"); at != std::string::npos; at = text.find("profile", at + 12))
        text.replace(at, 7, "saved search");
    return Status::failure(text);
}

bool exists(const std::string& path) {
    std::error_code ec;
    // The overload with an error code does not throw for a file system error; such an error reads
    // as "not there".
    return std::filesystem::exists(utf8_path(path), ec);
}

}  // namespace

Status save_saved_search_name_check(std::string_view name) { return check_name(name); }

std::string saved_dir(const std::string& settings_folder) {
    return utf8_text(utf8_path(settings_folder) / utf8_path("saved"));
}

// The suffix is added to the text of the name before it becomes a path, so a dot within the name
// stays: "a.b" gives "a.b.json".
std::string saved_file(const std::string& dir, std::string_view name) {
    return utf8_text(utf8_path(dir) / utf8_path(std::string(name) + std::string(kSuffix)));
}

// Builds the text from the form's fields. The password has no row in the tables and so cannot
// appear in it. Objects of this JSON type keep their keys sorted, so the file's order is
// alphabetical and not that of the tables.
std::string saved_search_text(const SavedSearch& search) {
    const S& f = search.form;
    json request = json::object();
    // Unknown keys go in first, so a known key of the same name overwrites them. Each text must be
    // valid JSON, as parse_saved_search leaves it; json::parse throws otherwise.
    for (const auto& [key, text] : search.unknown_request) request[key] = json::parse(text);
    for (const auto& [key, field] : kTexts) request[key] = f.*field;
    // An absent value is written as null and not left out, because a missing key would read back
    // as the fresh form's default instead of "no list".
    for (const auto& [key, field] : kOptionalTexts) request[key] = f.*field ? json(*(f.*field)) : json();
    for (const auto& [key, field] : kFlags) request[key] = f.*field;
    for (const auto& [key, field] : kNumbers) request[key] = f.*field;
    request[kRootsKey] = f.roots;
    request[kCodePageKey] = std::string(encoding_word(f.auto_code_page));
    json doc = json::object();
    for (const auto& [key, text] : search.unknown) doc[key] = json::parse(text);
    doc[kFormatKey] = kFormat;
    doc[kRequestKey] = request;
    if (!search.password_file.empty()) doc[kPasswordFileKey] = search.password_file;
    // Written only when some watch is set; without the key the reader gives 0 and false, which is
    // the same state.
    if (search.every_minutes > 0 || search.on_change)
        doc[kWatchKey] = {{"every_minutes", search.every_minutes}, {"on_change", search.on_change}};
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Starts from a fresh SavedSearch and overwrites only what the text holds. The first fault ends
// the reading, and `out` may then be partly filled, so it is to be used only after success.
Status parse_saved_search(const std::string& text, SavedSearch& out) {
    out = {};
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        return Status::failure(std::string("not JSON: ") + e.what());
    }
    std::string why;
    int format = 0;
    if (!doc.is_object() || !doc.contains(kFormatKey)) return Status::failure("not a saved search");
    if (!take(doc, kFormatKey, format, why)) return Status::failure(why);
    // A file without "request" is read as one with an empty request, so each form value keeps its
    // default.
    const json request = doc.value(kRequestKey, json::object());
    if (!request.is_object()) return Status::failure(std::string("\"") + kRequestKey + "\" is not an object");
    S& f = out.form;
    for (const auto& [key, field] : kTexts)
        if (!take(request, key, f.*field, why)) return Status::failure(why);
    // Three cases: a missing key keeps the default, null clears the value, and a string replaces
    // it. The optional is first set to an empty string so that take() has a string to fill.
    for (const auto& [key, field] : kOptionalTexts) {
        const auto it = request.find(key);
        if (it == request.end()) continue;
        if (it->is_null()) (f.*field).reset();
        else if (!take(request, key, *(f.*field = std::string()), why)) return Status::failure(why);
    }
    for (const auto& [key, field] : kFlags)
        if (!take(request, key, f.*field, why)) return Status::failure(why);
    for (const auto& [key, field] : kNumbers)
        if (!take(request, key, f.*field, why)) return Status::failure(why);
    if (!take(request, kRootsKey, f.roots, why)) return Status::failure(why);
    // Starts with the word of the current default, so a missing key leads back to the default.
    std::string code_page(encoding_word(f.auto_code_page));
    if (!take(request, kCodePageKey, code_page, why)) return Status::failure(why);
    // Only the two code pages the settings file knows; any other word keeps the default.
    if (const auto page = request::parse_encoding(code_page); page == Encoding::Latin1 || page == Encoding::Cp1250)
        f.auto_code_page = *page;
    if (!take(doc, kPasswordFileKey, out.password_file, why)) return Status::failure(why);
    if (const auto watch = doc.find(kWatchKey); watch != doc.end()) {
        if (!watch->is_object()) return Status::failure(std::string("\"") + kWatchKey + "\" is not an object");
        if (!take(*watch, "every_minutes", out.every_minutes, why) || !take(*watch, "on_change", out.on_change, why))
            return Status::failure(why);
        // A negative interval becomes 0, which means no timed runs: -5 gives 0, while 15 stays 15.
        out.every_minutes = std::max(0, out.every_minutes);
    }
    // Whatever has no field is kept as compact JSON text, which saved_search_text parses and puts
    // back on the next save.
    for (const auto& [key, value] : request.items())
        if (!known_request_key(key)) out.unknown_request[key] = value.dump();
    for (const auto& [key, value] : doc.items())
        if (key != kFormatKey && key != kRequestKey && key != kPasswordFileKey && key != kWatchKey)
            out.unknown[key] = value.dump();
    f.pass.clear();
    return Status::success();
}

Status load_saved_search(const std::string& dir, std::string_view name, SavedSearch& out) {
    const std::string path = saved_file(dir, name);
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in.is_open()) return Status::failure("Cannot read the saved search \"" + path + "\": no such file");
    std::stringstream text;
    text << in.rdbuf();
    // The parser knows only the text, so the path is added to its reason here.
    if (Status read = parse_saved_search(text.str(), out); !read.ok())
        return Status::failure("Cannot read the saved search \"" + path + "\": " + read.message());
    return Status::success();
}

// The name is checked before anything is created, so a refused name leaves no folder behind.
Status save_saved_search(const std::string& dir, std::string_view name, const SavedSearch& search) {
    if (Status named = check_name(name); !named.ok()) return named;
    std::error_code ec;
    std::filesystem::create_directories(utf8_path(dir), ec);
    // The error code is tested and not the return value, because create_directories also returns
    // false when the folder already exists.
    if (ec) return Status::failure("Cannot create the folder \"" + dir + "\": " + ec.message());
    SavedSearch kept = search;
    kept.form.pass.clear();
    return write_through_temporary(saved_file(dir, name), saved_search_text(kept));
}

// The search itself goes first: if that fails, its result list and lock stay with it. Once it is
// gone, a failure to remove either companion is not reported.
Status delete_saved_search(const std::string& dir, std::string_view name) {
    if (Status named = check_name(name); !named.ok()) return named;
    const std::string path = saved_file(dir, name);
    if (!platform::remove_file(path))
        return Status::failure("Cannot delete \"" + path + "\": " + platform::last_error_text());
    for (const std::string& beside : {changes::list_path_of(path), changes::lock_path_of(path)})
        if (exists(beside)) platform::remove_file(beside);
    return Status::success();
}

// The search file moves first, since that step finds out whether `to` is free; a refused rename
// therefore leaves the result list and lock untouched.
Status rename_saved_search(const std::string& dir, std::string_view from, std::string_view to) {
    if (Status named = check_name(to); !named.ok()) return named;
    if (from == to) return Status::success();
    const std::string source = saved_file(dir, from), target = saved_file(dir, to);
    switch (platform::rename_no_replace(source, target)) {
        case platform::RenameResult::Done: break;
        case platform::RenameResult::Exists:
            return Status::failure("A saved search named \"" + std::string(to) + "\" already exists.");
        case platform::RenameResult::Failed:
            return Status::failure("Cannot rename \"" + source + "\": " + platform::last_error_text());
    }
    // The result list goes with it, so that the next run still compares; the lock is made anew.
    if (exists(changes::list_path_of(source)) &&
        !platform::replace_file(changes::list_path_of(source), changes::list_path_of(target)))
        return Status::failure("Cannot rename \"" + changes::list_path_of(source) +
                               "\": " + platform::last_error_text());
    if (exists(changes::lock_path_of(source))) platform::remove_file(changes::lock_path_of(source));
    return Status::success();
}

SavedListing list_saved_searches(const std::string& dir) {
    SavedListing out;
    std::error_code ec;
    // A folder that is missing or cannot be opened sets `ec`, so the loop is not entered and the
    // listing is empty. An error while stepping on ends the loop and keeps what was found so far.
    std::filesystem::directory_iterator it(utf8_path(dir), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string file = utf8_text(it->path().filename());
        // The suffix is compared with its case, and a leftover "x.json.tmp" is passed over because
        // it ends in ".tmp".
        if (!file.ends_with(kSuffix)) continue;
        file.resize(file.size() - kSuffix.size());
        SavedSearch search;
        if (Status read = load_saved_search(dir, file, search); read.ok()) out.names.push_back(file);
        else out.unreadable.push_back(read.message());
    }
    std::sort(out.names.begin(), out.names.end());
    std::sort(out.unreadable.begin(), out.unreadable.end());
    return out;
}

std::string schedule_commands(std::string_view name, int minutes, bool windows) {
    // Both forms count minutes within the hour.
    const std::string every = std::to_string(std::clamp(minutes, 1, 59));
    // The name stands inside the quoted /TR argument, so its own quotes are written as \" to reach
    // the task's command line.
    if (windows) {
        // A saved search's name holds no '"' (the names' rules), so it is quoted as it is.
        const std::string quoted = "\\\"" + std::string(name) + "\\\"";
        return "rem Windows Task Scheduler:\r\nschtasks /Create /SC MINUTE /MO " + every + " /TN \"Quillmere " +
            std::string(name) + "\" /TR \"quillmere-cli.exe --saved " + quoted + " --changes-only\"\r\n";
    }
    std::string quoted = "'";
    // A single-quoted shell word cannot hold a single quote, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // cron reads a '%' as the end of the command.
    std::string cron_quoted;
    // Only the cron line gets this escape: '5%' becomes '5\%' there. A shell reading the systemd
    // line would keep the backslash inside single quotes and pass it on as part of the name.
    for (char c : quoted) cron_quoted += c == '%' ? std::string("\\%") : std::string(1, c);
    const std::string command = "quillmere-cli --saved ";
    return "# cron (crontab -e):\n*/" + every + " * * * * " + command + cron_quoted +
        " --changes-only\n# systemd user timer:\nsystemd-run --user --on-calendar='*:0/" + every + "' " + command +
        quoted + " --changes-only\n";
}

}  // namespace qm::settings
