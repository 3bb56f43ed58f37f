// The results list's order and filter: natural order and its precomputed key, and the fast
// whole-list forms (sort_rows, PathFilter::select) against the plain one-row rules on generated
// rows that hit the awkward cases (digit runs, case, members, unknown sizes, equal names).
#include <QtTest>

#include <algorithm>
#include <random>

#include "ui/results_order.h"
#include "ui/results_rows.h"

using namespace qm;

namespace {

// Comparisons promise just the sign of their result. Reducing it to -1, 0 or 1, as -7 to 0 - 1 =
// -1, lets two of them be checked for equality.
int sign(int v) { return (v > 0) - (v < 0); }

// Both rows files, or members at the same place.
bool same_place(const FoundRow& a, const FoundRow& b) {
    // The members are dereferenced when both are set. Otherwise the plain comparison is true if
    // neither is set and false if one is, so a file never equals a member that reads the same.
    return a.member && b.member ? *a.member == *b.member : a.member == b.member;
}

// Rows whose names, folders, sizes and times repeat often, so that every tie-break is reached.
RowStore& generated_rows(RowStore& store, int n, unsigned seed) {
    // A fixed seed gives the same rows on each run, so a failing case can be repeated.
    std::mt19937 rng(seed);
    // The remainder keeps the index within the list. The list must not be empty, as that would
    // divide by zero.
    auto pick = [&](std::initializer_list<const char*> from) {
        return std::string(*(from.begin() + static_cast<std::ptrdiff_t>(rng() % from.size())));
    };
    for (int i = 0; i < n; ++i) {
        // Some folders differ as text but are equal in natural order: /a/ and /A/ by case, /a/b01/
        // and /a/b1/ by a leading zero. The pair /x9/ and /x_/ sets a digit against an underscore.
        const std::string folder = pick({"/", "/a/", "/A/", "/a/b01/", "/a/b1/", "/x9/", "/x_/", "/d/Doc 10/"});
        // A name is joined from three parts, and digits may meet at the joint: "0" and "01" make
        // the run "001". File01.TXT and file1.txt come out equal in natural order, and a name can
        // also be empty.
        const std::string name = pick({"file", "File", "f", "", "0", "007", "readme", "z", "a_long_name_of_a_file_",
                                       "0000000000000000000000000000042_"}) +
            pick({"", "1", "01", "2", "10", "000", "99999999999999999999", "a"}) +
            pick({"", ".txt", ".TXT", ".log", ".tar.gz", "."});
        FoundRow row;
        // About one row in five is a member of pack.zip, with or without an inner folder. The
        // zeros for size and time are replaced below.
        if (rng() % 5 == 0) row = member_row({folder + "pack.zip", {}, pick({"in/", ""}) + name}, 0, 0);
        else row.path = folder + name;
        // About a quarter of the sizes are unknown, and the rest lie between 0 and 4, so ties are
        // common.
        row.size = rng() % 4 == 0 ? -1 : static_cast<std::int64_t>(rng() % 5);
        // 0.0 and -0.0 are equal but differ in their bits, so a sort key made from the raw bits
        // would part them. Times before 1970 and far beyond any calendar date have to sort too.
        const double times[] = {0.0, -0.0, 1.5, -3.0, 1e9, 1e300};
        row.mtime = times[rng() % 6];
        store.append(row);
    }
    // The caller's own store is returned, so a view taken in the same expression is of an object
    // that outlives it.
    return store;
}

}  // namespace

