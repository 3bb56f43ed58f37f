// The XML text extractor: any bytes, in every dialect, give the same text and the same verdict
// whether fed whole or in pieces of any size, and the text stays within its bound.
#include <cstdlib>
#include <string>

#include "engine/document/xml_text.h"

namespace {

struct Fed {
    bool ok;
    std::string text;
};

Fed feed_in_pieces(qm::document::XmlDialect dialect, std::string_view xml, std::size_t piece) {
    qm::document::XmlTextExtractor extractor(dialect);
    Fed fed{true, {}};
    while (fed.ok && xml.size() > piece) {
        fed.ok = extractor.feed(xml.substr(0, piece), false, fed.text);
        xml.remove_prefix(piece);
    }
    if (fed.ok) fed.ok = extractor.feed(xml, true, fed.text);
    return fed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto dialect = static_cast<qm::document::XmlDialect>(data[0] % 4);
    const std::size_t piece = 1 + data[1];
    const std::string_view xml(reinterpret_cast<const char*>(data) + 2, size - 2);
    const Fed whole = feed_in_pieces(dialect, xml, xml.size() + 1);
    const Fed pieces = feed_in_pieces(dialect, xml, piece);
    if (whole.ok != pieces.ok) std::abort();
    if (whole.ok && whole.text != pieces.text) std::abort();
    // A space element stands for at most 256 spaces; everything else for at most its own bytes.
    if (whole.text.size() > 256 * (xml.size() + 1)) std::abort();
    return 0;
}
