// XmlTextExtractor: the text runs of one part of an office document, read by a streaming XML
// parser (expat) piece by piece, so memory stays at the parser's own state whatever the part's
// size. Only text a reader sees is kept (the dialect names which elements hold it); a paragraph
// ends with a line feed, a tab element gives a tab. A part that declares a DTD is refused: the
// formats never use one, and entity definitions are how XML is made to explode. So is a part
// with a markup token longer than the bound: the parser holds a token whole and scans it again
// with every piece, so one endless tag would cost memory and time without end.
// One object per part; owned by one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qm::document {

// The longest markup token (a tag with its attributes, a comment, a declaration) a part may
// hold. The formats keep their bulk in character data and separate parts; a parser must hold a
// token whole, so a longer one is taken for a hostile part, not for a document.
inline constexpr std::size_t kMaxXmlToken = 8u << 20;

enum class XmlDialect {
    kWordprocessing,      // w:t runs, w:p paragraphs, w:tab, w:br / w:cr
    kSpreadsheet,         // t inside si (shared strings) or is (inline strings), not phonetic runs;
                          // the value (v) of a cell that holds no shared string's index
    kPresentation,        // a:t runs, a:p paragraphs, a:br
    kOpenDocument,        // text:p / text:h, text:span inside them, text:s, text:tab, text:line-break
    kOpenDocumentStyles,  // the same, inside the shown headers and footers of master pages only
};

class XmlTextExtractor {
public:
    explicit XmlTextExtractor(XmlDialect dialect, std::size_t max_token = kMaxXmlToken);
    ~XmlTextExtractor();
    XmlTextExtractor(const XmlTextExtractor&) = delete;
    XmlTextExtractor& operator=(const XmlTextExtractor&) = delete;

    // Parses the next piece of the part (`last` for its final one, which may be empty) and
    // appends the text it completes to `out`. While a token longer than the piece is unfinished,
    // pieces are held back until they add up to it, so that each token is scanned a bounded
    // number of times; the text appended is at most a small multiple of the bytes parsed.
    // False, for good, once the part is found not to be well-formed XML, to declare a DTD or to
    // hold a markup token longer than `max_token` bytes; what was appended before stays.
    bool feed(std::string_view piece, bool last, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::document
