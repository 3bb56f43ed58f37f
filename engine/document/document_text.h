// The text of documents for the content test and for a preview: Office Open XML and
// OpenDocument packages read in this process as a stream (package_text.h), PDF files through
// the helper process (pdf_text.h). A file named like a document whose content is none (not a
// ZIP package, or a PDF while no helper is installed) is no document: the caller reads its
// bytes as for any other file. Free functions over plain values; any thread may call them.
#pragma once

#include <optional>
#include <string>

#include "engine/archive/archive_limits.h"
#include "engine/content/content_matcher.h"
#include "engine/skip_reason.h"
#include "engine/stats.h"
#include "platform/helper_process.h"

namespace qm::document {

struct DocumentSettings {
    ArchiveLimits limits;    // the decompression budget of a package, as for an archive on disk
    std::string pdf_helper;  // the helper program; empty: PDF files are no documents
    platform::HelperLimits pdf_limits;
};

struct DocumentAnswer {
    enum class Outcome {
        kNotDocument,  // read the file's bytes instead
        kPasses,       // the content test passes (NOT already applied)
        kFails,
        kSkipped,  // no answer: `reason` says why
    } outcome = Outcome::kNotDocument;
    SkipReason reason{};
    platform::ListFailure why = platform::ListFailure::kNone;  // the file could not be opened
};

// The content test of the document at `path` (`name` its file name) through `matcher`, which
// reads UTF-8 text.
// With `hits`, a document that passes has its text's hits counted (ContentMatcher::test_stream).
DocumentAnswer test_document(const std::string& path, const std::string& name, const ContentMatcher& matcher,
                             const StopFlag& stop, const DocumentSettings& settings, HitCounter* hits = nullptr);

// The text of the document at `path`, at most `max_bytes` of it; nullopt when it is no
// document or its text cannot be read. Without settings: the installed PDF helper and the
// product's limits.
std::optional<std::string> document_text(const std::string& path, const DocumentSettings& settings,
                                         std::size_t max_bytes = 64u << 20);
std::optional<std::string> document_text(const std::string& path);
// The same for a file held under another name (a member held aside): `name` is its own.
std::optional<std::string> document_text(const std::string& path, const std::string& name,
                                         const DocumentSettings& settings, std::size_t max_bytes = 64u << 20);
std::optional<std::string> document_text(const std::string& path, const std::string& name);

}  // namespace qm::document
