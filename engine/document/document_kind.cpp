/*
 * Tells the kind of a document by comparing the end of its file name with a fixed table of
 * extensions.
 */
#include "engine/document/document_kind.h"

#include <array>
#include <utility>

#include "text/ascii_case.h"

namespace qm::document {

namespace {

bool ends_with_ascii_nocase(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;  // a bare ".docx" names no document
    // The size check above keeps this subtraction from wrapping below zero.
    return text::equals_lower_ascii(name.substr(name.size() - suffix.size()), suffix);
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
    // No suffix in the table ends with another, so the order of the rows does not matter.
    // "a.docx.bak" matches no row and gives kNone.
    for (const auto& [suffix, kind] : kKinds)
        if (ends_with_ascii_nocase(file_name, suffix)) return kind;
    return DocumentKind::kNone;
}

}  // namespace qm::document
