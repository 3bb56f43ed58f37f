// The text of an office document (Office Open XML or OpenDocument) as a stream of UTF-8 bytes:
// its text parts, found through the own ZIP reader, decompressed and parsed piece by piece and
// handed out as they come, so that the content test reads a document like a file and stops
// reading where its answer is known. Memory stays at one input block, the parser's state and
// the text of one block, whatever the document's size. Decompression is charged to a budget as
// for an archive found on disk. Owned by one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/archive_limits.h"
#include "engine/archive/virtual_entry.h"
#include "engine/byte_stream.h"
#include "engine/document/document_kind.h"
#include "engine/document/xml_text.h"
#include "engine/stats.h"
#include "platform/dir_listing.h"
#include "platform/regular_file.h"

namespace qm::document {

// Why reading a document's text failed.
enum class DocumentFailure {
    kNone,
    kUnreadable,  // damaged ZIP data, a part that is not well-formed XML or holds an overlong
                  // token, a read error
    kTooLarge,    // its parts decompress past the budget
    kStopped,     // the stop flag was seen
};

class PackageTextStream final : public ByteStream {
public:
    // The text stream of the document at `path` of kind kWord, kSheet, kSlides or kOpenDocument.
    // nullopt when the file is not such a package (not a ZIP, or none of the kind's text parts
    // in it): it is then no document, and `why` says whether it could be opened at all.
    static std::unique_ptr<PackageTextStream> open(const std::string& path, DocumentKind kind,
                                                   const ArchiveLimits& limits, platform::ListFailure* why = nullptr);
    ~PackageTextStream() override;

    long long read(char* buf, std::size_t n) override;
    // Asked before every block of a part; once set, read() gives -1 with kStopped. `stop` must
    // outlive the stream.
    void stop_on(const StopFlag& stop) { stop_ = &stop; }
    // After read() gave -1: why.
    DocumentFailure failure() const { return failure_; }

    // The text parts a package of `kind` may have, in reading order, from its member names
    // (styles.xml of an OpenDocument package is read for a text document only).
    static std::vector<std::string> text_parts(DocumentKind kind, const std::vector<std::string>& names);

private:
    PackageTextStream(platform::InputFile file, DocumentKind kind, std::vector<ZipMemberInfo> parts,
                      const ArchiveLimits& limits);
    // Fills `pending_` with more text; false at the end of the last part or on a failure.
    bool refill();

    platform::InputFile file_;
    DocumentKind kind_;
    std::vector<ZipMemberInfo> parts_;
    std::size_t next_part_ = 0;
    std::unique_ptr<ByteStream> member_;
    std::unique_ptr<XmlTextExtractor> extractor_;
    DecompressionBudget budget_;
    std::string block_;
    std::string pending_;
    std::size_t pending_at_ = 0;
    DocumentFailure failure_ = DocumentFailure::kNone;
    const StopFlag* stop_ = nullptr;
};

}  // namespace qm::document
