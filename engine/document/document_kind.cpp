/*
 * Maps a file name to a document kind by comparing its ending with a short table of suffixes. No
 * file is opened here, and a name that matches nothing gives kNone.
 */
#include "engine/document/document_kind.h"

#include <array>
#include <utility>

namespace qm::document {

namespace {

// Folds ASCII capitals in `name` alone, so `suffix` must be given in lower case: "a.DOCX" has the
// tail ".DOCX", which folds to ".docx" and matches.
bool ends_with_ascii_nocase(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;  // a bare ".docx" names no document
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

DocumentKind document_kind(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, DocumentKind>, 7> kKinds{{
        {".docx", DocumentKind::kWord},
        {".xlsx", DocumentKind::kSheet},
        {".pptx", DocumentKind::kSlides},
        {".odt", DocumentKind::kOpenDocument},
        {".ods", DocumentKind::kOpenDocument},
        {".odp", DocumentKind::kOpenDocument},
        {".pdf", DocumentKind::kPdf},
    }};
    for (const auto& [suffix, kind] : kKinds)
        if (ends_with_ascii_nocase(file_name, suffix)) return kind;
    return DocumentKind::kNone;
}

}  // namespace qm::document
