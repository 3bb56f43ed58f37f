/*
 * Turns one run's matches into a report against the previous run. begin() locks the saved search,
 * add() gathers files under a mutex, and finish() sorts them, reads the stored list, walks both
 * lists side by side and merges in a difference still waiting for delivery. keep() must come last,
 * once the caller knows whether the report was delivered, since that decides what the next run
 * inherits. The comparison relies on both lists being in path order. The list is stored as
 * checksummed JSON, and errors while decoding it end as a damaged result, not as an exception for
 * the caller.
 */
#include "engine/changes/saved_run.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/content/text_codecs.h"
#include "platform/file_copy.h"
#include "platform/file_stamp.h"

namespace qm::changes {

namespace {

using json = nlohmann::json;

// read_list refuses a list with another number, so this must change whenever the layout made by
// body_json does.
constexpr int kFormat = 1;

// Paths are bytes; JSON strings are UTF-8. A name that is not valid UTF-8 is kept as its bytes in
// hex, so that the list never mistakes two names for one.
json path_json(const std::string& path) {
    if (is_valid_utf8(path)) return path;
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : path) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // An object, where a plain path is a string, so path_text can tell the two apart: the lone
    // byte 0xE9 becomes {"hex": "e9"}. Dumping it as a string would throw, since the JSON library
    // refuses ill-formed UTF-8.
    return json{{"hex", hex}};
}

std::string path_text(const json& j) {
    if (j.is_string()) return j.get<std::string>();
    const std::string hex = j.at("hex").get<std::string>();
    if (hex.size() % 2) throw std::runtime_error("odd hex path");
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Detects accidental damage only. The result is stored in each list, so changing a constant here
// makes the existing lists read as damaged.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex64(std::uint64_t v) {
    // Sixteen digits and the terminating zero. The width is fixed, so 255 gives 00000000000000ff
    // and checksums can be compared as strings.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

ChangeKind kind_of(const std::string& word) {
    if (word == "new") return ChangeKind::New;
    if (word == "changed") return ChangeKind::Changed;
    if (word == "gone") return ChangeKind::Gone;
    throw std::runtime_error("unknown change \"" + word + "\"");
}

// Files and changes are written as arrays without names; list_of reads them back by position, so
// the order of the elements is part of the format.
json body_json(const StoredList& list) {
    json files = json::array();
    for (const RecordedFile& f : list.files)
        files.push_back(json::array({path_json(f.path), f.size, f.mtime, f.device, f.node, f.member}));
    json pending = json::array();
    for (const Change& c : list.pending.items) pending.push_back(json::array({change_word(c.kind), path_json(c.path)}));
    json body = {{"files", files}, {"pending", pending}};
    body["cut"] = list.cut ? path_json(*list.cut) : json();
    return body;
}

StoredList list_of(const json& body) {
    StoredList list;
    for (const json& f : body.at("files"))
        list.files.push_back({path_text(f.at(0)), f.at(1).get<std::int64_t>(), f.at(2).get<double>(),
                              f.at(3).get<std::uint64_t>(), f.at(4).get<std::uint64_t>(), f.at(5).get<bool>()});
    for (const json& c : body.at("pending")) list.pending.items.push_back({kind_of(c.at(0)), path_text(c.at(1))});
    // Not stored: whatever is pending in a stored list comes from an earlier run by definition.
    list.pending.carried = !list.pending.items.empty();
    if (!body.at("cut").is_null()) list.cut = path_text(body.at("cut"));
    // difference() walks the lists in step and would report false changes on unsorted input, so a
    // list out of order is refused even when its checksum matches.
    const auto by_path = [](const auto& a, const auto& b) { return a.path < b.path; };
    if (!std::is_sorted(list.files.begin(), list.files.end(), by_path) ||
        !std::is_sorted(list.pending.items.begin(), list.pending.items.end(), by_path))
        throw std::runtime_error("not in order");
    return list;
}

bool same_file(const RecordedFile& a, const RecordedFile& b) {
    if (a.size != b.size || a.mtime != b.mtime) return false;
    // Identity counts only when both sides have one. An archive member has 0, 0 and is judged by
    // size and time alone; otherwise a replaced file with equal size and time still differs by its
    // node.
    const bool known = (a.device || a.node) && (b.device || b.node);
    return !known || (a.device == b.device && a.node == b.node);
}

// Keeps the first `limit` paths; the list then says where it was cut.
void bound(StoredList& list, std::size_t limit) {
    if (list.files.size() > limit) {
        list.files.resize(limit);
        // With a limit of 0 there is no last path; the empty string then sorts before every real
        // path, so nothing is compared.
        list.cut = limit ? list.files.back().path : std::string();
    }
    if (list.pending.items.size() > limit) list.pending.items.resize(limit);
}

}  // namespace

// These words are also what the stored list holds, so they must stay in step with kind_of.
const char* change_word(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::New: return "new";
        case ChangeKind::Changed: return "changed";
        case ChangeKind::Gone: break;
    }
    return "gone";
}

