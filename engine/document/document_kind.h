// Which documents have their text searched, told by the file name's extension alone (ASCII
// case ignored); the content then decides whether the file really is one. Pure; any thread.
#pragma once

#include <string_view>

namespace qm::document {

enum class DocumentKind {
    kNone,
    kWord,          // .docx: word/document.xml with its headers, footers, notes and comments
    kSheet,         // .xlsx: shared strings and the sheets' inline strings
    kSlides,        // .pptx: the slides, then their notes
    kOpenDocument,  // .odt, .ods, .odp: content.xml
    kPdf,
};

DocumentKind document_kind(std::string_view file_name);

}  // namespace qm::document
