// Files with their hits in the results list: the Hits column and its sort, files opening into
// their hit lines (and the note where the limit cut), F3 over the lines across files, rows and
// open files keeping their places through sorts, filters and rows arriving.
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "tests/support/window_harness.h"
#include "ui/results_model.h"

using qm::test::settled;

using namespace qm;

namespace {

// Hits on lines `lines` (each "text <n> hit", the hit on "hit"), `extra` more counted but not
// listed.
std::shared_ptr<const FileHits> hits_on(std::vector<std::uint64_t> lines, std::uint64_t extra = 0) {
    auto h = std::make_shared<FileHits>();
    for (std::uint64_t n : lines) {
        HitLine line;
        line.line = n;
        line.column = 8;
        line.text = "text " + std::to_string(n) + " hit";
        const auto at = static_cast<std::uint32_t>(line.text.size() - 3);
        line.spans = {{at, at + 3}};
        h->lines.push_back(std::move(line));
    }
    h->matching_lines = lines.size() + extra;
    h->hits = h->matching_lines;
    return h;
}

FoundRow row(std::string path, std::shared_ptr<const FileHits> hits = nullptr) {
    FoundRow r{std::move(path), 1, 0};
    r.hits = std::move(hits);
    return r;
}

// Each view row as its path (file rows) or "  line" (hit lines) or "  note" .
QStringList shown(const ResultsModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        const auto kind = ResultsModel::RowKind(m.index(r, 0).data(ResultsModel::RowKindRole).toInt());
        if (kind == ResultsModel::RowKind::File) out << m.path_text(r);
        else if (kind == ResultsModel::RowKind::HitLine)
            out << "  " + m.index(r, ResultsModel::kColName).data().toString();
        else out << "  note";
    }
    return out;
}

}  // namespace

class TestHitRows : public QObject {
    Q_OBJECT
private slots:
    void init() { LM().set_current_lang("English"); }

