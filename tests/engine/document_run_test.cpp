// Document text inside whole runs: Office Open XML and OpenDocument packages read through the
// ZIP reader and the XML text extractor, PDF files through the helper process, the keyword
// options applied to their text, damaged and hostile documents skipped while the rest of the
// tree is still searched.
#include "tests/engine/archive_harness.h"
#include "tests/support/document_builders.h"
#include "tests/support/run_harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "engine/document/xml_text.h"

using namespace qm::test;

namespace {

// Wraps a body fragment in a Word main part and binds the w prefix to the namespace. The fragment
// goes in unescaped and unchecked, so tests can also pass broken markup, such as a w:t that is not
// closed, or an entity reference.
std::string word(const std::string& body) {
    return std::string("<w:document xmlns:w=\"") + kWordNs + "\"><w:body>" + body + "</w:body></w:document>";
}

// One tree with a document of every kind, a plain file, and a file named like a document that
// is none (its bytes are searched).
void write_documents(TempTree& tree) {
    // "Reve" and "nue grew" are two runs of one paragraph, so "revenue grew" matches only if runs
    // join with nothing between them. The paragraph before ends in "report", which gives the line
    // feed row its "report\nreve". The footer is a part of its own.
    tree.write("in/report.docx",
               make_ooxml({{"word/document.xml",
                            word("<w:p><w:r><w:t>Quarterly report</w:t></w:r></w:p>"
                                 "<w:p><w:r><w:t>Reve</w:t></w:r><w:r><w:t xml:space=\"preserve\">nue grew</w:t></w:r>"
                                 "<w:r><w:instrText>HYPERLINK</w:instrText></w:r></w:p>")},
                           {"word/footer1.xml", word("<w:p><w:r><w:t>Page footer</w:t></w:r></w:p>")}}));
    // The cells cover the separate ways a sheet holds content: a shared string with a phonetic
    // run, an inline string with two spaces, a bare number, a formula with its result, and a cell
    // whose value 0 is an index into the shared strings. The result is stored as
    // 3.2999999999999998, so a search for 3.3 can only match the shortened form.
    tree.write("in/budget.xlsx",
               make_ooxml({{"xl/sharedStrings.xml",
                            std::string("<sst xmlns=\"") + kSheetNs +
                                "\"><si><t>Alpha budget</t><rPh><t>katakana</t></rPh></si></sst>"},
                           {"xl/worksheets/sheet1.xml",
                            std::string("<worksheet xmlns=\"") + kSheetNs +
                                "\"><sheetData><row><c t=\"inlineStr\"><is><t>Omega  total</t></is></c>"
                                "<c><v>12345</v></c><c><f>SUM(B1:B9)</f><v>3.2999999999999998</v></c>"
                                "<c t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}}));
    // Leaves four elements open, p:sld, a:p, a:r and a:t; whoever appends the text must also
    // append the four closing tags in reverse order.
    const std::string slide_open = std::string("<p:sld xmlns:p=\"p\" xmlns:a=\"") + kDrawingNs + "\"><a:p><a:r><a:t>";
    tree.write(
        "in/deck.pptx",
        make_ooxml({{"ppt/slides/slide1.xml", slide_open + "Roadmap</a:t></a:r></a:p></p:sld>"},
                    {"ppt/slides/slide2.xml", slide_open + "Launch plan</a:t></a:r></a:p></p:sld>"},
                    {"ppt/notesSlides/notesSlide1.xml", slide_open + "speaker notes</a:t></a:r></a:p></p:sld>"}}));
    // "Dear" and "Sir" are parted by a span and "Kind" and "regards" by a space element, so both
    // phrases depend on how inline elements are turned into text. The left header is switched off
    // by its display attribute, while the plain header and the footer are shown.
    tree.write("in/letter.odt",
               make_odf("application/vnd.oasis.opendocument.text",
                        odf_content("<office:text><text:p>Dear <text:span>Sir</text:span></text:p>"
                                    "<text:p>Kind<text:s/>regards</text:p></office:text>"),
                        odf_styles("<style:master-page><style:header><text:p>Letterhead Ltd</text:p></style:header>"
                                   "<style:header-left style:display=\"false\"><text:p>Draft only</text:p>"
                                   "</style:header-left><style:footer><text:p>Page footnote</text:p>"
                                   "</style:footer></style:master-page>")));
    tree.write("in/sheet.ods",
               make_odf("application/vnd.oasis.opendocument.spreadsheet",
                        odf_content("<office:spreadsheet><table:table><table:table-row><table:table-cell>"
                                    "<text:p>Alpha cell</text:p></table:table-cell></table:table-row>"
                                    "</table:table></office:spreadsheet>"),
                        odf_styles("<style:master-page><style:footer><text:p>Printed sheet footer</text:p>"
                                   "</style:footer></style:master-page>")));
    // "Launch" stands here and in deck.pptx, but "plan" only in the deck. That separates a search
    // for either word from one that asks for both.
    tree.write("in/talk.odp",
               make_odf("application/vnd.oasis.opendocument.presentation",
                        odf_content("<office:presentation><text:p>Launch day</text:p>"
                                    "</office:presentation>")));
    tree.write("in/plain.txt", "nothing of the above");
    // No ZIP structure at all, only the extension. It shares "Quarterly report" with report.docx,
    // so one keyword shows both the document path and the fallback to bytes.
    tree.write("in/fake.docx", "not a package: Quarterly report as bytes");
}

// Cuts the search folder and the slash after it from each path, which leaves "report.docx" or, for
// an archive member, "pack.zip > fake.docx". The order is that of the run's own result list and is
// not sorted here, so expected lists must be written in that order.
Names found_names(const RunOutcome& out, const TempTree& tree) {
    Names names;
    for (const std::string& path : out.found) names.push_back(path.substr(tree.path("in").size() + 1));
    return names;
}

// Keeps messages of the Skipped kind and writes each as "name: reason". The list is sorted, so
// tests don't depend on the order in which files were skipped. As in found_names, each text must
// start with the search folder, or the cut would fall in the wrong place.
Names skipped_of(const RunOutcome& out, const TempTree& tree) {
    Names skipped;
    for (const auto& m : out.messages)
        if (m.kind == qm::ResultMessage::Kind::Skipped)
            skipped.push_back(m.text.substr(tree.path("in").size() + 1) + ": " + skip_text(m.reason));
    std::sort(skipped.begin(), skipped.end());
    return skipped;
}

// The base configuration of the tests here: a content search over the "in" folder with documents
// switched on. Helpers, copies and logs are put beside "in", not below it, so the search doesn't
// come across them. Callers change single fields on the returned copy.
qm::SearchConfig document_search(const TempTree& tree, std::vector<std::string> keywords) {
    qm::SearchConfig cfg = content_search(std::move(keywords));
    cfg.search_path = tree.path("in");
    cfg.sound_enabled = false;
    cfg.search_documents = true;
    return cfg;
}

}  // namespace

TEST(DocumentRun, KeywordOptionsApplyToTheTextOfEveryKind) {
    TempTree tree;
    write_documents(tree);
    struct Row {
        const char* name;
        std::vector<std::string> keywords;
        // A plain function pointer, so the lambdas in the table must not capture anything; one
        // that did would not convert.
        void (*options)(qm::SearchConfig&);
        Names expected;
    };
    auto none = [](qm::SearchConfig&) {};
    // Keywords match without regard to case unless opt_case is set, which is why "revenue grew"
    // finds "Revenue grew". Rows with an empty expectation prove that something stays out of the
    // text: the word is in the package's XML, but a reader would not see it. For NOT with
    // "launch", deck.pptx and talk.odp hold the word, so the other six of the eight files are
    // expected.
    const Row rows[] = {
        {"a word split over runs reads as one", {"revenue grew"}, none, {"report.docx"}},
        {"headers and footers are text", {"page footer"}, none, {"report.docx"}},
        {"field codes and phonetic runs are not", {"HYPERLINK"}, none, {}},
        {"phonetic runs are not text", {"katakana"}, none, {}},
        {"markup is not text", {"w:t"}, none, {}},
        {"number cells are text", {"12345"}, none, {"budget.xlsx"}},
        {"a formula's result as the sheet shows it", {"3.3"}, none, {"budget.xlsx"}},
        {"formulas are not text", {"SUM("}, none, {}},
        {"the headers and footers of a text document",
         {"letterhead", "footnote"},
         [](qm::SearchConfig& c) { c.opt_all = true; },
         {"letter.odt"}},
        {"a hidden header is not text", {"draft only"}, none, {}},
        {"a spreadsheet's print footer is not text", {"printed sheet"}, none, {}},
        {"inline strings and notes", {"omega  total"}, none, {"budget.xlsx"}},
        {"speaker notes", {"speaker"}, none, {"deck.pptx"}},
        {"spans join, a space element is a space",
         {"dear sir", "kind regards"},
         [](qm::SearchConfig& c) { c.opt_all = true; },
         {"letter.odt"}},
        {"a paragraph break is a line feed", {"report\nreve"}, none, {"report.docx"}},
        {"not a package: its bytes", {"quarterly"}, none, {"fake.docx", "report.docx"}},
        {"case kept", {"Revenue"}, [](qm::SearchConfig& c) { c.opt_case = true; }, {"report.docx"}},
        {"case kept, no such case", {"REVENUE"}, [](qm::SearchConfig& c) { c.opt_case = true; }, {}},
        {"whole word", {"alpha"}, [](qm::SearchConfig& c) { c.opt_whole = true; }, {"budget.xlsx", "sheet.ods"}},
        {"whole word, a part of one", {"alph"}, [](qm::SearchConfig& c) { c.opt_whole = true; }, {}},
        {"every term", {"launch", "plan"}, [](qm::SearchConfig& c) { c.opt_all = true; }, {"deck.pptx"}},
        {"NOT",
         {"launch"},
         [](qm::SearchConfig& c) { c.opt_not = true; },
         {"budget.xlsx", "fake.docx", "letter.odt", "plain.txt", "report.docx", "sheet.ods"}},
        {"content regex", {"Omega\\s+tot"}, [](qm::SearchConfig& c) { c.opt_content_regex = true; }, {"budget.xlsx"}},
        {"the chosen encoding is for files; documents are UTF-8",
         {"roadmap"},
         [](qm::SearchConfig& c) { c.opt_encoding = qm::Encoding::Utf16; },
         {"deck.pptx"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new configuration for every row, so an option set by one row can't carry over to the
        // next.
        qm::SearchConfig cfg = document_search(tree, row.keywords);
        row.options(cfg);
        const RunOutcome out = run_engine(cfg);
        EXPECT_EQ(found_names(out, tree), row.expected);
        // No row may skip a file. This also covers fake.docx, which must fall back to its bytes
        // without being reported as damaged.
        EXPECT_EQ(skipped_of(out, tree), Names{});
    }
}

// With the switch off a run is today's: packages are compressed bytes where no word is seen.
TEST(DocumentRun, SwitchedOffDocumentsAreBytes) {
    TempTree tree;
    write_documents(tree);
    qm::SearchConfig cfg = document_search(tree, {"quarterly"});
    // Overrides what document_search has just switched on; everything else stays the same, so the
    // difference in results comes from this one field.
    cfg.search_documents = false;
    EXPECT_EQ(found_names(run_engine(cfg), tree), Names{"fake.docx"});
    // The same configuration is used again with a new keyword and NOT. deck.pptx and talk.odp do
    // contain "Launch", but only in compressed form, so with documents off all eight files count
    // as lacking it.
    cfg.content_keywords = {"Launch"};
    cfg.opt_not = true;
    EXPECT_EQ(found_names(run_engine(cfg), tree),
              (Names{"budget.xlsx", "deck.pptx", "fake.docx", "letter.odt", "plain.txt", "report.docx", "sheet.ods",
                     "talk.odp"}));
}

// A damaged or exploding package is skipped with its reason, whatever NOT says, and the rest of
// the tree is searched.
TEST(DocumentRun, DamagedAndExplodingPackagesAreSkipped) {
    TempTree tree;
    tree.write("in/good.docx", make_ooxml({{"word/document.xml", word("<w:p><w:r><w:t>fine</w:t></w:r></w:p>")}}));
    // The w:t element is not closed before its run ends, so the XML is not well formed. The word
    // "fine" comes before the error, so this also shows that text read ahead of the damage does
    // not count as a match.
    tree.write("in/broken.docx", make_ooxml({{"word/document.xml", word("<w:p><w:r><w:t>fine</w:r></w:p>")}}));
    // The text is one entity that expands through a second one: b is four times a, and a is three
    // words, so "&b;" would stand for twelve times "fine". The document must be refused, not
    // expanded and matched.
    tree.write("in/laughs.docx",
               make_ooxml({{"word/document.xml",
                            "<!DOCTYPE w [<!ENTITY a \"fine fine fine\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
                                word("<w:p><w:r><w:t>&b;</w:t></w:r></w:p>")}}));
    // The member is 8 MiB of spaces behind a short paragraph, which packs into very little. Its
    // "fine" stands at the front, ahead of the point where the size limit is reached, and must
    // still not make the file a match.
    ZipMember zeros;
    zeros.name = "content.xml";
    zeros.data = odf_content("<text:p>fine</text:p>" + std::string(8 << 20, ' '));
    tree.write("in/bomb.odt", make_zip({zeros}));
    tree.write("in/plain.txt", "no keyword");
    // Both directions are needed. A skipped document is neither a match nor proof that the keyword
    // is absent, so it must be missing from the plain result and from the NOT result alike.
    for (bool opt_not : {false, true}) {
        SCOPED_TRACE(opt_not ? "NOT" : "plain");
        qm::SearchConfig cfg = document_search(tree, {"fine"});
        cfg.opt_not = opt_not;
        const RunOutcome out = run_engine(cfg, {.before_run = [](qm::SearchEngine& e) {
                                              // Both values are lowered to 1 MiB, so the 8 MiB
                                              // member goes over the limit while the small
                                              // packages stay far below it. The hook sets them on
                                              // the engine before the run begins.
                                              e.archive_limits.max_decompressed_bytes = 1 << 20;
                                              e.archive_limits.ratio_floor = 1 << 20;
                                          }});
        EXPECT_EQ(found_names(out, tree), opt_not ? Names{"plain.txt"} : Names{"good.docx"});
        EXPECT_EQ(skipped_of(out, tree),
                  (Names{"bomb.odt: document too large", "broken.docx: document could not be read",
                         "laughs.docx: document could not be read"}));
    }
}

// A part whose tag is longer than the parser holds is damaged, one just under is read; either
// way the tag costs time in proportion to its size.
TEST(DocumentRun, AnOverlongTokenSkipsTheDocument) {
    TempTree tree;
    // Builds a package whose run tag is exactly the given number of bytes, from the opening
    // bracket to the closing one. The fixed parts take 14 and 2 bytes, so a tag of 100 bytes gets
    // 84 letters of filler. The size must be at least 16, or the unsigned subtraction wraps round.
    auto with_tag_of = [](std::size_t bytes) {
        const std::string open = "<w:r w:rsidR=\"", close = "\">";
        const std::string tag = open + std::string(bytes - open.size() - close.size(), 'A') + close;
        return make_ooxml({{"word/document.xml", word("<w:p>" + tag + "<w:t>needle</w:t></w:r></w:p>")}});
    };
    // The two files differ by a single byte, on either side of the limit: a tag of exactly
    // kMaxXmlToken bytes must still be read.
    tree.write("in/under.docx", with_tag_of(qm::document::kMaxXmlToken));
    tree.write("in/over.docx", with_tag_of(qm::document::kMaxXmlToken + 1));
    for (bool opt_not : {false, true}) {
        SCOPED_TRACE(opt_not ? "NOT" : "plain");
        qm::SearchConfig cfg = document_search(tree, {"needle"});
        cfg.opt_not = opt_not;
        const RunOutcome out = run_engine(cfg);
        // With NOT nothing is left: under.docx holds the needle, and over.docx is skipped, so it
        // can't be listed as a file without it.
        EXPECT_EQ(found_names(out, tree), opt_not ? Names{} : Names{"under.docx"});
        EXPECT_EQ(skipped_of(out, tree), Names{"over.docx: document could not be read"});
    }
}

namespace {

// A stand-in for the PDF helper: a shell script in the tree.
std::string fake_helper(TempTree& tree, const std::string& name, const std::string& script) {
    // The script goes into "bin", beside the searched folder, and needs the execute permission
    // before the engine can start it. A later call with the same name puts its script at the same
    // path, so the returned path stays the same from row to row.
    tree.write("bin/" + name, "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(tree.path("bin/" + name), std::filesystem::perms::owner_all);
    return tree.path("bin/" + name);
}

}  // namespace

// Whatever the helper does, the run ends: a helper that hangs, eats memory, crashes or breaks
// off its output costs that file a "skipped" and nothing else.
TEST(DocumentRun, HostileHelpersEndWithTheFileSkipped) {
    TempTree tree;
    tree.write("in/a.pdf", "%PDF-1.4 whatever");
    tree.write("in/plain.txt", "needle");
    struct Row {
        const char* name;
        std::string script;
        Names found;
        Names skipped;
    };
    // Complete output is the text followed by a zero byte and "end" on a line. The "breaks off"
    // row prints the same text without that ending, and the "fails" row prints the ending but
    // exits with 1; both must be skipped, so the ending and the exit status count together. In the
    // memory row the string starts at 8 bytes and doubles, so 23 doublings would reach 64 MiB.
    const Row rows[] = {
        {"writes the protocol", "printf 'a needle\\n\\000end\\n'", {"a.pdf", "plain.txt"}, {}},
        {"hangs", "exec sleep 1000", {"plain.txt"}, {"a.pdf: document could not be read"}},
        {"closes its output and hangs",
         "exec >&- ; exec sleep 1000",
         {"plain.txt"},
         {"a.pdf: document could not be read"}},
        {"eats memory", "x=xxxxxxxx; while :; do x=$x$x; done", {"plain.txt"}, {"a.pdf: document could not be read"}},
        {"breaks off", "printf 'a needle\\n'", {"plain.txt"}, {"a.pdf: document could not be read"}},
        {"fails", "printf 'a needle\\n\\000end\\n'; exit 1", {"plain.txt"}, {"a.pdf: document could not be read"}},
        {"writes without end", "yes needle", {"plain.txt"}, {"a.pdf: document too large"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string helper = fake_helper(tree, "helper", row.script);
        const RunOutcome out = run_engine(document_search(tree, {"needle"}), {.before_run = [&](qm::SearchEngine& e) {
                                              e.pdf_helper = helper;
                                              // One second is what ends the two rows that sleep
                                              // for 1000. The address space of 64 MiB stops the
                                              // growing string, and the 1 MiB of output stops the
                                              // endless "yes", which is the one row reported as
                                              // too large.
                                              e.pdf_limits.seconds = 1;
                                              e.pdf_limits.address_space = 64 << 20;
                                              e.pdf_limits.max_output = 1 << 20;
                                          }});
        // plain.txt is expected in every row, which shows that the search goes on to other files
        // after the helper has failed.
        EXPECT_EQ(found_names(out, tree), row.found);
        EXPECT_EQ(skipped_of(out, tree), row.skipped);
    }
}

// The helper gets only regular files that say they are PDF: a named pipe would hold it until its
// time is up, and a file that is no PDF is read as bytes, as a .docx that is no package is.
TEST(DocumentRun, OnlyFilesThatArePdfGoToTheHelper) {
    TempTree tree;
    tree.write("in/a.pdf", "%PDF-1.4 whatever");
    // The PDF marker comes only after 1000 line feeds. Such a file must still go to the helper, so
    // a check of the first bytes alone would not be enough.
    tree.write("in/late.pdf", std::string(1000, '\n') + "%PDF-1.4 after a preamble");
    // Neither this file nor the next contains the PDF marker, so both are searched as bytes. One
    // holds the needle and one doesn't, which gives the plain run and the NOT run a file each to
    // find.
    tree.write("in/notes.pdf", "a needle in a text file named like a PDF");
    tree.write("in/other.pdf", "a text file named like a PDF");
    tree.write("in/plain.txt", "needle");
    // Nobody writes to this pipe, so opening it for reading would block. It must show up in
    // neither the found nor the skipped list.
    ASSERT_EQ(::mkfifo(tree.path("in/pipe.pdf").c_str(), 0600), 0);
    const std::string calls = tree.path("calls");
    // The helper gets the document's path as its second argument. The script appends it to the
    // log, reads the whole file, and then prints a match with the proper ending, so every file
    // handed to it counts as holding the needle whatever its bytes are.
    const std::string helper = fake_helper(tree, "helper",
                                           "echo \"$2\" >> '" + calls +
                                               "'; cat -- \"$2\" >/dev/null || exit 1; "
                                               "printf 'a needle\\n\\000end\\n'");
    for (bool opt_not : {false, true}) {
        SCOPED_TRACE(opt_not ? "NOT" : "plain");
        // The script appends to the log, so without this the second pass would also see the calls
        // of the first. Removing a file that does not exist yet is no error.
        std::filesystem::remove(calls);
        qm::SearchConfig cfg = document_search(tree, {"needle"});
        cfg.opt_not = opt_not;
        const RunOutcome out = run_engine(cfg, {.before_run = [&](qm::SearchEngine& e) {
                                              e.pdf_helper = helper;
                                              e.pdf_limits.seconds = 1;
                                          }});
        EXPECT_EQ(found_names(out, tree),
                  (opt_not ? Names{"other.pdf"} : Names{"a.pdf", "late.pdf", "notes.pdf", "plain.txt"}));
        EXPECT_EQ(skipped_of(out, tree), Names{});
        Names helped;
        // The log has one line per call and is sorted before comparing, as the order of the calls
        // doesn't matter. Repeated lines are kept, so a file handed over twice in one run would
        // fail the test.
        std::istringstream lines(TempTree::read_file(calls));
        for (std::string line; std::getline(lines, line);) helped.push_back(line.substr(tree.path("in").size() + 1));
        std::sort(helped.begin(), helped.end());
        EXPECT_EQ(helped, (Names{"a.pdf", "late.pdf"}));
    }
}

// Without a helper, PDF files are read as bytes, and the log says so.
TEST(DocumentRun, WithoutTheHelperPdfFilesAreBytes) {
    TempTree tree;
    tree.write("in/a.pdf", "%PDF-1.4 needle in the raw bytes");
    const RunOutcome out =
        run_engine(document_search(tree, {"needle"}),
                   {.before_run = [&](qm::SearchEngine& e) { e.pdf_helper = tree.path("bin/none"); }});
    EXPECT_EQ(found_names(out, tree), Names{"a.pdf"});
    // Counts entries equal to the whole message and asks for exactly one.
    EXPECT_EQ(std::count(out.log.begin(), out.log.end(),
                         "PDF text helper " + tree.path("bin/none") + " not found: PDF files are searched as bytes"),
              1);
}

TEST(DocumentRun, PdfTextThroughTheHelper) {
    // The helper's path is fixed at build time. Where there is none the test is skipped and not
    // failed, and the script helpers of the other tests still cover the engine's side.
    if (std::string(QM_PDFTEXT_HELPER).empty()) GTEST_SKIP() << "built without poppler: no PDF text helper";
    TempTree tree;
    // Two pages, so the rows can look for text on the second one and for a match that runs over
    // the page end, "42\ntotal".
    tree.write("in/invoice.pdf", make_pdf({"Invoice number 42", "Total due"}));
    tree.write("in/other.pdf", make_pdf({"Nothing to see"}));
    // It has the PDF marker, so it goes to the helper, which can't read it. That is why every row
    // below expects it as skipped, including the NOT rows, where it must not pass for a file
    // without the keyword. notes.pdf has no marker and is searched as bytes.
    tree.write("in/damaged.pdf", "%PDF-1.4\nthis is no PDF at all");
    tree.write("in/notes.pdf", "Invoice number 7, kept as plain text");
    struct Row {
        const char* name;
        std::vector<std::string> keywords;
        void (*options)(qm::SearchConfig&);
        Names expected;
    };
    const Row rows[] = {
        {"a word", {"invoice"}, [](qm::SearchConfig&) {}, {"invoice.pdf", "notes.pdf"}},
        {"on the second page", {"total due"}, [](qm::SearchConfig&) {}, {"invoice.pdf"}},
        {"pages end with a line feed", {"42\ntotal"}, [](qm::SearchConfig&) {}, {"invoice.pdf"}},
        {"whole word", {"numb"}, [](qm::SearchConfig& c) { c.opt_whole = true; }, {}},
        {"NOT", {"invoice"}, [](qm::SearchConfig& c) { c.opt_not = true; }, {"other.pdf"}},
        {"NOT, a file that is no PDF",
         {"kept"},
         [](qm::SearchConfig& c) { c.opt_not = true; },
         {"invoice.pdf", "other.pdf"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qm::SearchConfig cfg = document_search(tree, row.keywords);
        row.options(cfg);
        const RunOutcome out =
            run_engine(cfg, {.before_run = [](qm::SearchEngine& e) { e.pdf_helper = QM_PDFTEXT_HELPER; }});
        EXPECT_EQ(found_names(out, tree), row.expected);
        EXPECT_EQ(skipped_of(out, tree), Names{"damaged.pdf: document could not be read"});
    }
}

// A document inside an archive is read as a document, at every level the run opens, and is
// copied as the member it is; one named like a document that is none is searched as bytes.
TEST(DocumentRun, DocumentsInsideArchivesAreReadAsDocuments) {
    TempTree tree;
    // Kept in a variable because the same bytes are packed twice, once directly and once two
    // levels deep, and are compared with the copied files at the end.
    const std::string report =
        make_ooxml({{"word/document.xml", word("<w:p><w:r><w:t>Quarterly report</w:t></w:r></w:p>")}});
    const std::string broken = make_ooxml({{"word/document.xml", word("<w:p><w:r><w:t>Quarterly</w:r></w:p>")}});
    tree.write("in/pack.zip",
               make_zip({zip_member("docs/report.docx", report, 0), zip_member("fake.docx", "Quarterly as bytes"),
                         zip_member("broken.docx", broken), zip_member("notes.txt", "nothing here")}));
    tree.write("in/deep.tar.gz",
               make_tar({tar_file("inner.zip", make_zip({zip_member("report.docx", report)}))}, TarFilter::Gzip));
    struct Row {
        const char* name;
        bool documents;
        int depth;
        bool opt_not;
        Names found;
        Names skipped;
    };
    // The nested report needs two archives opened, deep.tar.gz and then inner.zip. With a depth of
    // 1 the outer one is opened and inner.zip is reported instead of searched. With documents
    // switched off, broken.docx is not skipped either, since its XML is not looked at.
    const Row rows[] = {
        {"documents",
         true,
         3,
         false,
         {"deep.tar.gz > inner.zip > report.docx", "pack.zip > docs/report.docx", "pack.zip > fake.docx"},
         {"pack.zip > broken.docx: document could not be read"}},
        {"switched off: compressed bytes", false, 3, false, {"pack.zip > fake.docx"}, {}},
        {"to the archive depth",
         true,
         1,
         false,
         {"pack.zip > docs/report.docx", "pack.zip > fake.docx"},
         {"deep.tar.gz > inner.zip: archive depth limit reached",
          "pack.zip > broken.docx: document could not be read"}},
        {"NOT", true, 3, true, {"pack.zip > notes.txt"}, {"pack.zip > broken.docx: document could not be read"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qm::SearchConfig cfg = document_search(tree, {"quarterly"});
        cfg.search_archives = true;
        cfg.search_documents = row.documents;
        cfg.archive_depth = row.depth;
        cfg.opt_not = row.opt_not;
        const RunOutcome out = run_engine(cfg);
        EXPECT_EQ(found_names(out, tree), row.found);
        EXPECT_EQ(skipped_of(out, tree), row.skipped);
    }

    // The copies are the members' own bytes.
    qm::SearchConfig cfg = document_search(tree, {"quarterly report"});
    cfg.search_archives = true;
    cfg.do_copy = true;
    cfg.target_copy_path = tree.path("out");
    const RunOutcome out = run_engine(cfg);
    EXPECT_EQ(out.copied, 2);
    Names copies;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree.path("out"))) {
        if (!e.is_regular_file()) continue;
        copies.push_back(e.path().filename().string());
        EXPECT_EQ(TempTree::read_file(e.path().string()), report);
    }
    std::sort(copies.begin(), copies.end());
    ASSERT_EQ(copies.size(), 2u);
    // Only the end of the name is compared, so a copy whose name has something put in front of
    // "report.docx" passes as well.
    EXPECT_EQ(copies[0].substr(copies[0].size() - std::string("report.docx").size()), "report.docx");
    EXPECT_TRUE(out.errors().empty());
}

// A PDF inside an archive goes to the helper as a file of its own, held aside for it in the
// temporary folder and gone after the run.
TEST(DocumentRun, PdfFilesInsideArchivesGoToTheHelper) {
    TempTree tree;
    // Only the first member contains "invoice", and in lower case. The helper's upper-cased text
    // is thus the one place where "INVOICE" can be found.
    tree.write("in/pack.zip",
               make_zip({zip_member("scan/a.pdf", "%PDF-1.4 invoice 42"), zip_member("b.pdf", "%PDF-1.4 other")}));
    // The helper's text is the file's bytes upper-cased: the raw bytes hold no "INVOICE".
    const std::string helper = fake_helper(tree, "helper", "tr a-z A-Z < \"$2\"; printf '\\n\\000end\\n'");
    std::filesystem::create_directories(tree.path("tmp"));
    const char* old = std::getenv("TMPDIR");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable. Afterwards the pointer is only tested for null.
    const std::string saved = old ? old : "";
    ASSERT_EQ(setenv("TMPDIR", tree.path("tmp").c_str(), 1), 0);
    qm::SearchConfig cfg = document_search(tree, {"INVOICE"});
    cfg.search_archives = true;
    // Without this the lower-case "invoice" in the raw bytes would match too, and the test would
    // pass even if the helper had not been used.
    cfg.opt_case = true;
    const RunOutcome out = run_engine(cfg, {.before_run = [&](qm::SearchEngine& e) { e.pdf_helper = helper; }});
    // The environment belongs to the whole test process, so it is put back before the checks. A
    // variable that was unset before is unset again, not left empty.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(found_names(out, tree), Names{"pack.zip > scan/a.pdf"});
    EXPECT_EQ(skipped_of(out, tree), Names{});
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("tmp")));
}