std::size_t ChangeLists::count(ChangeKind kind) const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [kind](const Change& c) { return c.kind == kind; }));
}

std::vector<std::string> ChangeLists::paths(ChangeKind kind) const {
    std::vector<std::string> out;
    for (const Change& c : items)
        if (c.kind == kind) out.push_back(c.path);
    return out;
}

ChangeLists difference(const StoredList& before, const StoredList& after) {
    std::optional<std::string> cut = before.cut;
    // The smaller cut wins, because beyond it one list is silent about what exists. With cuts at
    // "m" and "f", a path "k" found only in the first list is not reported as gone.
    if (after.cut && (!cut || *after.cut < *cut)) cut = after.cut;
    const auto compared = [&cut](const std::string& path) { return !cut || path <= *cut; };
    ChangeLists out;
    auto a = before.files.begin(), b = after.files.begin();
    while (a != before.files.end() || b != after.files.end()) {
        if (b == after.files.end() || (a != before.files.end() && a->path < b->path)) {
            if (compared(a->path)) out.items.push_back({ChangeKind::Gone, a->path});
            ++a;
        } else if (a == before.files.end() || b->path < a->path) {
            if (compared(b->path)) out.items.push_back({ChangeKind::New, b->path});
            ++b;
        } else {
            // No check against the cut is needed: a path in both lists is within both cuts.
            if (!same_file(*a, *b)) out.items.push_back({ChangeKind::Changed, b->path});
            ++a, ++b;
        }
    }
    return out;
}

ChangeLists merge(const ChangeLists& earlier, const ChangeLists& later) {
    std::map<std::string, ChangeKind> kinds;
    for (const Change& c : earlier.items) kinds[c.path] = c.kind;
    for (const Change& c : later.items) {
        const auto it = kinds.find(c.path);
        if (it == kinds.end()) {
            kinds.emplace(c.path, c.kind);
            continue;
        }
        const ChangeKind first = it->second;
        // Traced for earlier {a new, b gone} and later {a gone, b new}: a is erased, b falls
        // through to the last branch and becomes changed.
        if (first == ChangeKind::New && c.kind == ChangeKind::Gone) kinds.erase(it);
        else if (first == ChangeKind::New) it->second = ChangeKind::New;
        else if (c.kind == ChangeKind::Gone) it->second = ChangeKind::Gone;
        else it->second = ChangeKind::Changed;
    }
    ChangeLists out;
    // Set even when the two differences cancel out and no items remain.
    out.carried = earlier.carried || !earlier.items.empty();
    // The map iterates in path order, which keeps the result sorted as list_of demands when it is
    // read back.
    for (const auto& [path, kind] : kinds) out.items.push_back({kind, path});
    return out;
}

ListReadResult read_list(const std::string& path) {
    ListReadResult out;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return out;
    std::stringstream text;
    text << in.rdbuf();
    // Set before parsing, so that the early returns and the catch below all leave the result
    // damaged; only a list decoded whole changes it to kOk.
    out.result = ListRead::kDamaged;
    try {
        const json doc = json::parse(text.str());
        if (doc.at("format").get<int>() != kFormat) {
            out.why = "written in a format this version does not read";
            return out;
        }
        const json& body = doc.at("body");
        // Dumping the parsed body again reproduces the text that was hashed, because the library
        // sorts object keys and writes doubles so that they read back exactly.
        if (hex64(fnv1a(body.dump())) != doc.at("checksum").get<std::string>()) {
            out.why = "its checksum does not match";
            return out;
        }
        out.list = list_of(body);
        out.result = ListRead::kOk;
    } catch (const std::exception& e) {
        out.why = e.what();
    }
    return out;
}

