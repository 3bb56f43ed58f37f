// The context preview: the worker's text for a file (hits, HEX mode, limits, encodings, long
// lines), the decoder against the engine's codecs, highlighting, and superseded previews.
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <random>

#include "engine/content/text_codecs.h"
#include "i18n/lang_manager.h"
#include "tests/support/temp_tree.h"
#include "ui/context_preview.h"
#include "ui/preview_decoder.h"

using namespace qm;

namespace {

QString hit_lines(int from, int to, const QString& text) {
    QStringList out;
    for (int i = from; i <= to; ++i) out << QStringLiteral("Line %1: %2").arg(i).arg(text);
    return out.join('\n');
}

// The highlighted stretches of the pane as "text@position".
QStringList highlighted(QTextEdit* pane) {
    QStringList out;
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().background().color() == QColor("yellow") &&
                f.charFormat().foreground().color() == QColor("black"))
                out << QStringLiteral("%1@%2").arg(f.text()).arg(f.position());
        }
    return out;
}

}  // namespace

class TestContextPreview : public QObject {
    Q_OBJECT
private slots:
    void init() { LM().set_current_lang("English"); }

    void worker_text_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("case_sensitive");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("expected");

        const QString no_match = QString::fromStdString(LM().get("ctx_no_match"));
        const QString limit = QStringLiteral("... (zobrazeno prvních 100 nálezů) ...");
        QByteArray many;
        for (int i = 0; i < 150; ++i) many += "hit\n";
        QByteArray exactly_100;
        for (int i = 0; i < 100; ++i) exactly_100 += "  hit  \r\n";
        QByteArray hundred_then_blank = exactly_100 + "\n";
        QByteArray late_hex(20000, 'x');
        late_hex.replace(17000, 2, "\xCA\xFE");

