// XmlTextExtractor: the text runs of one part of an office document, read by a streaming XML
// parser (expat) piece by piece, so memory stays at the parser's own state whatever the part's
// size. Only text a reader sees is kept (the dialect names which elements hold it); a paragraph
// ends with a line feed, a tab element gives a tab. A part that declares a DTD is refused: the
// formats never use one, and entity definitions are how XML is made to explode.
// One object per part; owned by one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qm::document {

enum class XmlDialect {
    kWordprocessing,  // w:t runs, w:p paragraphs, w:tab, w:br / w:cr
    kSpreadsheet,     // t inside si (shared strings) or is (inline strings), not phonetic runs
    kPresentation,    // a:t runs, a:p paragraphs, a:br
    kOpenDocument,    // text:p / text:h, text:span inside them, text:s, text:tab, text:line-break
};

class XmlTextExtractor {
public:
    explicit XmlTextExtractor(XmlDialect dialect);
    ~XmlTextExtractor();
    XmlTextExtractor(const XmlTextExtractor&) = delete;
    XmlTextExtractor& operator=(const XmlTextExtractor&) = delete;

    // Parses the next piece of the part (`last` for its final one, which may be empty) and
    // appends the text it completes to `out`. The text appended is at most a small multiple of
    // the piece's size. False, for good, once the part is found not to be well-formed XML or to
    // declare a DTD; what was appended before stays.
    bool feed(std::string_view piece, bool last, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::document
