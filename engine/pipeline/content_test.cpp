#include "engine/pipeline/content_test.h"

#include "engine/document/document_kind.h"
#include "engine/document/document_text.h"
#include "engine/content/hit_list.h"

namespace qm {

namespace {

// The counter of one file's hits, when the run counts them: none under NOT, which passes files
// without hits.
std::optional<HitCounter> hit_counter(const RunContext& run, const ContentMatcher& matcher) {
    if (!run.config.count_hits || matcher.options().invert) return std::nullopt;
    return std::optional<HitCounter>(std::in_place, matcher, static_cast<std::size_t>(run.config.hit_lines));
}

void take_hits(std::optional<HitCounter>& counter, ContentAnswer& answer) {
    if (counter && answer.passes) answer.hits = std::make_shared<const FileHits>(counter->finish());
}

}  // namespace

ContentAnswer BytesTest::test(ContentSource& source, const ContentMatcher::ReadWatch& watch) const {
    bool too_complex = false;
    ContentAnswer answer;
    std::optional<HitCounter> counter = hit_counter(run_, matcher_);
    HitCounter* hits = counter ? &*counter : nullptr;
    if (const std::string* path = source.disk_path()) {
        // A file that could not be read has no answer: it is reported skipped, never a match,
        // whatever an inverted test would say; nor has one whose expressions gave up.
        platform::ListFailure why = platform::ListFailure::kNone;
        answer.passes = matcher_.test_file(*path, run_.stop, &why, watch, &too_complex, hits);
        if (why != platform::ListFailure::kNone) {
            source.report_skipped(run_, why);
            answer = {};
            answer.unread = true;
            return answer;
        }
    } else {
        auto stream = source.open();
        // A member that cannot be read is no match, whatever an inverted test would say.
        if (!stream) {
            source.report_unread(run_);
            return {};
        }
        CountingStream counted(*stream, watch.seen);
        answer.passes = matcher_.test_stream(counted, run_.stop, &too_complex, hits);
        answer.size_read = counted.size();
        if (!answer.passes && counted.failed()) source.report_unread(run_);
    }
    if (too_complex) source.report_skipped(run_, SkipReason::kTooComplex);
    take_hits(counter, answer);
    return answer;
}

bool reads_as_document(std::string_view name, bool documents_searched) {
    return documents_searched && document::document_kind(name) != document::DocumentKind::kNone;
}

ContentAnswer DocumentTest::test(ContentSource& source) const {
    if (!source.has_data() || !reads_as_document(source.name(), true)) return bytes_.test(source);
    // The document readers read files: a member is held aside under a name first (its
    // decompression charged as it is read), which its copy then reads too.
    std::optional<ContentSource::Held> held;
    const std::string* path = source.disk_path();
    if (!path) {
        held = source.held(run_);
        if (!held) return {};
        path = &held->path;
    }
    std::optional<HitCounter> counter = hit_counter(run_, text_matcher_);
    const document::DocumentAnswer doc = document::test_document(*path, source.name(), text_matcher_, run_.stop,
                                                                 settings_, counter ? &*counter : nullptr);
    ContentAnswer answer;
    if (held) answer.size_read = held->size;
    switch (doc.outcome) {
        case document::DocumentAnswer::Outcome::kPasses:
            answer.passes = true;
            take_hits(counter, answer);
            return answer;
        case document::DocumentAnswer::Outcome::kFails: return {};
        case document::DocumentAnswer::Outcome::kSkipped:
            if (doc.why != platform::ListFailure::kNone) source.report_skipped(run_, doc.why);
            else source.report_skipped(run_, doc.reason);
            return {};
        case document::DocumentAnswer::Outcome::kNotDocument: break;
    }
    // Its content is no document: its bytes decide, as for any other file.
    const ContentAnswer bytes = bytes_.test(source);
    answer.passes = bytes.passes;
    answer.hits = bytes.hits;
    return answer;
}

bool DocumentTest::fails_unread(const platform::FolderHandle* folder, const std::string& folder_path,
                                std::string_view name, const cache::FolderRecord* records) const {
    // A document is answered from its text, never from its bytes' summary.
    return !reads_as_document(name, true) && bytes_.fails_unread(folder, folder_path, name, records);
}

}  // namespace qm
