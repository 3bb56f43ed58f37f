// The context preview: the pane's text and highlights for files and archive members (context,
// gaps, HEX rows, the hit cap, fixed messages), superseded previews, and F3 / Shift+F3. Which
// occurrences count and how lines are cut is the engine's hit listing, tested there.
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "tests/support/archive_builders.h"
#include "tests/support/document_builders.h"
#include "tests/support/temp_tree.h"
#include "ui/context_preview.h"

using namespace qm;

namespace {

// The highlighted stretches of the pane as "text@position".
QStringList highlighted(QTextEdit* pane) {
    // A fragment is a run of text with one format, so two hits that touch would come back as one
    // entry. Positions count from the start of the document, not of the block.
    QStringList out;
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Text without a format also reports black, the colour of a default brush, so it is
            // the yellow background that tells a hit from plain text.
            if (f.charFormat().background().color() == QColor("yellow") &&
                f.charFormat().foreground().color() == QColor("black"))
                out << QStringLiteral("%1@%2").arg(f.text()).arg(f.position());
        }
    return out;
}

// Lets a table row spell a request in short form. Keywords are split at commas and trimmed, so
// "cat, con" gives two terms; a regular expression holding a comma would be split as well. Each
// letter in flags turns on one option: h for hex, c for case, w for whole words, r for regular
// expressions, 6 for UTF-16.
PreviewRequest request(const QString& keywords, const QString& flags = {}, int context = 0) {
    PreviewRequest r;
    for (const QString& k : keywords.split(u',', Qt::SkipEmptyParts))
        if (!k.trimmed().isEmpty()) r.config.content_keywords.push_back(k.trimmed().toStdString());
    r.config.opt_hex = flags.contains(u'h');
    r.config.opt_case = flags.contains(u'c');
    r.config.opt_whole = flags.contains(u'w');
    r.config.opt_content_regex = flags.contains(u'r');
    if (flags.contains(u'6')) r.config.opt_encoding = Encoding::Utf16;
    r.context_lines = context;
    // Judged on the whole text, not on the terms: "," gives no term and yet does not count as
    // empty.
    r.box_empty = keywords.trimmed().isEmpty();
    return r;
}

QString no_match_text() { return QString::fromStdString(LM().get("ctx_no_match")); }

}  // namespace

