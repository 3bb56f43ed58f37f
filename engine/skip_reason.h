// Why a file or folder could not be searched, as the skipped list gives it. One table holds each
// reason's English text — what the command line and --json print, byte for byte — and the
// string-table key the window translates it by; a reason without a key shows in English.
#pragma once

#include <cstddef>
#include <iterator>

namespace qm {

enum class SkipReason {
    kPermissionDenied,
    kVanished,
    kPathTooLong,
    kReadError,
    kDocumentUnreadable,
    kDocumentTooLarge,
    kEncrypted,
    kArchiveBudget,      // the decompression budget of the archive on disk is spent
    kArchiveDepth,       // nested deeper than the archive depth allows
    kArchiveScratch,     // a nested archive that must be held whole found no scratch file
    kDocumentScratch,    // the same for a document inside an archive
    kNotReplayable,      // neither an archive nor readable a second time
    kTooMuchMemory,      // its compression would take more than ArchiveLimits::decoder_memory
    kUnsupportedMethod,  // no decoder here reads its compression method or filter
    kDamagedArchive,     // the archive breaks off at this member: what follows is not listed
    kTooComplex,         // the content test gave up on its expressions
};

struct SkipReasonText {
    SkipReason reason;
    const char* text;
    const char* key;  // nullptr: no translation
};

inline constexpr SkipReasonText kSkipReasons[] = {
    {SkipReason::kPermissionDenied, "permission denied", "skip_permission_denied"},
    {SkipReason::kVanished, "vanished", "skip_vanished"},
    {SkipReason::kPathTooLong, "path too long", "skip_path_too_long"},
    {SkipReason::kReadError, "read error", "skip_read_error"},
    {SkipReason::kDocumentUnreadable, "document could not be read", "skip_document_unreadable"},
    {SkipReason::kDocumentTooLarge, "document too large", "skip_document_too_large"},
    {SkipReason::kEncrypted, "encrypted", "skip_encrypted"},
    {SkipReason::kArchiveBudget, "decompression limit reached", "skip_archive_budget"},
    {SkipReason::kArchiveDepth, "archive depth limit reached", "skip_archive_depth"},
    {SkipReason::kArchiveScratch, "no scratch file to hold the archive", "skip_archive_scratch"},
    {SkipReason::kDocumentScratch, "no scratch file to hold the document", nullptr},
    {SkipReason::kNotReplayable, "not an archive, and its data could not be read again", nullptr},
    {SkipReason::kTooMuchMemory, "compression needs too much memory", "skip_archive_memory"},
    {SkipReason::kUnsupportedMethod, "unsupported compression method", "skip_archive_method"},
    {SkipReason::kDamagedArchive, "damaged archive: later members not read", "skip_archive_damaged"},
    {SkipReason::kTooComplex, "expression too complex", "skip_regex_too_complex"},
};

// The table is in the enum's order, so a reason is its own index.
constexpr const SkipReasonText& skip_reason_text(SkipReason reason) {
    return kSkipReasons[static_cast<std::size_t>(reason)];
}
constexpr const char* skip_text(SkipReason reason) { return skip_reason_text(reason).text; }
constexpr const char* skip_key(SkipReason reason) { return skip_reason_text(reason).key; }

namespace detail {
constexpr bool in_enum_order() {
    for (std::size_t i = 0; i < std::size(kSkipReasons); ++i)
        if (static_cast<std::size_t>(kSkipReasons[i].reason) != i) return false;
    return true;
}
}  // namespace detail
static_assert(detail::in_enum_order(), "kSkipReasons must list the reasons in the enum's order");
static_assert(std::size(kSkipReasons) == static_cast<std::size_t>(SkipReason::kTooComplex) + 1,
              "every skip reason needs its row in kSkipReasons");

}  // namespace qm