// The tests share a pattern: a plain rule gives the expected answer and the faster form must
// reproduce it exactly. Slots ending in _data supply the cases for the slot of the same name.
class TestResultsOrder : public QObject {
    Q_OBJECT
private slots:
    void natural_order_data() {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("expected");
        // As bytes, '1' is below '2' and file10 would come first; by value, 2 is below 10.
        QTest::newRow("numbers by value") << QByteArray("file2") << QByteArray("file10") << -1;
        QTest::newRow("case ignored") << QByteArray("File1.TXT") << QByteArray("file1.txt") << 0;
        QTest::newRow("leading zeros ignored") << QByteArray("a007b") << QByteArray("a7b") << 0;
        // A run of zeros still counts as a number, so a000 is longer than a. Dropping all its
        // zeros without a trace would make the two equal.
        QTest::newRow("only zeros") << QByteArray("a000") << QByteArray("a") << 1;
        QTest::newRow("shorter first") << QByteArray("a") << QByteArray("a0") << -1;
        QTest::newRow("digit before underscore") << QByteArray("x9") << QByteArray("x_") << -1;
        // The slash is the byte just below '0', so a number's key has to sort above it and, as the
        // cases around this one show, below underscore and letters.
        QTest::newRow("digit after slash") << QByteArray("x0") << QByteArray("x/") << 1;
        QTest::newRow("digit before letter") << QByteArray("v2") << QByteArray("va") << -1;
        QTest::newRow("run after a number") << QByteArray("a1b") << QByteArray("a1") << 1;
        // These runs fit no integer type, so values are compared without conversion: 301 digits
        // beat 300, whatever the digits are.
        QTest::newRow("long runs by length") << QByteArray(300, '9') << (QByteArray("1") + QByteArray(300, '0')) << -1;
        // Both runs have 300 digits, so the length decides nothing and the first digit does, 2
        // against 1.
        QTest::newRow("long runs by digits")
            << (QByteArray("2") + QByteArray(299, '0')) << (QByteArray("1") + QByteArray(299, '9')) << 1;
        // 255 is the largest number a single byte can hold, so a key that writes the run's length
        // into one byte is at its limit here.
        QTest::newRow("254 digits against 255")
            << QByteArray(254, '9') << (QByteArray("1") + QByteArray(254, '0')) << -1;
        // The first byte is 0xc3. It has to be compared as unsigned, 195 against 122 for z; as a
        // signed char it would be negative and come first.
        QTest::newRow("bytes above ASCII") << QByteArray("\xc3\xa9") << QByteArray("z") << 1;
        // The length 2 is given because the constructor would otherwise stop at the NUL and leave
        // just "a".
        QTest::newRow("NUL byte") << QByteArray("a\0", 2) << QByteArray("a0") << -1;
    }
    // The key gives the same answer as the comparison it stands for.
    void natural_order() {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, expected);
        // The views are made with an explicit size so that a NUL inside the name is kept.
        const std::string_view sa(a.constData(), static_cast<std::size_t>(a.size()));
        const std::string_view sb(b.constData(), static_cast<std::size_t>(b.size()));
        QCOMPARE(sign(natural_compare(sa, sb)), expected);
        // Swapping the arguments must turn the sign round. A sort may misbehave with a comparison
        // that breaks this.
        QCOMPARE(sign(natural_compare(sb, sa)), -expected);
        std::string ka, kb;
        append_natural_key(sa, ka);
        append_natural_key(sb, kb);
        // std::string compares its chars as unsigned bytes. For an expected 0 the two keys must be
        // identical, so File1.TXT and file1.txt have to produce the same bytes.
        QCOMPARE(sign(ka.compare(kb)), expected);
    }

    // sort_rows gives exactly what sorting by row_before gives, for every column and direction,
    // on one thread and split over two.
    void fast_sort_matches_plain_order_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<int>("rows");
        // Five columns, two directions and two sizes make 20 cases. A quarter of kSplitRows stays
        // below the size at which the work is split, and one and a half times it lies above.
        for (int c : {kByName, kByFolder, kBySize, kByDate, kByType})
            for (bool d : {false, true})
                for (int n : {int(kSplitRows) / 4, int(kSplitRows) * 3 / 2})
                    QTest::newRow(
                        qPrintable(QStringLiteral("column %1%2, %3 rows").arg(c).arg(d ? ", descending" : "").arg(n)))
                        << c << d << n;
    }
    void fast_sort_matches_plain_order() {
        QFETCH(int, column);
        QFETCH(bool, descending);
        QFETCH(int, rows);
        RowStore store;
        const RowsView view = generated_rows(store, rows, 7).view();
        const RowOrder order{column, descending};
        std::vector<std::uint32_t> plain(view.rows());
        for (std::uint32_t i = 0; i < plain.size(); ++i) plain[i] = i;
        // Both sorts start from the same shuffled list, so neither is handed rows that are already
        // in order.
        std::shuffle(plain.begin(), plain.end(), std::mt19937(3));
        std::vector<std::uint32_t> fast = plain;
        std::sort(plain.begin(), plain.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return row_before(view, order, a, b); });
        // The callback is asked whether to stop. Here it says no throughout, so the sort must run
        // to its end and return true.
        QVERIFY(sort_rows(view, order, fast, [] { return false; }));
        // std::sort is not stable, so an exact match can be relied on only if row_before leaves no
        // two rows equal. That makes this a check of its last tie-break too.
        QCOMPARE(fast, plain);
        if (column == kBySize) {  // unknown sizes last, whichever way
            // From the first unknown size to the end, all sizes must be unknown. If there were
            // none, the range would be empty and the check would hold.
            const auto first_unknown =
                std::find_if(plain.begin(), plain.end(), [&](std::uint32_t r) { return view.row(r).size < 0; });
            QVERIFY(std::all_of(first_unknown, plain.end(), [&](std::uint32_t r) { return view.row(r).size < 0; }));
        }
    }

    void sort_stops_when_cancelled() {
        RowStore store;
        const RowsView view = generated_rows(store, 100, 1).view();
        std::vector<std::uint32_t> rows{0, 1, 2};
        // The callback asks to stop from its first call, and sort_rows must report that by
        // returning false. The order of the rows is then not relied on.
        QVERIFY(!sort_rows(view, {kByName, false}, rows, [] { return true; }));
    }

    // select() keeps exactly the rows whose joined path passes(), in their order.
    void fast_filter_matches_plain_rule_data() {
        QTest::addColumn<QString>("text");
        // Several texts match across a joint of the stored parts: "b1/" and "x9/0" at the end of a
        // folder, "zip > in" between archive and member. A search of each part alone would miss
        // those. The later entries are masks for the whole path, and "?*" asks for at least one
        // character after the folder.
        for (const char* t : {"", "f", "FILE1", "a/b", "/a/b01/f", "b1/", "zip > in", " > ", ".txt", "0.t", "x9/0", "/",
                              "*.txt", "*/A/*", "/a/b01/?*", "/a/*1*", "/[fz]*", "*.zip > *", "*E.TXT"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void fast_filter_matches_plain_rule() {
        QFETCH(QString, text);
        RowStore store;
        const RowsView view = generated_rows(store, 3000, 11).view();
        const PathFilter filter(text.toStdString());
        std::vector<std::uint32_t> rows(view.rows()), fast, plain;
        // The rows are given last to first, 2999 down to 0. A select() that returned them in
        // stored order would then fail the comparison.
        for (std::uint32_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint32_t>(rows.size() - 1 - i);
        std::string path;
        for (std::uint32_t r : rows) {
            // The joined path is written into one string that is reused for each row.
            view.path(r, path);
            if (filter.passes(path)) plain.push_back(r);
        }
        QVERIFY(filter.select(view, rows, fast, [] { return false; }));
        QCOMPARE(fast, plain);
        // A few rows (as one tick brings) take the path that reads them in the given order.
        std::vector<std::uint32_t> few, few_fast, few_plain;
        // Every 40th row gives 75 of the 3000.
        for (std::size_t k = 0; k < rows.size(); k += 40) few.push_back(rows[k]);
        for (std::uint32_t r : few)
            if (std::binary_search(plain.rbegin(), plain.rend(), r)) few_plain.push_back(r);
        QVERIFY(filter.select(view, few, few_fast, [] { return false; }));
        QCOMPARE(few_fast, few_plain);
        QVERIFY(!plain.empty());  // each text finds something, so the comparison means something
    }

    // The answer true promises that whatever passes the newer filter also passes the older one, so
    // the rows already shown are enough to search.
    void narrowing_data() {
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("newer");
        QTest::addColumn<bool>("narrows");
        QTest::newRow("more text") << "fil"
                                   << "file" << true;
        // Text may grow at either end: a path that holds "/file" also holds "il".
        QTest::newRow("text before too") << "il"
                                         << "/file" << true;
        QTest::newRow("case differs") << "FIL"
                                      << "file" << true;
        // The empty filter lets all rows through, so any filter narrows it, even a mask.
        QTest::newRow("from nothing") << ""
                                      << "*.txt" << true;
        QTest::newRow("less text") << "file"
                                   << "fil" << false;
        QTest::newRow("other text") << "file"
                                    << "fine" << false;
        // A mask covers the whole path, so a longer one need not be stricter: x.cc passes "*.cc"
        // but not "*.c".
        QTest::newRow("mask to longer mask") << "*.c"
                                             << "*.cc" << false;
        // A path ending in txt does contain txt, yet the expected answer is false. That is the
        // cautious side: it rules out a shortcut but cannot lose a row.
        QTest::newRow("text to mask") << "txt"
                                      << "*txt" << false;
    }
    void narrowing() {
        QFETCH(QString, older);
        QFETCH(QString, newer);
        QFETCH(bool, narrows);
        // The direction matters: "file" narrows "fil", but not the other way round.
        QCOMPARE(PathFilter(newer.toStdString()).narrows(PathFilter(older.toStdString())), narrows);
    }

    // The folder and name columns and the name "Copy name" gives: a root keeps its separator, a
    // member shows its archive on disk, and its own name is its path in its own archive.
    void row_columns_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("place");  // members: archive, chain..., member
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("own");
        QTest::newRow("file") << "/home/a.txt" << QStringList{} << "/home"
                              << "a.txt"
                              << "a.txt";
        // Without its separator the root would become an empty folder, the same as for a name that
        // has no folder at all.
        QTest::newRow("POSIX root") << "/a.txt" << QStringList{} << "/"
                                    << "a.txt"
                                    << "a.txt";
        // On Windows "C:" without the backslash means the current folder of that drive, not its
        // root.
        QTest::newRow("drive root") << "C:\\a.txt" << QStringList{} << "C:\\"
                                    << "a.txt"
                                    << "a.txt";
        QTest::newRow("drive folder") << "C:\\d\\a.txt" << QStringList{} << "C:\\d"
                                      << "a.txt"
                                      << "a.txt";
        QTest::newRow("no folder") << "a.txt" << QStringList{} << ""
                                   << "a.txt"
                                   << "a.txt";
        // The row has no member set, so the " > " in its name is ordinary text and must not split
        // it.
        QTest::newRow("file with ' > '") << "/d/a.zip > x.txt" << QStringList{} << "/d"
                                         << "a.zip > x.txt"
                                         << "a.zip > x.txt";
        QTest::newRow("member") << "" << QStringList{"/d/a.zip", "x/y.txt"} << "/d/a.zip"
                                << "x/y.txt"
                                << "x/y.txt";
        // The folder is the archive on disk, the name shows the whole way from there, and the own
        // name is the last step alone.
        QTest::newRow("nested member") << "" << QStringList{"/d/a.zip", "mid.tar.gz", "in.zip", "n.txt"} << "/d/a.zip"
                                       << "mid.tar.gz > in.zip > n.txt"
                                       << "n.txt";
        QTest::newRow("names holding ' > '")
            << "" << QStringList{"/d/x > a.zip", "b > c.tar", "n > m.txt"} << "/d/x > a.zip"
            << "b > c.tar > n > m.txt"
            << "n > m.txt";
    }
    void row_columns() {
        QFETCH(QString, path);
        QFETCH(QStringList, place);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, own);
        FoundRow row{path.toStdString()};
        if (!place.isEmpty()) {
            MemberPath where{place.front().toStdString(), {}, place.back().toStdString()};
            // The first entry is the archive and the last the member, so just the ones between
            // join the chain: mid.tar.gz and in.zip out of four, none out of two.
            for (qsizetype i = 1; i + 1 < place.size(); ++i) where.chain.push_back(place[i].toStdString());
            row = member_row(where, 0, 0);
        }
        QCOMPARE(QString::fromStdString(std::string(row_folder(row))), folder);
        QCOMPARE(QString::fromStdString(std::string(row_name(row))), name);
        QCOMPARE(QString::fromStdString(std::string(row_own_name(row))), own);
        // The same row goes through a store, whose separately kept parts must give the same folder
        // and name as the functions that work on a FoundRow.
        RowStore store;
        store.append(row);
        QCOMPARE(store.prefix_of(0).folder(), row_folder(row));
        QCOMPARE(store.row(0).name_view(), row_name(row));
        QVERIFY(same_place(store.found_row(0), row));
    }

    // The parts the columns show, taken apart once when a row is stored, give back the path.
    void stored_rows_keep_their_path() {
        RowStore store;
        // The first four rows read the same text and are four places; one prefix text serves
        // members of several archives inside one.
        const std::vector<FoundRow> rows{member_row({"/d/a.zip", {}, "x > y.txt"}, -1, 1),
                                         member_row({"/d/a.zip", {"x"}, "y.txt"}, 4, 1),
                                         member_row({"/d/a.zip > x", {}, "y.txt"}, 5, 1),
                                         {"/d/a.zip > x > y.txt", 3, 2},
                                         member_row({"/d/a.zip", {"b.tar"}, "c.txt"}, 6, 1),
                                         member_row({"/d/a.zip", {}, "z.txt"}, 7, 1),
                                         {"/", 0, 0},
                                         {"name-only", 5, 0},
                                         {std::string(70000, 'n'), 1, 0}};
        // All rows are stored before any is read back, so earlier ones must survive the store's
        // growth. The last rows are extremes: "/" has an empty name, "name-only" has no folder,
        // and a name of 70000 bytes exceeds what a 16-bit length can hold.
        for (const FoundRow& r : rows) store.append(r);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const FoundRow back = store.found_row(i);
            QCOMPARE(back.path, rows[i].path);
            // Equal paths are not enough, because the first four rows read alike. This check tells
            // the archive, the chain and the plain file apart.
            QVERIFY(same_place(back, rows[i]));
            QCOMPARE(back.size, rows[i].size);
            QCOMPARE(store.prefix_of(i).folder(), row_folder(rows[i]));
            QCOMPARE(store.row(i).name_view(), row_name(rows[i]));
        }
    }
};

// The macro supplies main(), which runs the slots above. The moc output included after it belongs
// to the class defined in this source file.
QTEST_MAIN(TestResultsOrder)
#include "test_results_order.moc"