bool write_list(const std::string& path, const StoredList& list, std::string& why) {
    const json body = body_json(list);
    const json doc = {{"format", kFormat}, {"checksum", hex64(fnv1a(body.dump()))}, {"body", body}};
    const std::string temp = path + ".tmp";
    {
        // The enclosing block closes the file before the rename, which some platforms refuse for
        // an open file.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << doc.dump();
        out.flush();
        // Checked after the flush, so a full disk is noticed here, while the old list is still in
        // place.
        if (!out) {
            why = "cannot write " + temp;
            platform::remove_file(temp);
            return false;
        }
    }
    if (!platform::replace_file(temp, path)) {
        why = "cannot rename " + temp + " to " + path + ": " + platform::last_error_text();
        platform::remove_file(temp);
        return false;
    }
    return true;
}

std::string list_path_of(const std::string& saved_file) { return saved_file + ".results"; }
// A file of its own, since write_list replaces the list file and a lock held on that would stay
// with the replaced one.
std::string lock_path_of(const std::string& saved_file) { return saved_file + ".lock"; }

std::shared_ptr<SavedRun> SavedRun::begin(const std::string& saved_file, std::string& why, std::size_t limit) {
    auto lock = platform::FileLock::try_lock(lock_path_of(saved_file));
    if (!lock) {
        // Fetched first, before another call can overwrite the platform's last error.
        const std::string error = platform::last_error_text();
        why = "another run of this saved search is going on, or its lock file " + lock_path_of(saved_file) +
            " cannot be opened" + (error.empty() ? "" : " (" + error + ")");
        return nullptr;
    }
    return std::shared_ptr<SavedRun>(new SavedRun(list_path_of(saved_file), std::move(*lock), limit));
}

void SavedRun::add(const std::string& path, std::int64_t size, double mtime, bool member) {
    RecordedFile file{path, size, mtime, 0, 0, member};
    if (!member) {
        // The identity tells a file put in the place of another apart, whatever its size and time.
        if (const auto stamp = platform::file_stamp(path)) file.device = stamp->device, file.node = stamp->node;
    }
    std::lock_guard lock(mu_);
    found_.push_back(std::move(file));
}

void SavedRun::finish(bool complete) {
    if (!complete) {
        notes_.push_back("the run was stopped: nothing was compared and the last result list stays");
        return;
    }
    std::lock_guard lock(mu_);
    // Sorting and removing duplicates come before bound(), so the limit counts distinct paths.
    // With limit 2, matches c, a, b, a become a, b, c, then a, b with the cut at b.
    std::sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    found_.erase(
        std::unique(found_.begin(), found_.end(), [](const auto& a, const auto& b) { return a.path == b.path; }),
        found_.end());
    now_.files = std::move(found_);
    bound(now_, limit_);
    if (now_.cut)
        notes_.push_back("more than " + std::to_string(limit_) + " matches: files after " + *now_.cut +
                         " are not compared");
    ListReadResult stored = read_list(list_path_);
    if (stored.result == ListRead::kDamaged) {
        notes_.push_back("the stored result list " + list_path_ + " is damaged (" + stored.why +
                         "): every match is reported as new");
        stored.list = {};
    }
    // A missing list is empty too, so the first run reports every compared match as new, without a
    // note.
    changes_ = difference(stored.list, now_);
    report_ = merge(stored.list.pending, changes_);
    compared_ = true;
}

bool SavedRun::keep(bool delivered, std::string& why) {
    // After a stopped run this succeeds without writing, so the stored list and its pending
    // changes remain the basis for the next run.
    if (!compared_) return true;
    now_.pending = delivered ? ChangeLists{} : report_;
    // The files were already bounded in finish(), so this shortens only the pending changes and
    // leaves the cut alone.
    bound(now_, limit_);
    return write_list(list_path_, now_, why);
}

}  // namespace qm::changes
