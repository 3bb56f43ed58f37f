/*
 * Formats search results and saved-search changes as JSON lines or plain text. Both entry points
 * append to the caller's string without clearing it, so one buffer can gather many messages; in
 * the text forms the finish summary goes to the error stream instead, which keeps it out of the
 * list of paths. JSON output goes through print_json whatever the hit form, and a found file with
 * counted hits goes through print_hits when a hit form is set.
 */
#include "cli/cli_output.h"

#include <nlohmann/json.hpp>

namespace qm::cli {

namespace {

// Indent -1 keeps each object on one line. The replace handler swaps bytes that are not valid
// UTF-8, as a file name may hold, for U+FFFD; the default handler would throw.
void dump(const nlohmann::ordered_json& j, std::string& out) {
    out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out += '\n';
}

void print_json(const ResultMessage& msg, std::string& out) {
    nlohmann::ordered_json j;
    switch (msg.kind) {
        case ResultMessage::Kind::Found:
            j = {{"kind", "found"}, {"path", msg.text}, {"mtime", msg.value}};
            if (msg.hits) {
                // Hit lines are written at once, while j waits for the dump at the end, so a
                // file's "hit" objects come before its "found" object with the totals.
                for (const HitLine& line : msg.hits->lines)
                    dump({{"kind", "hit"},
                          {"path", msg.text},
                          {"line", line.line},
                          {"column", line.column},
                          {"text", line.text}},
                         out);
                j["hits"] = msg.hits->hits;
                j["matching_lines"] = msg.hits->matching_lines;
            }
            break;
        case ResultMessage::Kind::Stats: j = {{"kind", "stats"}, {"text", msg.text}}; break;
        case ResultMessage::Kind::Progress:
            j = {{"kind", "progress"}, {"name", msg.text}, {"percent", msg.value}};
            break;
        case ResultMessage::Kind::Finish: j = {{"kind", "finish"}, {"summary", msg.text}}; break;
        case ResultMessage::Kind::Skipped:
            j = {{"kind", "skipped"}, {"path", msg.text}, {"reason", skip_text(msg.reason)}};
            break;
    }
    dump(j, out);
}

// Needs msg.hits set, which print_message checks. With 3 hits on 2 lines, kCount gives "PATH:2"
// and kCountMatches "PATH:3"; kLines with no listed lines gives the path alone.
void print_hits(const ResultMessage& msg, HitForm hits, std::string& out) {
    if (hits == HitForm::kLines && !msg.hits->lines.empty()) {
        for (const HitLine& line : msg.hits->lines) {
            out += msg.text;
            out += ':';
            out += std::to_string(line.line);
            out += ':';
            out += line.text;
            out += '\n';
        }
        return;
    }
    out += msg.text;
    if (hits != HitForm::kLines) {
        out += ':';
        out += std::to_string(hits == HitForm::kCount ? msg.hits->matching_lines : msg.hits->hits);
    }
    out += '\n';
}

}  // namespace

void print_message(const ResultMessage& msg, OutputForm form, std::string& out, std::ostream& err, HitForm hits) {
    if (form == OutputForm::kJson) {
        print_json(msg, out);
        return;
    }
    if (msg.kind == ResultMessage::Kind::Found && msg.hits && hits != HitForm::kNone) {
        print_hits(msg, hits, out);
    } else if (msg.kind == ResultMessage::Kind::Found) {
        out += msg.text;
        // Both arms are single characters, so the NUL is really appended; a "\0" literal would add
        // nothing.
        out += form == OutputForm::kNulSeparated ? '\0' : '\n';
    } else if (msg.kind == ResultMessage::Kind::Finish) err << msg.text << '\n';
}

void print_change(const changes::Change& change, OutputForm form, std::string& out) {
    if (form == OutputForm::kJson) {
        const nlohmann::ordered_json j = {
            {"kind", "change"}, {"change", changes::change_word(change.kind)}, {"path", change.path}};
        out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        out += '\n';
        return;
    }
    out += change.kind == changes::ChangeKind::New ? "+ " : change.kind == changes::ChangeKind::Changed ? "~ " : "- ";
    out += change.path;
    out += form == OutputForm::kNulSeparated ? '\0' : '\n';
}

}  // namespace qm::cli