// Two ways in are tested. find_context returns its result to the caller, and update_ctx_ui then
// lays that into a pane. ContextPreview fills its pane after on_select_file has returned and emits
// shown, so those tests wait on a signal spy.
class TestContextPreview : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row, so a language set elsewhere
    // does not reach the texts compared there.
    void init() { LM().set_current_lang("English"); }

    void pane_text_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("hits");

        // Twelve lines with hits on 3 and 11. One line of context gives the groups 2 to 4 and 10
        // to 12, and the lines between them shrink to "--". Numbers are padded to the width of the
        // largest one shown.
        QByteArray ten;
        for (int i = 1; i <= 12; ++i) ten += (i == 3 || i == 11 ? "line hit\n" : "line\n");
        QByteArray many;
        for (int i = 0; i < 1005; ++i) many += "hit\n";
        QString many_text;
        for (int i = 1; i <= 1001; ++i)
            many_text += QString::number(i).rightJustified(4, u' ') + (i <= 1000 ? ": hit\n" : "- hit\n");
        many_text += QStringLiteral("... (first 1000 hits shown) ...");
        const QString no_match = QString::fromStdString(LM().get("ctx_no_match"));

        QTest::newRow("context lines, numbers padded, a gap between groups")
            << ten << "hit"
            << "" << 1 << " 2- line\n 3: line hit\n 4- line\n--\n10- line\n11: line hit\n12- line"
            << QStringList{"hit@18", "hit@52"};
        QTest::newRow("no context: the hit lines only, lines kept as they are")
            << QByteArray("  a\tneedle  \nx\n") << "NEEDLE"
            << "" << 0 << "1:   a\tneedle  " << QStringList{"needle@7"};
        // "concat" contains both terms but is neither as a whole word, so only the outer two words
        // count: 3 characters of prefix, then 11 more to the second "cat".
        QTest::newRow("every hit of every term on a line")
            << QByteArray("cat concat cat\n") << "cat, con"
            << "w" << 0 << "1: cat concat cat" << QStringList{"cat@3", "cat@14"};
        // Positions count characters, not bytes: the prefix takes 3 and the first word with its
        // blank 5, so the first match is at 8, where UTF-8 bytes would give 10.
        QTest::newRow("regular expressions highlight their matches")
            << QByteArray("ab-1\n\xC5\xBElu\xC5\xA5 ABC-12 xyz-3\n") << "[a-z]{3}-\\d+"
            << "r" << 0 << QString::fromUtf8("2: žluť ABC-12 xyz-3") << QStringList{"ABC-12@8", "xyz-3@15"};
        // The size is passed because the bytes hold nuls, at which a plain literal would end. The
        // byte order mark does not show in the text, so "hi" follows the prefix directly.
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFEh\0i\0\n\0", 8) << "HI"
                                << "6" << 0 << "1: hi" << QStringList{"hi@3"};
        // "zz" is no hex and is passed over. The first row is 10 + 47 + 2 + 16 characters and a
        // line break, 76 in all, so the hit in the second row starts at 86. The 44 blanks fill the
        // hex column, 47 wide and holding 5, plus the gap of 2, which puts the text half at 135.
        QTest::newRow("hex rows with offsets, the context row marked apart")
            << QByteArray("0123456789abcdefMZ") << "4D 5A, zz"
            << "h" << 1
            << "00000000- 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
               "00000010: 4D 5A" +
                QString(44, u' ') + "MZ"
            << QStringList{"4D 5A@86", "MZ@135"};
        QTest::newRow("the first 1000 hits, their context, then the cap line") << many << "hit"
                                                                               << "" << 1 << many_text << QStringList{};
        QTest::newRow("no hit") << QByteArray("abc\n") << "zzz"
                                << "" << 2 << no_match << QStringList{};
        // Neither "zz" nor a lone digit makes a byte, so no term is left, and the message differs
        // from the one for a search without a hit.
        QTest::newRow("hex: nothing parses") << QByteArray("x") << "zz, 1"
                                             << "h" << 2 << "No keywords." << QStringList{};
    }
    void pane_text() {
        QFETCH(QByteArray, content);
        QFETCH(QString, keywords);
        QFETCH(QString, flags);
        QFETCH(int, context);
        QFETCH(QString, expected);
        QFETCH(QStringList, hits);
        test::TempTree tree({{"f", content.toStdString()}});
        const PreviewResult result = find_context(tree.path("f"), nullptr, request(keywords, flags, context));
        QCOMPARE(result.text, expected);
        // This row leaves its hits column empty, as a thousand entries would be unwieldy. Only the
        // number of spans is checked, and the pane is not filled.
        if (QTest::currentDataTag() == QByteArray("the first 1000 hits, their context, then the cap line")) {
            QCOMPARE(result.spans.size(), std::size_t(1000));
            return;
        }
        QTextEdit pane;
        update_ctx_ui(&pane, result);
        // The pane must hold the same text as the result, since the highlight positions checked
        // next are counted in it.
        QCOMPARE(pane.toPlainText(), expected);
        QCOMPARE(highlighted(&pane), hits);
        QVERIFY(pane.isReadOnly());
    }

    // A listing cut at the cap says so above the pane, not only on its last line.
    void the_hit_cap_is_said_at_the_top() {
        QByteArray many;
        for (int i = 0; i < 1005; ++i) many += "hit\n";
        test::TempTree tree({{"many", many.toStdString()}, {"few", "hit\nhit\n"}});
        const PreviewResult capped = find_context(tree.path("many"), nullptr, request("hit"));
        QVERIFY2(capped.note.contains("1000"), qPrintable(capped.note));
        QCOMPARE(find_context(tree.path("few"), nullptr, request("hit")).note, QString());
        QTextEdit pane;
        ContextPreview preview(&pane);
        // Connected before the file is picked, so the signal cannot come before the spy listens.
        QSignalSpy shown(&preview, &ContextPreview::shown);
        preview.on_select_file(tree.path("many"), nullptr, request("hit"));
        QVERIFY(shown.wait(5000));
        QCOMPARE(preview.note(), capped.note);
        // Clearing must take the note away too, or it would stand above an empty pane.
        preview.clear();
        QCOMPARE(preview.note(), QString());
    }

    // A text hit in a binary file: offset and hex rows with the hit marked in both halves, not
    // the file's bytes decoded as text.
    void binary_file_hits_as_hex_rows() {
        // The size of 12 is given because the bytes begin and end with a nul.
        const QByteArray bytes("\x00\x01\x02 needle\xFF\x00", 12);
        test::TempTree tree({{"a.bin", bytes.toStdString()}, {"a.txt", "a needle\n"}});
        const PreviewResult result = find_context(tree.path("a.bin"), nullptr, request("needle"));
        QVERIFY2(result.text.startsWith("00000000: 00 01 02 20 6E 65 65 64 6C 65 FF 00"), qPrintable(result.text));
        QVERIFY2(result.text.endsWith("... needle.."), qPrintable(result.text));
        QTextEdit pane;
        update_ctx_ui(&pane, result);
        // The hit starts at byte 4. In the hex half that is 10 + 4 * 3 = 22; the text half begins
        // at 10 + 47 + 2 = 59, which gives 63.
        QCOMPARE(highlighted(&pane), (QStringList{"6E 65 65 64 6C 65@22", "needle@63"}));
        // Text stays text; and UTF-16, whose NULs are half its characters, stays text too.
        QCOMPARE(find_context(tree.path("a.txt"), nullptr, request("needle")).text, QStringLiteral("1: a needle"));
        test::TempTree wide({{"w.txt", std::string("\xFF\xFEh\0i\0\n\0", 8)}});
        QCOMPARE(find_context(wide.path("w.txt"), nullptr, request("hi", "6")).text, QStringLiteral("1: hi"));
    }

    void archive_members_and_errors() {
        test::TempTree tree({{std::string("dir/"), std::string()}});
        test::ZipMember note;
        note.name = "docs/note.txt";
        note.data = "one\nthe needle\n";
        tree.write("a.zip", test::make_zip({note}));
        test::TarMember odd;
        odd.path = "x > y.txt";
        odd.data = "needle\n";
        tree.write("b.tar", test::make_tar({odd}));
        const PreviewRequest r = request("needle");
        // Hands over the place twice, as the text a row shows and as the structure behind it. For
        // "x > y.txt" the text alone could be cut at either " > ", so the structure has to decide.
        auto member = [&](const std::string& archive, const std::string& path) {
            const MemberPath place{tree.path(archive), {}, path};
            return find_context(display_path(place), &place, r).text;
        };
        QCOMPARE(member("a.zip", "docs/note.txt"), QStringLiteral("2: the needle"));
        // A member's own name may hold " > ": the row's place says where it is.
        QCOMPARE(member("b.tar", "x > y.txt"), QStringLiteral("1: needle"));
        QVERIFY(member("a.zip", "gone.txt").startsWith("Error: "));
        const QString missing = find_context(tree.path("gone.txt"), nullptr, r).text;
        // "Error: " is 7 characters long, so a longer text means that a reason follows it.
        QVERIFY2(missing.startsWith("Error: ") && missing.size() > 7, qPrintable(missing));
        QVERIFY(find_context(tree.path("dir"), nullptr, r).text.startsWith("Error: "));
        // A name holding " > " that is no archive member previews like any file.
        tree.write("c > d.txt", "needle\n");
        QCOMPARE(find_context(tree.path("c > d.txt"), nullptr, r).text, QStringLiteral("1: needle"));
    }

    // With documents searched, a document previews the text its content test reads; without,
    // its bytes, as any file (a deflated package shows no hit). A document inside an archive is
    // read as the run read it, as its text too.
    void documents_show_their_text_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("documents");
        QTest::addColumn<bool>("in_zip");
        QTest::addColumn<QString>("expected");
        const std::string docx =
            test::make_ooxml({{"word/document.xml",
                               std::string("<w:document xmlns:w=\"") + test::kWordNs +
                                   "\"><w:body><w:p><w:r><w:t>First paragraph</w:t></w:r></w:p>"
                                   "<w:p><w:r><w:t>the budget needle</w:t></w:r></w:p></w:body></w:document>"}});
        const std::string odt = test::make_odf(
            "application/vnd.oasis.opendocument.text",
            test::odf_content("<office:text><text:p>One</text:p><text:p>Two needle</text:p></office:text>"));
        const QString no_match = QString::fromStdString(LM().get("ctx_no_match"));
        // Each kind of file is tried on disk and as a zip member, and both must give the same
        // text.
        for (const bool in_zip : {false, true}) {
            const std::string where = in_zip ? ", in a zip" : "";
            QTest::newRow(("docx, documents on" + where).c_str())
                << "r.docx" << QByteArray::fromStdString(docx) << true << in_zip
                << "1- First paragraph\n2: the budget needle";
            QTest::newRow(("docx, documents off" + where).c_str())
                << "r.docx" << QByteArray::fromStdString(docx) << false << in_zip << no_match;
            QTest::newRow(("odt, documents on" + where).c_str())
                << "l.odt" << QByteArray::fromStdString(odt) << true << in_zip << "1- One\n2: Two needle";
            // A file named like a document that is none shows its bytes either way.
            QTest::newRow(("not a package, documents on" + where).c_str())
                << "fake.docx" << QByteArray("plain needle text") << true << in_zip << "1: plain needle text";
        }
    }
    void documents_show_their_text() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, documents);
        QFETCH(bool, in_zip);
        QFETCH(QString, expected);
        const std::string file = name.toStdString();
        // The same bytes are written either under their own name or as the one member of a.zip.
        test::TempTree tree(
            {{in_zip ? "a.zip" : file,
              in_zip ? test::make_zip({test::zip_member(file, bytes.toStdString())}) : bytes.toStdString()}});
        // One line of context makes the paragraph before the hit show as well, which proves that
        // paragraphs become lines.
        PreviewRequest r = request("needle", {}, 1);
        r.config.search_documents = documents;
        QTextEdit pane;
        ContextPreview preview(&pane);
        QSignalSpy shown(&preview, &ContextPreview::shown);
        // A null place means a plain file. It is a shared pointer, unlike the plain one
        // find_context takes, because on_select_file returns before its preview is done.
        const std::shared_ptr<const MemberPath> place =
            in_zip ? std::make_shared<const MemberPath>(MemberPath{tree.path("a.zip"), {}, file}) : nullptr;
        preview.on_select_file(place ? display_path(*place) : tree.path(file), place, r);
        QVERIFY(shown.wait(5000));
        QCOMPARE(pane.toPlainText(), expected);
        // Each document holds the word once, so there is one highlight, or none under the no-match
        // text.
        QCOMPARE(highlighted(&pane).size(), expected.contains(no_match_text()) ? 0 : 1);
    }

    void stale_preview_never_overwrites_a_newer_one() {
        // About 11.6 million bytes, so that this search is still busy when the small file is
        // picked. The needle at the end gives a late result a text of its own, which would be
        // noticed in the pane.
        std::string big;
        for (int i = 0; i < 400000; ++i) big += "filler line without the word\n";
        big += "needle at the end\n";
        test::TempTree tree({{"big.txt", big}, {"small.txt", "a needle\n"}});
        QTextEdit pane;
        ContextPreview preview(&pane);
        QSignalSpy shown(&preview, &ContextPreview::shown);

        // Without a term the message is set at once and shown is not emitted, which the count of 1
        // further down relies on.
        preview.on_select_file(tree.path("small.txt"), nullptr, request(" "));
        QCOMPARE(pane.toPlainText(), QStringLiteral("No keyword."));
        preview.on_select_file(tree.path("big.txt"), nullptr, request("needle"));
        // The loading text is in place as soon as the call returns, before events are processed.
        QCOMPARE(pane.toPlainText(), QString::fromStdString(LM().get("ctx_loading")));
        preview.on_select_file(tree.path("small.txt"), nullptr, request("needle"));
        QVERIFY(shown.wait(5000));
        QCOMPARE(pane.toPlainText(), QStringLiteral("1: a needle"));
        // Keeps the event loop running so that a late result of the big file would have time to
        // arrive. The count must stay at 1, for the small file alone.
        QTest::qWait(1500);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(pane.toPlainText(), QStringLiteral("1: a needle"));

        // START empties the pane and drops the preview in flight.
        preview.on_select_file(tree.path("big.txt"), nullptr, request("needle"));
        preview.clear();
        QTest::qWait(1500);
        QCOMPARE(shown.count(), 1);
        QVERIFY(pane.toPlainText().isEmpty());
    }

    void f3_moves_between_hits() {
        test::TempTree tree({{std::string("f"), std::string("a hit\nnone\nhit hit\n")}});
        QTextEdit pane;
        ContextPreview preview(&pane);
        QSignalSpy shown(&preview, &ContextPreview::shown);
        preview.next_hit();  // nothing shown: nothing happens
        QCOMPARE(preview.current_hit(), -1);
        preview.on_select_file(tree.path("f"), nullptr, request("hit", {}, 1));
        QVERIFY(shown.wait(5000));
        QCOMPARE(pane.toPlainText(), QStringLiteral("1: a hit\n2- none\n3: hit hit"));
        // One walk, not separate cases: each step starts from the hit the last one left. Going
        // forward from hit 2 wraps to 0, and going back from 0 wraps to 2. Hits lie at 5, 20 and
        // 24 because the first two lines take 9 and 8 characters.
        const struct {
            bool forward;
            int hit;
            int position;
        } steps[] = {{true, 0, 5}, {true, 1, 20}, {true, 2, 24}, {true, 0, 5}, {false, 2, 24}, {false, 1, 20}};
        for (const auto& step : steps) {
            if (step.forward) preview.next_hit();
            else preview.previous_hit();
            QCOMPARE(preview.current_hit(), step.hit);
            QCOMPARE(pane.textCursor().selectionStart(), step.position);
            QCOMPARE(pane.textCursor().selectedText(), QStringLiteral("hit"));
        }
        // A new preview starts before its first hit, and the hit selected last leaves no format
        // behind for the texts that follow.
        preview.on_select_file(tree.path("f"), nullptr, request("hit"));
        // Checked before shown arrives: the hit index is reset by picking a file, not by its
        // result. Otherwise F3 could act on hits of a text that is gone.
        QCOMPARE(preview.current_hit(), -1);
        QVERIFY(highlighted(&pane).isEmpty());
        QVERIFY(shown.wait(5000));
        QCOMPARE(pane.toPlainText(), QStringLiteral("1: a hit\n--\n3: hit hit"));
        QCOMPARE(highlighted(&pane), (QStringList{"hit@5", "hit@15", "hit@19"}));
    }
};

// QTextEdit needs the application object that this macro creates. The moc output is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestContextPreview)
#include "test_context_preview.moc"
