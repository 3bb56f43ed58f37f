/*
 * Picks the form in which a found item's content is handed back: extracted text, the file on disk,
 * or an open member stream. A name that reads as a document is tried as text first, and without
 * text the raw bytes serve instead. Members take a detour, since the document readers work on a
 * path: their data is copied to a named scratch file. The result starts as kFailed, so an early
 * return only has to leave an error.
 */
#include "engine/shown_content.h"

#include <optional>

#include "engine/archive/archive_limits.h"
#include "engine/archive/found_member.h"
#include "engine/document/document_text.h"
#include "engine/pipeline/content_test.h"
#include "platform/file_copy.h"
#include "platform/scratch_file.h"
#include "text/path_parts.h"

namespace qm {

namespace {

// Bytes per read, 1 MiB: a member of 2.5 MiB takes at least three reads, then one more that
// returns 0 and ends the copy.
constexpr std::size_t kBlock = 1 << 20;

// A member named like a document: its data held under a name, for the document readers.
std::optional<std::string> member_text(ByteStream& data, const std::string& name, const StopFlag* stop,
                                       std::string& error) {
    // Stays in scope until the text is extracted, as the readers are given its path.
    std::optional<platform::NamedScratchFile> held = platform::NamedScratchFile::create();
    if (!held) {
        error = platform::last_error_text();
        return std::nullopt;
    }
    std::string buf(kBlock, '\0');
    for (;;) {
        if (stop && stop->is_set()) return std::nullopt;
        const long long n = data.read(buf.data(), buf.size());
        if (n < 0) {
            error = "unreadable or damaged archive data";
            return std::nullopt;
        }
        if (n == 0) break;
        if (!held->append(buf.data(), static_cast<std::size_t>(n))) {
            error = platform::last_error_text();
            return std::nullopt;
        }
    }
    // A failed close ends the call, so the readers never get a file that may be incomplete.
    if (!held->close()) {
        error = platform::last_error_text();
        return std::nullopt;
    }
    return document::document_text(held->path(), name);
}

}  // namespace

ShownContent shown_content(const std::string& found_path, const MemberPath* member, const SearchConfig& config,
                           const StopFlag* stop) {
    ShownContent out;
    if (!member) {
        if (reads_as_document(text::path_name(found_path), config.search_documents)) {
            if (auto text = document::document_text(found_path)) {
                out.kind = ShownContent::Kind::kText;
                out.text = std::move(*text);
                return out;
            }
        }
        // Its content is no document: its bytes, as the test read them.
        out.kind = ShownContent::Kind::kFileBytes;
        return out;
    }
    auto stream = archive::open_found_member(*member, archive_limits_for(config), stop, &out.error);
    if (!stream) {
        if (out.error.empty()) out.error = "member not found in the archive";
        return out;
    }
    if (reads_as_document(text::path_name(member->member), config.search_documents)) {
        std::string error;
        if (auto text = member_text(*stream, std::string(text::path_name(member->member)), stop, error)) {
            out.kind = ShownContent::Kind::kText;
            out.text = std::move(*text);
            return out;
        }
        // An empty error means the copy did not fail but gave no text, so the raw bytes are still
        // worth trying.
        if (!error.empty()) {
            out.error = error;
            return out;
        }
        // No document after all: its bytes, read anew from the start.
        stream = archive::open_found_member(*member, archive_limits_for(config), stop, &out.error);
        if (!stream) return out;
    }
    out.kind = ShownContent::Kind::kStream;
    out.stream = std::move(stream);
    return out;
}

}  // namespace qm
