// The window with counted hits: keys over hit lines (Right/Left, F3 across files), the preview
// following a selected line, the editor opened at the line by Enter, double click and the menu
// (the argv it gets, a member's extracted copy), and a fresh window's new controls.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "tests/support/archive_builders.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_harness.h"
#include "ui/context_preview.h"
#include "ui/main_window.h"
#include "ui/results_actions.h"
#include "ui/results_model.h"

using namespace qm;
using Harness = qm::test::WindowHarness;

namespace {

// A file of 100 lines, "needle" on lines `hits` and nowhere else.
std::string text_with_needles(const std::vector<int>& hits) {
    std::string out;
    for (int n = 1; n <= 100; ++n)
        out +=
            (std::find(hits.begin(), hits.end(), n) != hits.end() ? "a needle " : "plain ") + std::to_string(n) + "\n";
    return out;
}

std::shared_ptr<const FileHits> hits_on(const std::vector<int>& lines) {
    auto h = std::make_shared<FileHits>();
    for (int n : lines)
        h->lines.push_back({static_cast<std::uint64_t>(n), 3, "a needle " + std::to_string(n), {{2, 8}}});
    h->hits = h->matching_lines = lines.size();
    return h;
}

FoundRow row(std::string path, const std::vector<int>& lines) {
    FoundRow r{std::move(path), 10, 0};
    r.hits = hits_on(lines);
    return r;
}

int current_row(const App& a) { return a.tree->selectionModel()->currentIndex().row(); }

// The line number at the preview's selected hit.
QString preview_line(const App& a) { return a.txt_ctx->textCursor().block().text().section(u':', 0, 0).trimmed(); }

struct Launches {
    std::vector<std::vector<std::string>> argv;
    DesktopHooks hooks() {
        DesktopHooks h = DesktopHooks::system();
        h.launch = [this](const std::string& program, const std::vector<std::string>& args, QString*) {
            std::vector<std::string> all{program};
            all.insert(all.end(), args.begin(), args.end());
            argv.push_back(std::move(all));
            return true;
        };
        return h;
    }
};

}  // namespace

class TestWindowHits : public QObject {
    Q_OBJECT
private slots:
    void init() { LM().set_current_lang("English"); }

    void a_fresh_window_has_the_new_controls_at_their_defaults() {
        Harness h;
        App& a = h.build();
        QCOMPARE(a.results->headerData(ResultsModel::kColHits, Qt::Horizontal).toString(), QStringLiteral("Hits"));
        QVERIFY(!a.tree->isColumnHidden(ResultsModel::kColHits));
        QVERIFY(a.v_count_hits->isChecked());
        QCOMPARE(a.v_count_hits->objectName(), QStringLiteral("count_hits"));
        QVERIFY(!a.v_query->isChecked());
        QCOMPARE(a.v_query->objectName(), QStringLiteral("opt_query"));
        QCOMPARE(a.editor_command(), QString());
        // The editor's command goes into the settings and comes back.
        a.cb_editor->setEditText("  kate --line {line} '{file}'  ");
        QVERIFY(a.save_config().ok());
        App& b = h.build();  // a new window over the same folder
        QCOMPARE(b.editor_command(), QStringLiteral("kate --line {line} '{file}'"));
    }

