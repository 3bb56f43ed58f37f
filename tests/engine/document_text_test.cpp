// The text of one document part as the XML text extractor gives it, fed whole and in pieces of
// every size that matters (one byte, a few bytes, a block), and the package stream over it: what
// a reader sees is kept, markup and hidden text are not, an overlong token ends the part, and a
// stop is seen inside a part.
#include "engine/document/package_text.h"
#include "engine/document/xml_text.h"
#include "tests/support/document_builders.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace qm::document;
using namespace qm::test;

namespace {

// The text of `xml` fed in pieces of `piece` bytes; nullopt when the extractor refuses it.
std::optional<std::string> extract(XmlDialect dialect, std::string_view xml, std::size_t piece,
                                   std::size_t max_token = kMaxXmlToken) {
    // Each call uses a new extractor, as it carries state from one piece to the next. The token
    // limit is the regular one unless a test passes a smaller one.
    XmlTextExtractor extractor(dialect, max_token);
    std::string text;
    // Pieces go in as "not the last" while more than one piece remains, and the rest, which may be
    // shorter, goes in with the final flag. With npos the loop is not entered and the part goes in
    // whole. A piece size of 0 would loop without end.
    while (xml.size() > piece) {
        // A refusal at any piece drops the text gathered so far, so callers can't mistake half a
        // part for a whole one.
        if (!extractor.feed(xml.substr(0, piece), false, text)) return std::nullopt;
        xml.remove_prefix(piece);
    }
    if (!extractor.feed(xml, true, text)) return std::nullopt;
    return text;
}

// One and three bytes cut through tags, entities and attribute values at many places; npos feeds
// the part in a single call. The result must be the same for all of them.
constexpr std::size_t kPieces[] = {1, 3, 64, 65536, std::string_view::npos};

std::string sheet(const std::string& cells) {
    return std::string("<worksheet xmlns=\"") + kSheetNs + "\"><sheetData><row>" + cells +
        "</row></sheetData></worksheet>";
}

}  // namespace

TEST(XmlText, WhatAReaderSees) {
    struct Row {
        const char* name;
        XmlDialect dialect;
        std::string xml;
        std::string expected;
    };
    // Each cell or paragraph that gives text ends in a line feed, while a shared string's index
    // gives nothing at all, not even an empty line. Numbers with a fraction or an exponent are cut
    // to fifteen significant digits: 1.2345678901234567E+19 becomes 1.23456789012346E+19. Leading
    // zeros don't count as digits, so 0.000123456789012345 stays as it is, and so does a whole
    // number of seventeen digits.
    const Row rows[] = {
        {"a number cell", XmlDialect::kSpreadsheet, sheet("<c r=\"A1\"><v>12345</v></c>"), "12345\n"},
        {"a typed number, a date and an error", XmlDialect::kSpreadsheet,
         sheet("<c t=\"n\"><v>-1.5E-3</v></c><c t=\"d\"><v>2024-02-29</v></c><c t=\"e\"><v>#DIV/0!</v></c>"),
         "-1.5E-3\n2024-02-29\n#DIV/0!\n"},
        {"a formula's result, not the formula", XmlDialect::kSpreadsheet,
         sheet("<c><f>SUM(A1:A9)</f><v>42</v></c><c t=\"str\"><f>A1&amp;B1</f><v>ab&amp;c</v></c>"), "42\nab&c\n"},
        {"a truth value", XmlDialect::kSpreadsheet, sheet("<c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c>"),
         "TRUE\nFALSE\n"},
        {"a shared string's index is no text", XmlDialect::kSpreadsheet, sheet("<c t=\"s\"><v>42</v></c>"), ""},
        {"a binary fraction as the sheet shows it", XmlDialect::kSpreadsheet,
         sheet("<c><v>3.2999999999999998</v></c><c><v>0.30000000000000004</v></c><c><v>1.2345678901234567E+19</v>"
               "</c>"),
         "3.3\n0.3\n1.23456789012346E+19\n"},
        {"fifteen digits, or a whole number, are kept as stored", XmlDialect::kSpreadsheet,
         sheet("<c><v>123456789012345</v></c><c><v>0.000123456789012345</v></c><c><v>12345678901234567</v></c>"),
         "123456789012345\n0.000123456789012345\n12345678901234567\n"},
        {"digits no double could have stay as stored", XmlDialect::kSpreadsheet,
         sheet("<c t=\"str\"><v>" + std::string(100, '7') + "x</v></c><c><v>" + std::string(80, '9') + "</v></c>"),
         std::string(100, '7') + "x\n" + std::string(80, '9') + "\n"},
        {"shared strings and inline strings", XmlDialect::kSpreadsheet,
         std::string("<sst xmlns=\"") + kSheetNs + "\"><si><t>Alpha</t><rPh><t>kana</t></rPh></si></sst>", "Alpha\n"},
        {"headers and footers shown on the page", XmlDialect::kOpenDocumentStyles,
         odf_styles("<style:master-page><style:header><text:p>Letter<text:s text:c=\"2\"/>head</text:p>"
                    "</style:header><style:footer-left><text:p>Left foot</text:p></style:footer-left>"
                    "<style:footer-first><text:h>First</text:h></style:footer-first></style:master-page>"),
         "Letter  head\nLeft foot\nFirst\n"},
        {"a header switched off is not shown", XmlDialect::kOpenDocumentStyles,
         odf_styles("<style:master-page><style:header style:display=\"false\"><text:p>Draft</text:p>"
                    "</style:header><style:footer><text:p>Shown</text:p></style:footer></style:master-page>"),
         "Shown\n"},
        {"paragraphs outside the headers and footers are not", XmlDialect::kOpenDocumentStyles,
         odf_styles("<style:master-page><text:p>Template</text:p></style:master-page>"), ""},
        {"long character data is no token", XmlDialect::kWordprocessing,
         std::string("<w:t xmlns:w=\"") + kWordNs + "\">" + std::string(200000, 'x') + "</w:t>",
         std::string(200000, 'x')},
    };
    for (const Row& row : rows) {
        for (std::size_t piece : kPieces) {
            SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
            // Leaves out the smallest pieces for the one very long row, which would otherwise take
            // 200000 calls or more at one byte each.
            if (piece < 64 && row.xml.size() > 100000) continue;
            EXPECT_EQ(extract(row.dialect, row.xml, piece), row.expected);
        }
    }
}

