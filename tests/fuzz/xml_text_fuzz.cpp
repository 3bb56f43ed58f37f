// The XML text extractor: any bytes, in every dialect, give the same text and the same verdict
// whether fed whole or in pieces of any size, and the text stays within its bound. The token
// bound only refuses: a part read under a small bound reads the same under the product's.
#include <cstdlib>
#include <string>

#include "engine/document/xml_text.h"

namespace {

struct Fed {
    bool ok;
    std::string text;
};

Fed feed_in_pieces(qm::document::XmlDialect dialect, std::size_t max_token, std::string_view xml, std::size_t piece) {
    qm::document::XmlTextExtractor extractor(dialect, max_token);
    Fed fed{true, {}};
    while (fed.ok && xml.size() > piece) {
        fed.ok = extractor.feed(xml.substr(0, piece), false, fed.text);
        xml.remove_prefix(piece);
    }
    if (fed.ok) fed.ok = extractor.feed(xml, true, fed.text);
    return fed;
}

}  // namespace

// The input: a dialect byte, a piece size byte, a token bound byte (0: the product's bound,
// otherwise 16 bytes a step, so that long tokens fit into small inputs), then the part.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto dialect = static_cast<qm::document::XmlDialect>(data[0] % 5);
    const std::size_t piece = 1 + data[1];
    const std::size_t max_token = data[2] == 0 ? qm::document::kMaxXmlToken : 16u * data[2];
    const std::string_view xml(reinterpret_cast<const char*>(data) + 3, size - 3);
    const Fed whole = feed_in_pieces(dialect, max_token, xml, xml.size() + 1);
    const Fed pieces = feed_in_pieces(dialect, max_token, xml, piece);
    if (whole.ok != pieces.ok) std::abort();
    if (whole.ok && whole.text != pieces.text) std::abort();
    if (whole.ok && max_token != qm::document::kMaxXmlToken) {
        const Fed unbounded = feed_in_pieces(dialect, qm::document::kMaxXmlToken, xml, piece);
        if (!unbounded.ok || unbounded.text != whole.text) std::abort();
    }
    // A space element stands for at most 256 spaces; everything else for at most its own bytes
    // (a truth value's five letters come from a value element's seven bytes and more).
    if (whole.text.size() > 256 * (xml.size() + 1)) std::abort();
    return 0;
}