    void keys_open_files_and_f3_goes_from_hit_to_hit_across_files() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        test::TempTree tree{
            {{"one.txt", text_with_needles({3, 40})}, {"none.txt", "x"}, {"two.txt", text_with_needles({90})}}};
        a.cb_key->setEditText("needle");
        a.results->prepend_batch({row(tree.path("two.txt"), {90}), FoundRow{tree.path("none.txt"), 1, 0},
                                  row(tree.path("one.txt"), {3, 40})});
        a.tree->setFocus();
        a.tree->selectRow(0);  // one.txt
        QTest::keyClick(a.tree, Qt::Key_Right);
        QCOMPARE(a.results->rowCount(), 5);
        QTest::keyClick(a.tree, Qt::Key_Left);
        QCOMPARE(a.results->rowCount(), 3);
        QCOMPARE(current_row(a), 0);
        // F3: into one.txt's lines, past none.txt, into two.txt; the preview follows each line.
        QTest::keyClick(&a, Qt::Key_F3);
        QCOMPARE(current_row(a), 1);
        QTRY_COMPARE(preview_line(a), QStringLiteral("3"));
        QTest::keyClick(&a, Qt::Key_F3);
        QCOMPARE(current_row(a), 2);
        QTRY_COMPARE(preview_line(a), QStringLiteral("40"));
        QTest::keyClick(&a, Qt::Key_F3);
        QCOMPARE(a.results->hit_line(current_row(a))->line, 90u);
        QCOMPARE(a.results->row_at(current_row(a)).path, tree.path("two.txt"));
        QTRY_COMPARE(preview_line(a), QStringLiteral("90"));
        QTest::keyClick(&a, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(current_row(a), 2);
        QTRY_COMPARE(preview_line(a), QStringLiteral("40"));
        // Left on a line goes to its file.
        QTest::keyClick(a.tree, Qt::Key_Left);
        QCOMPARE(current_row(a), 0);
        // A file and its lines selected are the file once, for copying and the other actions.
        a.tree->selectionModel()->select(QItemSelection(a.results->index(0, 0), a.results->index(2, 0)),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const std::vector<FoundRow> picked = selected_rows(a.tree, *a.results);
        QCOMPARE(picked.size(), std::size_t(1));
        QCOMPARE(picked.front().path, tree.path("one.txt"));
    }

    // A list without counted hits leaves F3 to the preview, as before.
    void without_hits_f3_still_moves_in_the_preview() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        test::TempTree tree{{{"one.txt", text_with_needles({3, 40})}}};
        a.cb_key->setEditText("needle");
        a.results->prepend_batch({FoundRow{tree.path("one.txt"), 1, 0}});
        a.tree->selectRow(0);
        QTRY_VERIFY(a.txt_ctx->toPlainText().contains("needle 40"));
        QTest::keyClick(&a, Qt::Key_F3);
        QTest::keyClick(&a, Qt::Key_F3);
        QCOMPARE(a.results->rowCount(), 1);
        QCOMPARE(preview_line(a), QStringLiteral("40"));
    }

    // Enter and a double click on a hit line start the editor at that line, with each name one
    // argument whatever it holds; a member opens its extracted copy; without a command the user
    // is told where to set one.
    void the_editor_opens_at_the_line() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        const std::string odd = "my file; $(touch x) 'q'.txt";
        test::TempTree tree{{{odd, text_with_needles({7})},
                             {"pack.zip", test::make_zip({test::zip_member("in/m.txt", text_with_needles({5}))})}}};
        Launches launches;
        a.desktop = launches.hooks();
        a.cb_key->setEditText("needle");
        FoundRow member = member_row({tree.path("pack.zip"), {}, "in/m.txt"}, 10, 0);
        member.hits = hits_on({5});
        a.results->prepend_batch({row(tree.path(odd), {7}), member});
        a.tree->setFocus();
        a.results->expand(1);  // odd, below the member
        a.tree->selectRow(2);
        QTest::keyClick(a.tree, Qt::Key_Return);
        QCOMPARE(h.messages.size(), std::size_t(1));
        QCOMPARE(h.messages.back().text, QString::fromStdString(LM().get("err_no_editor")));
        QVERIFY(launches.argv.empty());

        a.cb_editor->setEditText("\"/opt/My Ed/ed\" --goto {file}:{line}:{column}");
        QTest::keyClick(a.tree, Qt::Key_Return);
        using Argv = std::vector<std::string>;
        QCOMPARE(launches.argv.size(), std::size_t(1));
        QCOMPARE(launches.argv.back(), (Argv{"/opt/My Ed/ed", "--goto", tree.path(odd) + ":7:3"}));
        const QRect cell = a.tree->visualRect(a.results->index(2, ResultsModel::kColFolder));
        QTest::mouseClick(a.tree->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(a.tree->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(launches.argv.size(), std::size_t(2));
        QCOMPARE(launches.argv.back(), launches.argv.front());

        a.results->expand(0);
        a.tree->selectRow(1);  // the member's line
        a.open_row_in_editor(1);
        QTRY_COMPARE(launches.argv.size(), std::size_t(3));
        const std::string copy = launches.argv.back()[2].substr(0, launches.argv.back()[2].rfind(":5:3"));
        QVERIFY(copy.find(tree.root()) == std::string::npos);
        QCOMPARE(QString::fromStdString(test::TempTree::read_file(copy)),
                 QString::fromStdString(text_with_needles({5})));
        QCOMPARE(h.messages.size(), std::size_t(1));
    }
};

QTEST_MAIN(TestWindowHits)
#include "test_window_hits.moc"