    void hits_column_sorts_with_uncounted_last_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ascending") << int(Qt::AscendingOrder) << QStringList{"/c", "/a", "/b", "/none"};
        QTest::newRow("descending, uncounted still last")
            << int(Qt::DescendingOrder) << QStringList{"/b", "/a", "/c", "/none"};
    }
    void hits_column_sorts_with_uncounted_last() {
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.prepend_batch({row("/a", hits_on({1, 2})), row("/none"), row("/b", hits_on({1}, 9))});
        model.sort(ResultsModel::kColHits, Qt::SortOrder(order));
        QVERIFY(settled(model));
        // One arriving while sorted goes into its place.
        model.prepend_batch({row("/c", hits_on({4}))});
        QVERIFY(settled(model));
        QStringList paths;
        for (int r = 0; r < model.rowCount(); ++r) paths << model.path_text(r);
        QCOMPARE(paths, expected);
        const int none = static_cast<int>(expected.indexOf("/none"));
        QCOMPARE(model.index(none, ResultsModel::kColHits).data().toString(), QString());
        QCOMPARE(model.index(expected.indexOf("/b"), ResultsModel::kColHits).data().toString(), QStringLiteral("10"));
    }

    void a_file_opens_into_its_lines_and_says_where_the_limit_cut() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.prepend_batch({row("/cut", hits_on({3, 7}, 2998)), row("/plain"), row("/one", hits_on({5}))});
        QCOMPARE(shown(model), (QStringList{"/one", "/plain", "/cut"}));
        QVERIFY(!model.index(1, 0).data(ResultsModel::OpenRole).isValid());  // nothing to open
        QCOMPARE(model.index(2, 0).data(ResultsModel::OpenRole), QVariant(false));
        model.expand(2);
        model.expand(1);  // no lines: stays shut
        model.expand(0);
        QCOMPARE(shown(model), (QStringList{"/one", "  5", "/plain", "/cut", "  3", "  7", "  note"}));
        QCOMPARE(model.index(3, 0).data(ResultsModel::OpenRole), QVariant(true));
        QCOMPARE(model.index(6, ResultsModel::kColFolder).data().toString(), QStringLiteral("listed 2 of 3000 hits"));
        QCOMPARE(model.index(5, ResultsModel::kColFolder).data().toString(), QStringLiteral("text 7 hit"));
        QCOMPARE(model.index(5, ResultsModel::kColFolder).data(ResultsModel::HitSpansRole).toList(),
                 (QVariantList{QPoint(7, 3)}));
        // A line row stands for its file.
        QCOMPARE(model.row_at(5).path, std::string("/cut"));
        QCOMPARE(model.path_text(1), QStringLiteral("/one"));
        QCOMPARE(model.files(), 3);
        QCOMPARE(model.place(5).file, 2);
        QCOMPARE(model.place(5).line, 1);
        QCOMPARE(model.place(6).line, ResultsModel::kNoteLine);
        QCOMPARE(model.view_row(2, 1), 5);
        model.collapse(0);
        QCOMPARE(shown(model), (QStringList{"/one", "/plain", "/cut", "  3", "  7", "  note"}));
    }

    // Line numbers count in characters: a hit after a non-ASCII letter is highlighted where it is.
    void spans_are_placed_in_the_text_shown() {
        auto h = std::make_shared<FileHits>();
        HitLine line{1, 3, "\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd\tk\xc5\xaf\xc5\x88", {{14, 19}}};
        h->lines.push_back(line);
        h->hits = h->matching_lines = 1;
        ResultsModel model;
        model.prepend_batch({row("/f", h)});
        model.expand(0);
        const QString text = model.index(1, ResultsModel::kColFolder).data().toString();
        QCOMPARE(text, QString::fromUtf8("\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88"));
        QCOMPARE(model.index(1, ResultsModel::kColFolder).data(ResultsModel::HitSpansRole).toList(),
                 (QVariantList{QPoint(10, 3)}));
        QCOMPARE(model.index(1, ResultsModel::kColName).data().toString(), QStringLiteral("1"));
        // A hex hit (no column) shows its offset as the preview does.
        auto hex = std::make_shared<FileHits>();
        hex->lines.push_back({0x1a2b, 0, "00 6e 65", {{3, 8}}});
        hex->hits = hex->matching_lines = 1;
        model.prepend_batch({row("/h", hex)});
        model.expand(0);
        QCOMPARE(model.index(1, ResultsModel::kColName).data().toString(), QStringLiteral("00001A2B"));
    }

    void f3_moves_over_hit_lines_across_files() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.prepend_batch({row("/c", hits_on({8, 9}, 5)), row("/b"), row("/a", hits_on({1, 2}))});
        // From nothing: the first file opens at its first line, and on through its lines.
        int r = model.step_hit(-1, false);
        QCOMPARE(shown(model), (QStringList{"/a", "  1", "  2", "/b", "/c"}));
        QCOMPARE(r, 1);
        r = model.step_hit(r, false);
        QCOMPARE(r, 2);
        // Past the last line: the next file that has lines opens; the one without is passed.
        r = model.step_hit(r, false);
        QCOMPARE(shown(model), (QStringList{"/a", "  1", "  2", "/b", "/c", "  8", "  9", "  note"}));
        QCOMPARE(r, 5);
        r = model.step_hit(r, false);
        QCOMPARE(r, 6);
        QCOMPARE(model.step_hit(r, false), -1);  // the note is not a hit; nothing after it
        QCOMPARE(model.step_hit(7, true), 6);    // back from the note
        QCOMPARE(model.step_hit(5, true), 2);    // back across files
        QCOMPARE(model.step_hit(1, true), -1);
        // On a file row: its own first line.
        model.collapse(0);
        QCOMPARE(model.step_hit(0, false), 1);
        // Backwards from nothing: the last hit of the last file.
        model.collapse(model.place(4).file);
        QCOMPARE(model.step_hit(-1, true), model.view_row(2, 1));
    }

    // Open files and the selected line stay with their file through a sort, a filter and rows
    // arriving on top.
    void open_files_and_selection_keep_their_rows() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QItemSelectionModel selection(&model);
        model.prepend_batch({row("/m", hits_on({4, 6})), row("/z", hits_on({2}))});
        model.expand(1);  // /m
        selection.select(model.index(3, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(model.hit_line(3)->line, 6u);
        model.prepend_batch({row("/a", hits_on({1}))});
        QCOMPARE(shown(model), (QStringList{"/a", "/z", "/m", "  4", "  6"}));
        QCOMPARE(selection.selectedRows().value(0).row(), 4);
        model.sort(ResultsModel::kColName, Qt::AscendingOrder);
        QVERIFY(settled(model));
        QCOMPARE(shown(model), (QStringList{"/a", "/m", "  4", "  6", "/z"}));
        QCOMPARE(selection.selectedRows().value(0).row(), 3);
        model.prepend_batch({row("/b", hits_on({1})), row("/n")});
        QVERIFY(settled(model));
        QCOMPARE(shown(model), (QStringList{"/a", "/b", "/m", "  4", "  6", "/n", "/z"}));
        QCOMPARE(selection.selectedRows().value(0).row(), 4);
        QCOMPARE(model.hit_line(4)->line, 6u);
        // Filtered out, a file is shut, and stays shut when it comes back.
        model.set_filter("z");
        QVERIFY(settled(model));
        QCOMPARE(shown(model), (QStringList{"/z"}));
        QVERIFY(selection.selectedRows().isEmpty());
        model.set_filter("");
        QVERIFY(settled(model));
        QCOMPARE(shown(model), (QStringList{"/a", "/b", "/m", "/n", "/z"}));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(TestHitRows)
#include "test_hit_rows.moc"