        QTest::newRow("hex: parsed terms, bad ones dropped")
            << QByteArray("MZ\x90\x00rest", 7) << "4D 5A, zz, 4d5A9, 90 00" << true << false << false << "UTF-8"
            << "HEX Match: 4D5A\nHEX Match: 9000";
        QTest::newRow("hex: only the first 16384 bytes")
            << late_hex << "CA FE" << true << false << false << "UTF-8" << no_match;
        QTest::newRow("hex: nothing parses") << QByteArray("x") << "zz, 1" << true << false << false << "UTF-8"
                                             << "No keywords.";
        QTest::newRow("only commas") << QByteArray("x") << ", ," << false << false << false << "UTF-8"
                                     << "No keywords.";
        QTest::newRow("150 hits: 100 and the limit line")
            << many << "hit" << false << false << false << "UTF-8" << hit_lines(1, 100, "hit") + "\n" + limit;
        QTest::newRow("100th hit on the last line: no limit line")
            << exactly_100 << "hit" << false << false << false << "UTF-8" << hit_lines(1, 100, "hit");
        QTest::newRow("an empty line after the 100th hit brings the limit line")
            << hundred_then_blank << "hit" << false << false << false << "UTF-8"
            << hit_lines(1, 100, "hit") + "\n" + limit;
        QTest::newRow("empty lines are counted; CR, CR LF and LF end lines")
            << QByteArray("\n\r\n  foo bar \rx\rfoo") << "foo" << false << false << false << "UTF-8"
            << "Line 3: foo bar\nLine 5: foo";
        QTest::newRow("whole words") << QByteArray("concatenate\ncat and concatenate\n_cat cat_\n") << "cat" << false
                                     << true << false << "UTF-8"
                                     << "Line 2: cat and concatenate";
        QTest::newRow("whole words, Unicode letters are word characters")
            << QByteArray("\xc3\xa9t\xc3\xa9 x\n\xc3\xa9t\xc3\xa9\n") << QString::fromUtf8("été") << false << true
            << false << "UTF-8" << QString::fromUtf8("Line 1: été x\nLine 2: été");
        QTest::newRow("case-insensitive by default")
            << QByteArray("AN ERROR\nfine\n") << "error" << false << false << false << "UTF-8"
            << "Line 1: AN ERROR";
        QTest::newRow("case-sensitive") << QByteArray("AN ERROR\nan error\n") << "error" << false << false << true
                                        << "UTF-8"
                                        << "Line 2: an error";
        QTest::newRow("any term makes a hit")
            << QByteArray("one\ntwo\nthree\n") << " three ,, one" << false << false << false << "UTF-8"
            << "Line 1: one\nLine 3: three";
        QTest::newRow("no hit") << QByteArray("abc\n") << "zzz" << false << false << false << "UTF-8" << no_match;
        QTest::newRow("ASCII: high bytes replaced") << QByteArray("caf\xc3\xa9 x\n") << "x" << false << false << false
                                                    << "ASCII" << QString::fromUtf8("Line 1: caf\ufffd\ufffd x");
        QTest::newRow("UTF-8: bad bytes replaced") << QByteArray("a\xff\xc3 x\n") << "x" << false << false << false
                                                   << "UTF-8" << QString::fromUtf8("Line 1: a\ufffd\ufffd x");
        QTest::newRow("CP1250") << QByteArray("\x8a\xe8 x\n") << QString::fromUtf8("Šč") << false << false << false
                                << "CP1250" << QString::fromUtf8("Line 1: Šč x");
        QTest::newRow("ISO-8859-1") << QByteArray("\xe9t\xe9\n") << QString::fromUtf8("ÉTÉ") << false << false << false
                                    << "ISO-8859-1" << QString::fromUtf8("Line 1: été");
        QTest::newRow("UTF-16 without BOM is little-endian")
            << QByteArray("a\0\n\0h\0i\0", 8) << "hi" << false << false << false << "UTF-16"
            << "Line 2: hi";
        QTest::newRow("UTF-16 big-endian BOM") << QByteArray("\xfe\xff\0h\0i\0\r\0\n\0h", 13) << "h" << false << false
                                               << false << "UTF-16" << QString::fromUtf8("Line 1: hi\nLine 2: h\ufffd");
        QTest::newRow("unknown encoding reads as UTF-8")
            << QByteArray("\xc3\xa9 x") << "x" << false << false << false << "KOI8" << QString::fromUtf8("Line 1: é x");
    }
    void worker_text() {
        QFETCH(QByteArray, content);
        QFETCH(QString, keywords);
        QFETCH(bool, hex);
        QFETCH(bool, whole);
        QFETCH(bool, case_sensitive);
        QFETCH(QString, encoding);
        QFETCH(QString, expected);
        test::TempTree tree({{"f", content.toStdString()}});
        PreviewSnapshot snap{keywords.trimmed(), hex, whole, case_sensitive, encoding};
        QCOMPARE(find_context(tree.path("f"), snap).text, expected);
    }

    void errors_and_special_files() {
        test::TempTree tree({{std::string("dir/"), std::string()}});
        PreviewSnapshot snap{"x", false, false, false, "UTF-8"};
        const QString missing = find_context(tree.path("gone.txt"), snap).text;
        QVERIFY2(missing.startsWith("Error: ") && missing.size() > 7, qPrintable(missing));
        QVERIFY(find_context(tree.path("dir"), snap).text.startsWith("Error: "));
    }

    // A line far longer than what is shown is never held whole: it is shown cut, and hits
    // anywhere in it, also across read blocks, are still found.
    void long_lines_are_cut_but_searched() {
        std::string line(200000, 'a');
        line.replace(150000, 6, " word ");
        std::string boundary(65536 - 4, 'b');
        boundary += " cat";  // "cat" ends exactly at the first read block's end
        boundary += "enate tail\n";
        test::TempTree tree({{"long", "short word\n" + line + "\n"}, {"edge", boundary}});
        PreviewSnapshot snap{"word", false, true, false, "UTF-8"};
        const QStringList lines = find_context(tree.path("long"), snap).text.split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Line 1: short word"));
        QCOMPARE(lines[1], QStringLiteral("Line 2: ") + QString(kLineShowCap, 'a') + kLineCutMark);

        const QString no_match = QString::fromStdString(LM().get("ctx_no_match"));
        QCOMPARE(find_context(tree.path("edge"), {"cat", false, true, false, "UTF-8"}).text, no_match);
        QVERIFY(
            find_context(tree.path("edge"), {"catenate", false, false, false, "UTF-8"}).text.startsWith("Line 1: bbb"));
        QVERIFY(
            find_context(tree.path("edge"), {"catenate", false, true, false, "UTF-8"}).text.startsWith("Line 1: bbb"));
    }

    void cancelled_preview_stops_early() {
        std::string many;
        for (int i = 0; i < 100000; ++i) many += "nothing here\n";
        test::TempTree tree({{"big", many}});
        int polls = 0;
        find_context(tree.path("big"), {"zzz", false, false, false, "UTF-8"}, [&] { return ++polls > 1; });
        QCOMPARE(polls, 2);  // asked once before each block; the second answer stopped it
    }

    // The preview's decoder is the engine's stream decoder (whose block independence the engine
    // tests prove) with its text handed over as QString.
    void decoder_adapts_engine_stream_decoder() {
        const std::string bytes(
            "\xff\xfe"
            "a\0\xd8\x3d\xde\x00\xc3\xa9\xe2\x82",
            12);
        for (const char* name : {"UTF-8", "UTF-16", "CP1250", "ASCII", "ISO-8859-1", "no such name"}) {
            PreviewDecoder dec(QString::fromLatin1(name));
            QString got;
            for (char c : bytes) dec.decode(&c, 1, got);
            dec.finish(got);
            QCOMPARE(got, QString::fromStdString(decode_text(bytes, encoding_from_name(name), Undecodable::Replace)));
        }
    }

    void highlighting() {
        QTextEdit pane;
        const QString text = QStringLiteral("Line 1: ERROR error\nLine 2: concatenate cat");
        update_ctx_ui(&pane, text, {"error", "cat"}, false, false);
        QCOMPARE(pane.toPlainText(), text);
        QVERIFY(pane.isReadOnly());
        QCOMPARE(highlighted(&pane), (QStringList{"ERROR@8", "error@14", "cat@31", "cat@40"}));
        update_ctx_ui(&pane, text, {"error"}, false, true);
        QCOMPARE(highlighted(&pane), QStringList{"error@14"});
        update_ctx_ui(&pane, QStringLiteral("aaaa"), {"aa"}, false, false);
        QCOMPARE(highlighted(&pane), QStringList{"aaaa@0"});  // two touching, non-overlapping occurrences
        update_ctx_ui(&pane, QStringLiteral("HEX Match: 4D5A"), {"4D5A"}, true, false);
        QCOMPARE(highlighted(&pane), QStringList{});
    }

    void selection_previews() {
        std::string big;
        for (int i = 0; i < 400000; ++i) big += "filler line without the word\n";
        big += "needle at the end\n";
        test::TempTree tree({{"big.txt", big},
                             {"small.txt", "a needle\n"},
                             {"a > b.txt", "needle\n"},
                             {"codes.txt", "ab-1\n\xC5\xBElu\xC5\xA5 ABC-12 xyz-3\n"}});
        QTextEdit pane;
        bool hex = false;
        ContextPreview preview(
            &pane, [&] { return hex; }, [] { return false; });
        QSignalSpy shown(&preview, &ContextPreview::shown);
        PreviewSnapshot snap{"needle", false, false, false, "UTF-8"};

        preview.on_select_file(tree.path("big.txt"), true, snap);
        QCOMPARE(pane.toPlainText(), QStringLiteral("Preview for archived files not supported yet."));
        preview.on_select_file(tree.path("small.txt"), false, {"", false, false, false, "UTF-8"});
        QCOMPARE(pane.toPlainText(), QStringLiteral("No keyword."));

        // A name holding " > " that is no archive member previews like any file.
        preview.on_select_file(tree.path("a > b.txt"), false, snap);
        QCOMPARE(pane.toPlainText(), QString::fromStdString(LM().get("ctx_loading")));
        QVERIFY(shown.wait(5000));
        QCOMPARE(pane.toPlainText(), QStringLiteral("Line 1: needle"));
        QCOMPARE(highlighted(&pane), QStringList{"needle@8"});

        // Regular expressions pick the lines and the stretches the engine's patterns find.
        preview.on_select_file(tree.path("codes.txt"), false, {"[a-z]{3}-\\d+", false, false, false, "UTF-8", true});
        QVERIFY(shown.wait(5000));
        QCOMPARE(pane.toPlainText(), QStringLiteral("Line 2: \u017Eluť ABC-12 xyz-3"));
        QCOMPARE(highlighted(&pane), (QStringList{"ABC-12@13", "xyz-3@20"}));

        // The slow preview is superseded: only the newer result reaches the pane.
        preview.on_select_file(tree.path("big.txt"), false, snap);
        preview.on_select_file(tree.path("small.txt"), false, snap);
        QVERIFY(shown.wait(5000));
        QCOMPARE(pane.toPlainText(), QStringLiteral("Line 1: a needle"));
        QTest::qWait(1500);
        QCOMPARE(shown.count(), 3);
        QCOMPARE(pane.toPlainText(), QStringLiteral("Line 1: a needle"));
    }
};

QTEST_MAIN(TestContextPreview)
#include "test_context_preview.moc"
