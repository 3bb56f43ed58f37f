/*
 * Tests a document's text against a content matcher, or returns that text within a byte limit.
 * Both jobs choose their route by the file name: a PDF file is checked for its signature and
 * converted whole by the helper, while a package is opened as a stream and read piece by piece.
 * The test keeps "no document", "skipped" and a real answer apart, whereas the text functions fold
 * everything but success into nullopt. The shorter overloads fill in the name or the settings and
 * end in the one that takes all four arguments.
 */
#include "engine/document/document_text.h"

#include <algorithm>
#include <string_view>

#include "engine/document/document_kind.h"
#include "engine/document/package_text.h"
#include "engine/document/pdf_text.h"
#include "platform/regular_file.h"
#include "text/path_parts.h"

namespace qm::document {

namespace {

DocumentAnswer skipped(SkipReason reason) { return {DocumentAnswer::Outcome::kSkipped, reason, {}}; }

DocumentAnswer answer(bool passes) {
    return {passes ? DocumentAnswer::Outcome::kPasses : DocumentAnswer::Outcome::kFails, {}, {}};
}

// Whether the file at `path` is a PDF file: a regular file with "%PDF-" in its first 1024 bytes,
// where readers look for it. Only such a file goes to the helper; a named pipe would hold the
// helper until its time is up, and a file that is none is read as bytes, as a package that is
// no ZIP is. `why` says why the file could not be read, if it could not.
bool is_pdf_file(const std::string& path, platform::ListFailure& why) {
    constexpr std::string_view kSignature = "%PDF-";
    auto file = platform::InputFile::open(path, &why);
    if (!file) return false;
    char head[1024];
    std::size_t got = 0;
    // One read may give fewer bytes than asked for, so the block is gathered first and searched
    // once. A signature split between two reads is still found.
    while (got < sizeof head) {
        const long long n = file->read(head + got, sizeof head - got);
        if (n < 0) {
            // A read error after a successful open is passed on too, so that the caller can tell
            // it from a file that merely lacks the signature.
            why = file->read_failure();
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return std::string_view(head, got).find(kSignature) != std::string_view::npos;
}

}  // namespace

DocumentAnswer test_document(const std::string& path, const std::string& name, const ContentMatcher& matcher,
                             const StopFlag& stop, const DocumentSettings& settings, HitCounter* hits) {
    const DocumentKind kind = document_kind(name);
    // A default answer is kNotDocument, which sends the caller to the file's bytes.
    if (kind == DocumentKind::kNone) return {};
    if (kind == DocumentKind::kPdf) {
        if (settings.pdf_helper.empty()) return {};
        DocumentAnswer not_pdf;
        if (!is_pdf_file(path, not_pdf.why)) {
            // A file that was read but has no signature stays kNotDocument. One that could not be
            // opened or read becomes kSkipped, with the cause in `why` and `reason` left at its
            // default.
            if (not_pdf.why != platform::ListFailure::kNone) not_pdf.outcome = DocumentAnswer::Outcome::kSkipped;
            return not_pdf;
        }
        const PdfTextResult pdf =
            read_pdf_text(settings.pdf_helper, path, settings.pdf_limits, [&stop] { return stop.is_set(); });
        switch (pdf.outcome) {
            case PdfTextResult::Outcome::kText: break;
            // A stop gives kFails, not a skip, so an interrupted file carries no skip reason.
            case PdfTextResult::Outcome::kStopped: return answer(false);
            case PdfTextResult::Outcome::kTooLarge: return skipped(SkipReason::kDocumentTooLarge);
            case PdfTextResult::Outcome::kUnreadable: return skipped(SkipReason::kDocumentUnreadable);
        }
        MemoryStream text(pdf.text);
        bool too_complex = false;
        const bool passes = matcher.test_stream(text, stop, &too_complex, hits);
        return too_complex ? skipped(SkipReason::kTooComplex) : answer(passes);
    }
    platform::ListFailure why = platform::ListFailure::kNone;
    auto stream = PackageTextStream::open(path, kind, settings.limits, &why);
    if (!stream) {
        DocumentAnswer a;
        // No stream and no `why` means that the file opened but is no package of this kind, so its
        // bytes are read instead.
        if (why != platform::ListFailure::kNone) {
            a.outcome = DocumentAnswer::Outcome::kSkipped;
            a.why = why;
        }
        return a;
    }
    // Set before the matcher pulls its first bytes, because the stream asks the flag ahead of each
    // block.
    stream->stop_on(stop);
    bool too_complex = false;
    const bool passes = matcher.test_stream(*stream, stop, &too_complex, hits);
    // The matcher answers false for a failed read whatever NOT says; the failure tells it apart.
    switch (stream->failure()) {
        // Only a stream without a failure has a usable match result, so a failure outranks both
        // `passes` and `too_complex`.
        case DocumentFailure::kNone: return too_complex ? skipped(SkipReason::kTooComplex) : answer(passes);
        case DocumentFailure::kStopped: return answer(false);
        case DocumentFailure::kTooLarge: return skipped(SkipReason::kDocumentTooLarge);
        case DocumentFailure::kUnreadable: break;
    }
    return skipped(SkipReason::kDocumentUnreadable);
}

std::optional<std::string> document_text(const std::string& path, const DocumentSettings& settings,
                                         std::size_t max_bytes) {
    return document_text(path, std::string(text::path_name(path)), settings, max_bytes);
}

std::optional<std::string> document_text(const std::string& path, const std::string& name,
                                         const DocumentSettings& settings, std::size_t max_bytes) {
    const DocumentKind kind = document_kind(name);
    if (kind == DocumentKind::kNone) return std::nullopt;
    if (kind == DocumentKind::kPdf) {
        platform::ListFailure why = platform::ListFailure::kNone;
        if (settings.pdf_helper.empty() || !is_pdf_file(path, why)) return std::nullopt;
        platform::HelperLimits limits = settings.pdf_limits;
        // The helper's output holds the 5 bytes of the trailer besides the text: a `max_bytes` of
        // 1000 allows 1005 bytes of output, if the settings allow as much. Longer text gives
        // kTooLarge and so nullopt; the text of a package is cut at the limit instead.
        limits.max_output = std::min(limits.max_output, max_bytes + kPdfTextTrailer.size());
        PdfTextResult pdf = read_pdf_text(settings.pdf_helper, path, limits);
        if (pdf.outcome != PdfTextResult::Outcome::kText) return std::nullopt;
        return std::move(pdf.text);
    }
    auto stream = PackageTextStream::open(path, kind, settings.limits);
    if (!stream) return std::nullopt;
    std::string text;
    char buf[65536];
    // The last request shrinks to what is left: with a limit of 100000 the requests are 65536 and
    // then 34464 bytes. The cut can fall inside a UTF-8 character.
    while (text.size() < max_bytes) {
        const long long got = stream->read(buf, std::min(sizeof buf, max_bytes - text.size()));
        // A failure part way drops the text gathered so far, so a caller does not take half a
        // document for the whole.
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(buf, static_cast<std::size_t>(got));
    }
    return text;
}

std::optional<std::string> document_text(const std::string& path, const std::string& name) {
    // Only the helper's path is set here; both sets of limits keep their defaults.
    DocumentSettings settings;
    settings.pdf_helper = default_pdf_helper();
    return document_text(path, name, settings);
}

std::optional<std::string> document_text(const std::string& path) {
    return document_text(path, std::string(text::path_name(path)));
}

}  // namespace qm::document