// A markup token of up to the bound is read, one byte more ends the part, whatever the pieces;
// text is never a token, however long.
TEST(XmlText, TokensAreBoundedCharacterDataIsNot) {
    // A small limit of the test's own, handed to extract in place of the default, keeps the
    // oversized inputs short.
    constexpr std::size_t kBound = 4096;
    // Fills the token so that its total length, with its opening and closing parts, is exactly the
    // given number of bytes, which must be no less than those parts together. The closing tag row
    // uses spaces as filler, since XML allows white space there but no attributes.
    auto padded = [](const std::string& open, std::size_t bytes, const std::string& close, char fill = 'a') {
        return open + std::string(bytes - open.size() - close.size(), fill) + close;
    };
    const std::string ns = std::string(" xmlns:w=\"") + kWordNs + "\"";
    auto doc = [&](const std::string& inner) { return "<w:document" + ns + "><w:t>x</w:t>" + inner + "</w:document>"; };
    // A hundred tags of 4095 bytes each make about 400 KB of markup. They must be read, which
    // shows that the limit applies to a single token and is not summed over the part.
    std::string many_tags;
    for (int i = 0; i < 100; ++i) many_tags += padded("<w:br w:x=\"", kBound - 1, "\"/>");
    struct Row {
        const char* name;
        std::string xml;
        bool read;
    };
    // Rows at the limit and one byte over it come in pairs for tags and comments. The unfinished
    // tag has no closing quote, so the token runs on for 40 times the limit. Text and CDATA of the
    // same length must pass.
    const Row rows[] = {
        {"a tag at the bound", doc(padded("<w:br w:x=\"", kBound, "\"/>")), true},
        {"a tag over it", doc(padded("<w:br w:x=\"", kBound + 1, "\"/>")), false},
        {"the first tag over it", padded("<w:document" + ns + " w:x=\"", kBound + 1, "\">") + "</w:document>", false},
        {"a closing tag over it", doc("<w:t>x" + padded("</w:t", kBound + 1, ">", ' ')), false},
        {"a comment at the bound", doc(padded("<!--", kBound, "-->")), true},
        {"a comment over it", doc(padded("<!--", kBound + 1, "-->")), false},
        {"a processing instruction over it", padded("<?pi ", kBound + 1, "?>") + doc(""), false},
        {"an unfinished tag far over it", doc(padded("<w:br w:x=\"", 40 * kBound, "")), false},
        {"text far over it", doc("<w:t>" + std::string(40 * kBound, 'x') + "</w:t>"), true},
        {"CDATA far over it", doc("<w:t><![CDATA[" + std::string(40 * kBound, 'x') + "]]></w:t>"), true},
        {"many tags under it", doc(many_tags), true},
    };
    for (const Row& row : rows) {
        for (std::size_t piece : kPieces) {
            SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
            // Compares only whether the part was accepted; the text itself is checked in the test
            // above.
            EXPECT_EQ(extract(XmlDialect::kWordprocessing, row.xml, piece, kBound).has_value(), row.read);
        }
    }
}

// The stop flag is asked inside a part: a stream stopped between reads gives no more text, even
// where the part it is in has no text left to give for a long way.
TEST(PackageText, StopIsSeenInsideAPart) {
    TempTree tree;
    std::string markup;
    // About 2.6 MB of empty elements stand between the two paragraphs, a long stretch in which a
    // read finds nothing to return.
    for (int i = 0; i < 200000; ++i) markup += "<w:proofErr/>";
    const std::string ns = std::string(" xmlns:w=\"") + kWordNs + "\"";
    tree.write("d.docx",
               make_ooxml({{"word/document.xml",
                            "<w:document" + ns +
                                "><w:body><w:p><w:r><w:t>first</w:t>"
                                "</w:r></w:p>" +
                                markup +
                                "<w:p><w:r><w:t>last</w:t></w:r></w:p></w:body>"
                                "</w:document>"}}));
    // Declared before the stream, so it is destroyed after it. The stream must see a flag that is
    // set later, so the flag has to outlive it.
    qm::StopFlag stop;
    auto stream = PackageTextStream::open(tree.path("d.docx"), DocumentKind::kWord, {});
    ASSERT_TRUE(stream);
    stream->stop_on(stop);
    // Exactly the size of "first" and its line feed, so the first read takes the whole first
    // paragraph and the next one has to work through the markup.
    char buf[6];
    ASSERT_EQ(stream->read(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "first\n");
    stop.set();
    // Without a check on the way, this read would run through all the markup and return the text
    // "last". The failure value tells a stop apart from a damaged document.
    EXPECT_EQ(stream->read(buf, sizeof buf), -1);
    EXPECT_EQ(stream->failure(), DocumentFailure::kStopped);
}
