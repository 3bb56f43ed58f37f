// Actions on results: open, "Open Folder", CSV export, and the handlers' selection rules.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "tests/support/archive_builders.h"
#include "tests/support/temp_tree.h"
#include "ui/results_actions.h"
#include "ui/results_model.h"

using namespace qm;

namespace {

// Fake desktop for the tests: instead of starting programs it notes the paths it is handed, in
// call order, so a test can check both what was passed and that nothing was.
struct Recorder {
    std::vector<std::string> opened, shown;
    // Set to false, the open hook still records the path but then reports failure, so a failing
    // open can be told apart from one that was never tried.
    bool open_ok = true;
    // The hooks capture this and write into the vectors of this very object. A Recorder must
    // therefore stay alive and in place until the last hook has run, which for archive members is
    // after run_row_action has returned.
    DesktopHooks hooks() {
        return {[this](const std::string& p, QString* err) {
            opened.push_back(p);
            // A caller may pass no error string, so err is checked before it is written.
            if (!open_ok && err) *err = QStringLiteral("no program");
            return open_ok;
                },
                [this](const std::string& p) {
            shown.push_back(p);
            return true;
        }};
    }
};

}  // namespace

// Qt Test calls each private slot by itself, and each test builds its own trees, models and
// recorders. The language held by LM() is the one state they share.
class TestResultsActions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() before every test function. Expected texts such as "Info|Extracted to "
    // and the CSV headers are English, so a test that stopped early in another language must not
    // affect the next one.
    void init() { LM().set_current_lang("English"); }

    void open_and_show_in_folder() {
        // On Linux a file name may hold " > "; only the row's place says "archive member".
        const std::string odd = "a > b.txt", latin1 = "caf\xe9.txt";
        test::TempTree tree({{odd, "x"}, {latin1, "y"}, {"pack.zip", "z"}, {"x > y.zip", "z"}});
        // One row with the expected result of both actions. opened is the exact list the open hook
        // must receive, and shown_path is compared only when shown is true.
        struct Case {
            const char* name;
            FoundRow row;
            OpenOutcome open;
            std::vector<std::string> opened;
            bool shown;
            std::string shown_path;
        };
        // A member is classified by its row, not by the disk: one in a deleted archive still gives
        // ArchiveMember, while a deleted plain file gives Missing. Showing a member's folder needs
        // the outermost archive, so the nested case expects pack.zip and not in.tar or deep.zip.
        const Case cases[] = {
            {"file with ' > '", {tree.path(odd), 1, 0}, OpenOutcome::Opened, {tree.path(odd)}, true, tree.path(odd)},
            {"name not UTF-8",
             {tree.path(latin1), 1, 0},
             OpenOutcome::Opened,
             {tree.path(latin1)},
             true,
             tree.path(latin1)},
            {"archive member",
             member_row({tree.path("pack.zip"), {}, "docs/a.txt"}, -1, 0),
             OpenOutcome::ArchiveMember,
             {},
             true,
             tree.path("pack.zip")},
            {"nested member",
             member_row({tree.path("pack.zip"), {"in.tar", "deep.zip"}, "a.txt"}, -1, 0),
             OpenOutcome::ArchiveMember,
             {},
             true,
             tree.path("pack.zip")},
            {"member of an archive named with ' > '",
             member_row({tree.path("x > y.zip"), {}, "a.txt"}, -1, 0),
             OpenOutcome::ArchiveMember,
             {},
             true,
             tree.path("x > y.zip")},
            {"deleted file", {tree.path("gone.txt"), 1, 0}, OpenOutcome::Missing, {}, false, ""},
            {"member of a deleted archive",
             member_row({tree.path("gone.zip"), {}, "a"}, -1, 0),
             OpenOutcome::ArchiveMember,
             {},
             false,
             ""},
        };
        for (const Case& c : cases) {
            // A fresh recorder per case lets the vectors be compared whole, which also catches a
            // second or unexpected call.
            Recorder rec;
            QString error;
            const bool ok = open_result(c.row, rec.hooks(), &error) == c.open;
            QVERIFY2(ok, c.name);
            QVERIFY2(rec.opened == c.opened, c.name);
            QCOMPARE(show_in_folder(c.row, rec.hooks()), c.shown);
            // When show_in_folder returns false the hook must not have been called at all, hence
            // the comparison with an empty list.
            QVERIFY2(rec.shown == (c.shown ? std::vector<std::string>{c.shown_path} : std::vector<std::string>{}),
                     c.name);
        }
        // The file exists here, so the outcome is Failed and not Missing, and the hook's own error
        // text must reach the caller unchanged.
        Recorder failing;
        failing.open_ok = false;
        QString error;
        QCOMPARE(open_result({tree.path(odd), 1, 0}, failing.hooks(), &error), OpenOutcome::Failed);
        QCOMPARE(error, QStringLiteral("no program"));
    }

    void file_urls_keep_the_bytes() {
        for (const std::string& p : {std::string("/tmp/a > b.txt"), std::string("/tmp/caf\xe9 100%.txt"),
                                     std::string("/tmp/\xc3\xa9#?.txt")}) {
            const QUrl url = file_url(p);
            QVERIFY(url.isValid());
            QCOMPARE(url.scheme(), QStringLiteral("file"));
            // The path is compared in encoded form and decoded as bytes, since a decoded QString
            // could not hold the lone 0xE9. An unescaped # or ? would start a fragment or query
            // and cut the path short, and a bare % could be taken for an escape.
            QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString(), p);
        }
    }

    // Members: the menu offers Extract; Open extracts into the private folder first; Extract
    // writes under a safe name inside the chosen folder only; failures are told. Extracting
    // runs off the UI thread: the call returns at once and the outcome (the opened copy, the
    // message) comes through the event loop. A nested member, and a member whose own name reads
    // like it, each get their own data.
    void archive_member_open_and_extract() {
        test::TempTree tree({{std::string("out/"), std::string()}});
        test::ZipMember good, hostile, nested, look_alike;
        good.name = "docs/a.txt";
        good.data = "member data";
        hostile.name = "../../evil.txt";
        hostile.data = "hostile";
        nested.name = "in.tar";
        nested.data = test::make_tar({test::tar_file("deep.txt", "nested data")});
        // This single member's name equals the text shown for deep.txt inside in.tar, so the two
        // can be told apart only by the structured place in the row.
        look_alike.name = "in.tar > deep.txt";
        look_alike.data = "look-alike data";
        tree.write("pack.zip", test::make_zip({good, hostile, look_alike, nested}));
        const std::string pack = tree.path("pack.zip");
        // The sizes given to the rows match the data: "member data" is 11 bytes, "hostile" is 7.
        const FoundRow member = member_row({pack, {}, "docs/a.txt"}, 11, 0);
        const FoundRow climber = member_row({pack, {}, "../../evil.txt"}, 7, 0);
        const FoundRow missing = member_row({pack, {}, "nope.txt"}, 1, 0);
        const FoundRow file{pack, 1, 0};

        QStringList keys;
        for (const auto& [key, action] : menu_entries(member)) keys << key;
        QCOMPARE(keys,
                 (QStringList{"menu_open", "menu_open_folder", "menu_copy_path", "menu_copy_name", "menu_extract"}));
        QCOMPARE(menu_entries(file).size(), std::size_t(4));

        std::vector<QString> messages;
        // Title and text are joined with a bar so one string comparison covers both; the bool is
        // ignored.
        const MessageFn message = [&](const QString& title, const QString& text, bool) {
            messages.push_back(title + "|" + text);
        };
        // The marker text keeps a file that cannot be opened from comparing equal to an empty one.
        auto read = [](const std::string& path) {
            QFile f(QString::fromStdString(path));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        };

        Recorder rec;
        run_row_action(RowAction::Open, {member}, rec.hooks(), message);
        // The event loop has not run since the call, so a count of zero shows that opening was
        // deferred. QTRY_COMPARE then spins the loop until the copy arrives or the wait times out.
        QCOMPARE(rec.opened.size(), std::size_t(0));
        QTRY_COMPARE(rec.opened.size(), std::size_t(1));
        const QFileInfo opened(QString::fromStdString(rec.opened[0]));
        QCOMPARE(opened.absolutePath(), member_temp_folder());
        // Only the last part of "docs/a.txt" is used for the copy, which lies directly in the temp
        // folder with no docs directory.
        QCOMPARE(opened.fileName(), QStringLiteral("a.txt"));
        QCOMPARE(read(rec.opened[0]), QByteArray("member data"));
        // Qt's permission flags use one hex digit per class, so the mask is hex 0x0777, not octal.
        // It drops the separate owner bits (0x7000) and keeps user, group and other; the expected
        // value leaves group and other with nothing.
        QCOMPARE(QFileInfo(member_temp_folder()).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QVERIFY(messages.empty());

        const QString out = QString::fromStdString(tree.path("out"));
        QString answer = out;
        // The last argument is the folder chooser. It reads answer by reference, so changing that
        // variable steers the later calls.
        run_row_action(RowAction::Extract, {climber}, rec.hooks(), message, [&] { return answer; });
        QVERIFY(messages.empty());
        QTRY_COMPARE(messages.size(), std::size_t(1));
        // "../../evil.txt" is reduced to its last part, and the file lands directly in the chosen
        // folder.
        QCOMPARE(read(tree.path("out/evil.txt")), QByteArray("hostile"));
        QVERIFY(!QFile::exists(QString::fromStdString(tree.path("evil.txt"))));
        QCOMPARE(messages.size(), std::size_t(1));
        QVERIFY(messages.back().startsWith("Info|Extracted to ") && messages.back().endsWith("out/evil.txt"));

        answer.clear();  // the chooser cancelled
        run_row_action(RowAction::Extract, {member}, rec.hooks(), message, [&] { return answer; });
        QVERIFY(!QFile::exists(out + "/a.txt"));
        QCOMPARE(messages.size(), std::size_t(1));

        answer = out;
        run_row_action(RowAction::Extract, {missing}, rec.hooks(), message, [&] { return answer; });
        // Both jobs are started before either is waited for. They fail with the same text, so the
        // checks below hold whichever reports first: one earlier message plus two makes three.
        run_row_action(RowAction::Open, {missing}, rec.hooks(), message);
        QTRY_COMPARE(messages.size(), std::size_t(3));
        QVERIFY(messages[1].startsWith("Error|Could not extract: "));
        QCOMPARE(messages[2], messages[1]);
        QCOMPARE(rec.opened.size(), std::size_t(1));
        // Neither the failed extraction nor the cancelled one may leave a file behind, not even an
        // empty nope.txt.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"evil.txt"});

        const struct {
            FoundRow row;
            QByteArray data;
        } same_text[] = {
            {member_row({pack, {"in.tar"}, "deep.txt"}, 11, 0), "nested data"},
            {member_row({pack, {}, "in.tar > deep.txt"}, 15, 0), "look-alike data"},
        };
        // Equal path text is the premise of this part: if the two rows differed here, the loop
        // below would prove nothing about telling them apart.
        QCOMPARE(same_text[0].row.path, same_text[1].row.path);
        const QString extracted = QStringLiteral("Info|Extracted to ");
        for (const auto& c : same_text) {
            QCOMPARE(clipboard_text({c.row}, false), QString::fromStdString(pack + " > in.tar > deep.txt"));
            // Both lists keep growing across the loop, so each step waits for one more than the
            // count before it. The local opened is a number and hides the QFileInfo of the same
            // name above.
            const std::size_t told = messages.size(), opened = rec.opened.size();
            run_row_action(RowAction::Extract, {c.row}, rec.hooks(), message, [&] { return answer; });
            QTRY_COMPARE(messages.size(), told + 1);
            QVERIFY2(messages.back().startsWith(extracted), qPrintable(messages.back()));
            // The target path is taken from the message itself, so the test need not assume which
            // file name was chosen.
            QCOMPARE(read(messages.back().mid(extracted.size()).toStdString()), c.data);
            run_row_action(RowAction::Open, {c.row}, rec.hooks(), message);
            QTRY_COMPARE(rec.opened.size(), opened + 1);
            QCOMPARE(read(rec.opened.back()), c.data);
        }
        // Three messages from before plus one for each of the two extractions; a successful Open
        // adds none.
        QCOMPARE(messages.size(), std::size_t(5));
    }

    void csv() {
        struct Field {
            const char* in;
            const char* out;
        };
        // Comma, double quote, LF and CR each force quoting, and inner quotes are doubled. An
        // empty field and a leading space stay as they are.
        const Field fields[] = {{"plain", "plain"},
                                {"a,b", "\"a,b\""},
                                {"say \"hi\"", "\"say \"\"hi\"\"\""},
                                {"two\nlines", "\"two\nlines\""},
                                {"cr\r", "\"cr\r\""},
                                {"", ""},
                                {" lead", " lead"}};
        for (const Field& f : fields) QCOMPARE(csv_field(f.in), QByteArray(f.out));

        ResultsModel model;
        // prepend_batch leaves the last entry of the batch on top, so /d/new.txt is row 0 and the
        // export lists these three in reverse.
        model.prepend_batch({{"/d/old,one.txt", 10, 0},
                             member_row({"/d/a.zip", {"b > c.tar"}, "in.txt"}, -1, 0),
                             {"/d/new.txt", 2048, 0}});
        // The headers follow the language at the time of the call. The sizes keep their form, so
        // only the first line differs from an English export.
        LM().set_current_lang("Deutsch");
        const QByteArray csv = results_csv(model);
        LM().set_current_lang("English");
        // The date is taken from the model rather than written out. All three rows were given 0 as
        // their third value, so one text serves for each.
        const QByteArray date = model.date_text(0).toUtf8();
        const QByteArray expected = QByteArray("Datei,Größe,Änderungsdatum\r\n") + "/d/new.txt,2.00 KB," + date +
            "\r\n" + "/d/a.zip > b > c.tar > in.txt,??," + date + "\r\n" + "\"/d/old,one.txt\",10 B," + date + "\r\n";
        QCOMPARE(csv, expected);
        QVERIFY(!csv.startsWith("\xEF\xBB\xBF"));

        test::TempTree tree;
        QString error;
        QVERIFY(write_csv(model, QString::fromStdString(tree.path("out.csv")), &error));
        QFile back(QString::fromStdString(tree.path("out.csv")));
        QVERIFY(back.open(QIODevice::ReadOnly));
        // The file is read without text translation, so the CRLF endings are compared byte for
        // byte.
        QCOMPARE(back.readAll(), results_csv(model));
        // Missing parent folders are not created: the write returns false and fills the error.
        QVERIFY(!write_csv(model, QString::fromStdString(tree.path("no/such/dir/out.csv")), &error));
        QVERIFY(!error.isEmpty());
    }

    // With counted hits the export holds them: a Hits column and a row per listed line in the
    // CSV, the counts and lines in the JSON; in the list's order, whether its files are open or not.
    void export_with_hit_lines() {
        auto hits = std::make_shared<FileHits>();
        // Each entry gives line, column, text and the marked ranges. The ranges appear in neither
        // export below.
        hits->lines = {{4, 2, "a \"hit\", here", {{3, 6}}}, {9, 1, "hit", {{0, 3}}}};
        // The totals are larger than the two listed lines on purpose: an export that counted the
        // lines would give 2 instead of 7 and 5.
        hits->hits = 7;
        hits->matching_lines = 5;
        FoundRow counted{"/d/b.txt", 10, 0};
        counted.hits = hits;
        ResultsModel model;
        model.prepend_batch({counted, {"/d/a.txt", -1, 0}});
        // The batch is shown in reverse, so row 1 is the counted file /d/b.txt.
        model.expand(1);
        const QByteArray date = model.date_text(0).toUtf8();
        // Every record has seven fields. An uncounted file leaves the last four empty, a counted
        // file fills only Hits, and a line record repeats the path but leaves size, date and hits
        // empty.
        const QByteArray csv = QByteArray("Filename,Size,Date Modified,Hits,Line,Column,Text\r\n") + "/d/a.txt,??," +
            date + ",,,,\r\n" + "/d/b.txt,10 B," + date + ",7,,,\r\n" + "/d/b.txt,,,,4,2,\"a \"\"hit\"\", here\"\r\n" +
            "/d/b.txt,,,,9,1,hit\r\n";
        QCOMPARE(results_csv(model), csv);

        const QJsonArray files = QJsonDocument::fromJson(results_json(model)).array();
        QCOMPARE(files.size(), 2);
        // Comparing the whole object also proves what is absent: a file without counts has no
        // hits, matching_lines or lines key, and its unknown size -1 is written as null.
        QCOMPARE(files[0].toObject(),
                 (QJsonObject{{"path", "/d/a.txt"}, {"size", QJsonValue()}, {"date", QString(date)}}));
        const QJsonObject b = files[1].toObject();
        QCOMPARE(b["hits"].toInt(), 7);
        QCOMPARE(b["matching_lines"].toInt(), 5);
        QCOMPARE(b["size"].toInt(), 10);
        QCOMPARE(b["lines"].toArray(),
                 (QJsonArray{QJsonObject{{"line", 4}, {"column", 2}, {"text", "a \"hit\", here"}},
                             QJsonObject{{"line", 9}, {"column", 1}, {"text", "hit"}}}));

        test::TempTree tree;
        QString error;
        QVERIFY(write_export(model, QString::fromStdString(tree.path("out.json")), ExportFormat::Json, &error));
        QCOMPARE(QByteArray::fromStdString(test::TempTree::read_file(tree.path("out.json"))), results_json(model));
    }

    void handlers() {
        test::TempTree tree({{std::string("f.txt"), std::string("x")}});
        ResultsModel model;
        // Reversed by prepend_batch: the member is row 0 and the file is row 1.
        model.prepend_batch({{tree.path("f.txt"), 1, 0}, member_row({tree.path("f.txt"), {}, "m"}, -1, 0)});
        QTreeView view;
        view.setModel(&model);
        view.resize(600, 400);
        view.show();
        // The points used below come from the view's geometry, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Recorder rec;

        // Right click below the last row: no selection change.
        view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Two rows do not fill a 400 pixel high view, so a point near the bottom hits no row. The
        // result is -1 and row 1, selected just before, stays selected.
        QCOMPARE(select_row_at(&view, QPoint(5, view.viewport()->height() - 2)), -1);
        QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
        // On a row: it becomes the only selected row.
        const QPoint on_top = view.visualRect(model.index(0, 0)).center();
        QCOMPARE(select_row_at(&view, on_top), 0);
        QCOMPARE(view.selectionModel()->selectedRows(), QModelIndexList{model.index(0, 0)});

        // Double click on the member row (row 0): the Info box, nothing opened.
        QString box;
        // The message box blocks inside dbl() until it is closed, so the timer must be set before
        // that call. It fires in the box's own event loop, copies the text and accepts; without it
        // the test would hang.
        QTimer::singleShot(0, [&] {
            if (auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box = mb->windowTitle() + "|" + mb->text();
                mb->accept();
            }
        });
        // dbl() works from the view's selection, which select_row_at has just moved to row 0.
        dbl(&view, &view, model, rec.hooks());
        QCOMPARE(box, QStringLiteral("Info|Cannot open files inside archives."));
        QVERIFY(rec.opened.empty());

        // With both rows selected the first one shown counts; on the file row it opens.
        view.selectionModel()->select(model.index(1, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // ClearAndSelect has dropped row 0, so the file row is the one that dbl() finds.
        dbl(&view, &view, model, rec.hooks());
        QCOMPARE(rec.opened, std::vector<std::string>{tree.path("f.txt")});
        view.selectionModel()->clearSelection();
        // With nothing selected a double click does nothing, and the count stays at one.
        dbl(&view, &view, model, rec.hooks());
        QCOMPARE(rec.opened.size(), std::size_t(1));
    }
};

// Supplies main() with a QApplication, which the tree view and message box need.
QTEST_MAIN(TestResultsActions)
#include "test_results_actions.moc"
