// The results model: batches on top newest first, the five column texts, headings per language,
// sorting by each column (also of rows that arrive later) and the filter box's rule.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "i18n/lang_manager.h"
#include "tests/support/window_harness.h"
#include "ui/results_model.h"

using qm::test::settled;

using namespace qm;

namespace {
// Builds a plain file row: member is not given, so it keeps its default. Tests that look at
// neither size nor time leave them at 1 and 0.
FoundRow row(std::string path, std::int64_t size = 1, double mtime = 0) { return {std::move(path), size, mtime}; }

// Reads the shown rows from top to bottom through path_text, so one comparison of lists checks
// order, content and row count together.
QStringList paths(const ResultsModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.path_text(r);
    return out;
}
}  // namespace

// QtTest runs each private slot as a test, except that init runs before each of them and a slot
// ending in _data supplies the rows for its namesake. Arranging finishes after the call that asks
// for it, so the tests wait on settled() before they read an arranged list.
class TestResultsModel : public QObject {
    Q_OBJECT
private slots:
    // The language is shared by the whole process. headings_follow_language switches it to German,
    // and without this reset the tests after it would run with that language.
    void init() { LM().set_current_lang("English"); }

    void batches_go_on_top_newest_first() {
        ResultsModel model;
        // The tester listens to the model's signals and checks its indexes and row counts on each
        // change. A mismatch is reported as a failure of the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.prepend_batch({row("a"), row("b")});
        // An empty batch has to stay silent: an insertion signal for it would have a last row
        // before its first, and the count checked below would be 3.
        model.prepend_batch({});
        model.prepend_batch({row("c"), row("d"), row("e")});
        QCOMPARE(inserted.count(), 2);  // one insertion per non-empty batch
        // The arguments of rowsInserted are parent, first and last. The second signal belongs to
        // the batch c, d, e, so it must span rows 0 to 2, above the older two.
        QCOMPARE(inserted.at(1).at(1).toInt(), 0);
        QCOMPARE(inserted.at(1).at(2).toInt(), 2);
        QCOMPARE(paths(model), (QStringList{"e", "d", "c", "b", "a"}));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // Prepending has to work again from an empty model, with no row or offset left over from
        // before clear().
        model.prepend_batch({row("f")});
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("f"));
    }

    void texts_shown() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDateTime when(QDate(2024, 3, 7), QTime(9, 5, 42));
        // QDateTime takes the date and time as local time, so the expected text is the same in any
        // time zone. The extra 0.75 s makes it 09:05:42.75, and the seconds must not show.
        const double t = static_cast<double>(when.toSecsSinceEpoch()) + 0.75;
        // Not valid UTF-8: shown with U+FFFD, the bytes kept as they are.
        model.prepend_batch({row("/d/\xff.TXT", 2048, t), member_row({"/d/a.zip", {}, "x/y.txt"}, -1, t),
                             row("/d/z", 5, 1e300), row("/.profile", 0, t)});
        const QStringList expected[] = {
            {"/.profile", ".profile", "/", "0 B", "2024-03-07 09:05", "", ""},
            {"/d/z", "z", "/d", "5 B", "", "", ""},
            {"/d/a.zip > x/y.txt", "x/y.txt", "/d/a.zip", "??", "2024-03-07 09:05", "txt", ""},
            {"/d/\ufffd.TXT", "\ufffd.TXT", "/d", "2.00 KB", "2024-03-07 09:05", "txt", ""},
        };
        QCOMPARE(model.rowCount(), 4);
        for (int r = 0; r < 4; ++r) {
            QStringList shown{model.index(r, 0).data(Qt::ToolTipRole).toString()};
            for (int c = 0; c < ResultsModel::kColumnCount; ++c) shown << model.index(r, c).data().toString();
            QCOMPARE(shown, expected[r]);
        }
        // The shown text cannot be turned back into the path, since U+FFFD replaces the byte 0xff.
        // Code that needs the real file has to take the path from row_at.
        QCOMPARE(model.row_at(3).path, std::string("/d/\xff.TXT"));
        // The text "/d/a.zip > x/y.txt" alone could also be a file's name. The member field is
        // what tells archive and inner path apart, so it must survive storing.
        QVERIFY(model.row_at(2).member && *model.row_at(2).member == (MemberPath{"/d/a.zip", {}, "x/y.txt"}));
        QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    }

    // The date column cuts a moment to its minute: the last instant of a minute (here within half
    // a microsecond of the next) is still that minute, not one rounded into the next.
    void date_text_cuts_to_the_minute() {
        // This is 09:05:59 in whole seconds. Doubles of this size are about 0.24 microseconds
        // apart, so adding 0.9999995 still gives a value below 09:06:00, while rounding it to
        // milliseconds would reach the next minute.
        const double minute_end = static_cast<double>(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 59)).toSecsSinceEpoch());
        QCOMPARE(format_date_text(minute_end + 0.9999995), QStringLiteral("2024-03-07 09:05"));
        QCOMPARE(format_date_text(minute_end + 1), QStringLiteral("2024-03-07 09:06"));
        // NaN is no moment at all and gives an empty text, as the out-of-range 1e300 does in
        // texts_shown.
        QCOMPARE(format_date_text(std::nan("")), QString());
    }

    void headings_follow_language() {
        ResultsModel model;
        QSignalSpy changed(&model, &QAbstractItemModel::headerDataChanged);
        LM().set_current_lang("Deutsch");
        model.retranslate();
        // One signal has to cover the whole header; a signal for each column would make this count
        // larger.
        QCOMPARE(changed.count(), 1);
        QStringList headings;
        for (int c = 0; c < ResultsModel::kColumnCount; ++c) headings << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headings,
                 (QStringList{"Name", "Ordner", QString::fromUtf8("Größe"), QString::fromUtf8("Änderungsdatum"), "Typ",
                              "Treffer"}));
        // Rows have no headings of their own, so the vertical header must answer with an invalid
        // value.
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    }

    // Each column's order, both ways; the rows arrive in two batches, the second after the sort
    // is in place, so it is merged into sorted places.
    void sort_by_column_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // Numbers compare by value and case is ignored, hence File1, file2, file10. The archive
        // member is placed by its inner name, readme.md, between notes and Zeta. The two
        // file10.txt have equal names and come as /b, then /c.
        const QStringList by_name{"/x/File1.txt",  "/a/file2.TXT", "/b/file10.txt",
                                  "/c/file10.txt", "/w/notes",     "/d/pack.zip > readme.md",
                                  "/m/Zeta.log"};
        QTest::newRow("name, natural") << int(ResultsModel::kColName) << int(Qt::AscendingOrder) << by_name;
        QStringList reversed = by_name;
        // Descending is the exact mirror of ascending here, ties included: /c/file10.txt now comes
        // before /b/file10.txt.
        std::reverse(reversed.begin(), reversed.end());
        QTest::newRow("name, descending") << int(ResultsModel::kColName) << int(Qt::DescendingOrder) << reversed;
        // A member counts as lying in its archive, so it is sorted under /d/pack.zip.
        QTest::newRow("folder") << int(ResultsModel::kColFolder) << int(Qt::AscendingOrder)
                                << QStringList{
                                       "/a/file2.TXT", "/b/file10.txt", "/c/file10.txt", "/d/pack.zip > readme.md",
                                       "/m/Zeta.log",  "/w/notes",      "/x/File1.txt"};
        // The sizes run 0, 5, 20, 300, 4000, 9000, then the member with -1. Compared as a plain
        // number, -1 would come first.
        QTest::newRow("size, unknown last")
            << int(ResultsModel::kColSize) << int(Qt::AscendingOrder)
            << QStringList{"/w/notes",    "/x/File1.txt",  "/b/file10.txt",          "/a/file2.TXT",
                           "/m/Zeta.log", "/c/file10.txt", "/d/pack.zip > readme.md"};
        // This list is not the mirror of the one above: the known sizes turn round, from 9000 down
        // to 0, but the row of unknown size keeps the last place.
        QTest::newRow("size descending, unknown still last")
            << int(ResultsModel::kColSize) << int(Qt::DescendingOrder)
            << QStringList{"/c/file10.txt", "/m/Zeta.log", "/a/file2.TXT",           "/b/file10.txt",
                           "/x/File1.txt",  "/w/notes",    "/d/pack.zip > readme.md"};
        QTest::newRow("date") << int(ResultsModel::kColDate) << int(Qt::AscendingOrder)
                              << QStringList{"/m/Zeta.log",  "/a/file2.TXT", "/b/file10.txt",          "/c/file10.txt",
                                             "/x/File1.txt", "/w/notes",     "/d/pack.zip > readme.md"};
        // The row without a type comes first, then log, md and txt. TXT and txt are one type, so
        // those four rows are ordered by name alone: File1, file2, then both file10.
        QTest::newRow("type, then name") << int(ResultsModel::kColType) << int(Qt::AscendingOrder)
                                         << QStringList{"/w/notes",     "/m/Zeta.log",  "/d/pack.zip > readme.md",
                                                        "/x/File1.txt", "/a/file2.TXT", "/b/file10.txt",
                                                        "/c/file10.txt"};
        // kArrival goes through sort() like a column. Three batches arrive, and the last row of
        // the last one, /w/notes, ends on top, while the first row of the first one, /a/file2.TXT,
        // ends at the bottom.
        QTest::newRow("back to arrival, newest first")
            << int(ResultsModel::kArrival) << int(Qt::AscendingOrder)
            << QStringList{"/w/notes",    "/d/pack.zip > readme.md", "/c/file10.txt", "/x/File1.txt",
                           "/m/Zeta.log", "/b/file10.txt",           "/a/file2.TXT"};
    }
    void sort_by_column() {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.prepend_batch({row("/a/file2.TXT", 300, 20), row("/b/file10.txt", 20, 30), row("/m/Zeta.log", 4000, 10)});
        model.sort(column, Qt::SortOrder(order));
        // The first three rows must be in sorted order before more arrive; otherwise the later
        // batches would be part of the first sort and merging would go untested.
        QVERIFY(settled(model));
        // Two batches back to back: the second arrives while the first is being merged.
        model.prepend_batch({row("/x/File1.txt", 5, 50), row("/c/file10.txt", 9000, 40)});
        model.prepend_batch({member_row({"/d/pack.zip", {}, "readme.md"}, -1, 70), row("/w/notes", 0, 60)});
        QVERIFY(settled(model));
        QCOMPARE(paths(model), expected);
    }

    // A selected row stays selected while later rows are merged around it.
    void selection_follows_its_row_when_rows_arrive() {
        ResultsModel model;
        QItemSelectionModel selection(&model);
        model.prepend_batch({row("/b"), row("/d")});
        model.sort(ResultsModel::kColName, Qt::AscendingOrder);
        QVERIFY(settled(model));
        // With the rows /b and /d shown, index 1 is /d. The selection model keeps persistent
        // indexes, which move along only if the model announces its insertions at the right
        // places.
        selection.select(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        model.prepend_batch({row("/a"), row("/c"), row("/e")});
        QVERIFY(settled(model));
        QCOMPARE(paths(model), (QStringList{"/a", "/b", "/c", "/d", "/e"}));
        // The rows /a and /c went in above the selected /d, so it moved from row 1 to row 3, while
        // /e below it changed nothing.
        QCOMPARE(selection.selectedRows(), QModelIndexList{model.index(3, 0)});
    }

    void filter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The expected lists are in arrival order, newest first: Notes.MD comes in the second
        // batch, and main.cpp was the last row of the first.
        QTest::newRow("empty: all") << "" << QStringList{"/src/Notes.MD", "/src/main.cpp", "/docs/readme.md"};
        QTest::newRow("text, any case") << "md" << QStringList{"/src/Notes.MD", "/docs/readme.md"};
        QTest::newRow("text in a folder") << "DOCS/" << QStringList{"/docs/readme.md"};
        QTest::newRow("wildcard on the whole path") << "*.cpp" << QStringList{"/src/main.cpp"};
        // A text with a wildcard has to match from the first character on. The path starts with
        // "/src/", so "main*" finds nothing, although plain "main" would.
        QTest::newRow("wildcard must match all of it") << "main*" << QStringList{};
        QTest::newRow("wildcard one character") << "/src/????.cpp" << QStringList{"/src/main.cpp"};
        QTest::newRow("blanks around are ignored") << "  readme " << QStringList{"/docs/readme.md"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void filter() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counts(&model, &ResultsModel::counts_changed);
        model.prepend_batch({row("/docs/readme.md"), row("/src/main.cpp")});
        // The filter is in place before the last row comes, so that row has to be tested on
        // arrival rather than by a pass over the whole list.
        model.set_filter(text);
        QVERIFY(settled(model));
        model.prepend_batch({row("/src/Notes.MD")});  // later rows pass the same filter
        QVERIFY(settled(model));
        QCOMPARE(paths(model), expected);
        // The signal carries the number of rows shown, then the number held. The second stays 3
        // whatever the filter hides.
        QCOMPARE(counts.last().at(0).toInt(), int(expected.size()));
        QCOMPARE(counts.last().at(1).toInt(), 3);
    }

    // A newer request wins: the result of one asked for before never lands.
    void only_the_last_arrangement_lands() {
        ResultsModel model;
        std::vector<FoundRow> rows;
        for (int i = 0; i < 2000; ++i) rows.push_back(row("/r/f" + std::to_string(i)));
        model.prepend_batch(std::move(rows));
        // Three requests follow each other without a return to the event loop, so the later ones
        // overtake the first. They also have to add up: the result needs both the last filter and
        // the sort.
        model.set_filter("f1");
        model.set_filter("f19");
        model.sort(ResultsModel::kColName, Qt::DescendingOrder);
        QVERIFY(settled(model));
        QTest::qWait(50);  // any stale result would have been delivered by now
        // Descending by number puts f1999 before f1998. The result of the "f1" request would hold
        // many more rows, such as f1000.
        QStringList expected{"/r/f1999", "/r/f1998"};
        QCOMPARE(paths(model).mid(0, 2), expected);
        QCOMPARE(model.rowCount(), 111);  // f19, f190..f199, f1900..f1999
    }

    // A sort asked for while another is being built: only the newer order lands, and rows that
    // arrive meanwhile (more than one merge step's worth) end up in its places.
    void newer_sort_wins_and_rows_arriving_meanwhile_land_in_place() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // As 7919 and 10007 share no factor, the numbers are distinct for i below 10007, and names
        // are unique but scrambled. Sizes take just 13 values, so about 690 of the 9000 rows share
        // each one and the tie-breaks decide much of the order.
        auto rows = [](int from, int to) {
            std::vector<FoundRow> out;
            for (int i = from; i < to; ++i)
                out.push_back(row("/r" + std::to_string(i % 7) + "/f" + std::to_string((i * 7919) % 10007), i % 13, i));
            return out;
        };
        model.prepend_batch(rows(0, 3000));
        model.sort(ResultsModel::kColName, Qt::AscendingOrder);
        // The first sort must still be under way here, or the second one would have nothing to
        // overtake.
        QVERIFY(model.arranging());
        model.sort(ResultsModel::kColSize, Qt::DescendingOrder);
        model.prepend_batch(rows(3000, 9000));  // while the list is built
        QCOMPARE(model.rowCount(), 3000);       // they wait for it
        QVERIFY(settled(model));
        // Waiting rows go in over several turns of the event loop. QTRY_COMPARE keeps the loop
        // running until the count is reached or its time runs out.
        QTRY_COMPARE(model.rowCount(), 9000);
        // The same rows stored apart and sorted by the plain rule, one row pair at a time.
        RowStore store;
        // Rows are appended in the order the model received them, so arrival numbers agree should
        // a tie come down to them.
        for (const FoundRow& f : rows(0, 9000)) store.append(f);
        const RowsView view = store.view();
        std::vector<std::uint32_t> order(9000);
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return row_before(view, {kBySize, true}, a, b);
        });
        QStringList expected;
        for (std::uint32_t i : order) expected << QString::fromStdString(store.found_row(i).path);
        QCOMPARE(paths(model), expected);
    }

    // Typing into the filter box narrows from what is shown; deleting widens again; the sort
    // holds throughout. Each step against the one-path rule over every row.
    void typing_narrows_and_deleting_widens() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<FoundRow> rows;
        for (int i = 0; i < 500; ++i)
            rows.push_back(
                row("/d" + std::to_string(i % 5) + "/File_" + std::to_string(i) + (i % 2 ? ".txt" : ".log")));
        // The batch is moved into the model, so a copy is kept to work out what each filter should
        // show.
        const std::vector<FoundRow> all = rows;
        model.prepend_batch(std::move(rows));
        model.sort(ResultsModel::kColName, Qt::DescendingOrder);
        // The steps cover both directions: "file_12" leaves 11 rows, and going back to "file_1"
        // must bring back 111, which the shown rows alone cannot supply. Masks and unrelated texts
        // follow, where the list has to be filtered afresh.
        for (const char* text : {"f", "fi", "file_1", "file_12", "file_1", "", "d3/", "*.log", "*2.log", "e_"}) {
            model.set_filter(QString::fromUtf8(text));
            QVERIFY(settled(model));
            QStringList expected;
            for (const FoundRow& f : all)
                if (PathFilter(text).passes(f.path)) expected << QString::fromStdString(f.path);
            // Only the part after the last slash is compared. Each number occurs once, so no two
            // names are equal and the order needs no tie-break.
            std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
                const std::string x = a.toStdString(), y = b.toStdString();
                return natural_compare(x.substr(x.rfind('/') + 1), y.substr(y.rfind('/') + 1)) > 0;
            });
            QCOMPARE(paths(model), expected);
        }
    }

    // A selected row stays selected across a sort and a filter that keeps it, and is dropped
    // by one that hides it.
    void selection_follows_its_row_through_arrangements() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QItemSelectionModel selection(&model);
        model.prepend_batch({row("/b", 3), row("/c", 1), row("/a", 2)});
        // The batch shows as /a, /c, /b, so row 1 is /c.
        selection.select(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current index without touching the selection, so the two are followed
        // separately.
        selection.setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
        auto selected = [&] {
            QStringList out;
            for (const QModelIndex& i : selection.selectedRows()) out << model.path_text(i.row());
            return out;
        };
        QCOMPARE(selected(), QStringList{"/c"});
        // Reordering sends no insertions or removals that would shift indexes by themselves. The
        // model has to remap the persistent ones, here from row 1 to row 0.
        model.sort(ResultsModel::kColSize, Qt::AscendingOrder);
        QVERIFY(settled(model));
        QCOMPARE(paths(model), (QStringList{"/c", "/a", "/b"}));
        QCOMPARE(selected(), QStringList{"/c"});
        QCOMPARE(selection.currentIndex().row(), 0);
        model.set_filter("c");
        QVERIFY(settled(model));
        QCOMPARE(selected(), QStringList{"/c"});
        // No row shown for "c" passes "a", so the list is refilled and /c is hidden. Its index has
        // to become invalid instead of pointing at whichever row takes its place.
        model.set_filter("a");
        QVERIFY(settled(model));
        QCOMPARE(selected(), QStringList{});
    }
};

// The test class is defined in this source file, not in a header, so its generated moc code has to
// be included after it.
QTEST_MAIN(TestResultsModel)
#include "test_results_model.moc"
