// The engine's side of the PDF helper's protocol: any output is either refused or gives
// well-formed UTF-8 without NUL; a NUL-free output with the trailer is always taken, and keeps
// every well-formed character it had.
#include <cstdlib>
#include <string>

#include "engine/content/text_codecs.h"
#include "engine/document/pdf_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    if (auto text = qm::document::parse_pdf_helper_output(raw)) {
        if (!qm::is_valid_utf8(*text) || text->find('\0') != std::string::npos) std::abort();
    }
    if (raw.find('\0') != std::string_view::npos) return 0;
    const auto framed =
        qm::document::parse_pdf_helper_output(std::string(raw) + std::string(qm::document::kPdfTextTrailer));
    if (!framed) std::abort();
    if (qm::is_valid_utf8(raw) && *framed != raw) std::abort();
    if (qm::document::parse_pdf_helper_output(raw)) std::abort();  // no trailer: refused
    return 0;
}
