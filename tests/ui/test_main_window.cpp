// The main window around a run: start-up state, relabelling, stored settings, profiles,
// themes, the date picker and the About tab. Each test builds its own window over an empty
// temporary folder that stands in for the folder of the executable.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QHeaderView>
#include <QTableView>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "i18n/lang_manager.h"
#include "tests/support/window_harness.h"
#include "ui/about_tab.h"
#include "ui/calendar_dialog.h"
#include "ui/main_window.h"
#include "ui/themes.h"

#ifdef QM_HAVE_QRENCODE
#include <qrencode.h>
#endif

using qm::App;

namespace {

using Harness = qm::test::WindowHarness;
using qm::test::Shown;

// Tries the button, label and group box families in turn; check boxes and push buttons both come
// under QAbstractButton. A control of another kind, or a null pointer, gives the marker text, so a
// comparison with a language text fails and shows why.
QString text_of(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return QStringLiteral("<not a text control>");
}

// A tab's title is held by the tab widget and not by the page, so an entry with a notebook is read
// through the page's index there. The other entries carry their text themselves and go to
// text_of().
QString key_text(const App& app, const std::string& key) {
    const qm::KeyedControl& k = app.widgets_ref.at(key);
    if (k.notebook) return k.notebook->tabText(k.notebook->indexOf(k.control));
    return text_of(k.control);
}

// Reads the English table itself instead of asking for the current language, so the expected text
// stays English after a test has switched to Deutsch or Čeština. The result is empty only when
// there is no table named English.
QString english(const std::string& key) {
    for (const auto& [name, table] : qm::LM().internal_data())
        if (name == "English") return QString::fromStdString(table.texts.at(key));
    return {};
}

// Renders the widget into an image and takes the middle pixel. That pixel is the background colour
// only while nothing is drawn there, so callers use it on an empty text area.
QColor centre_pixel(QWidget* w) {
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

// True when `addr` carries a valid Bech32 checksum (a mistyped address fails it).
bool bech32_checksum_ok(const QString& addr) {
    static const QString charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
    // The character 1 is not in the charset, so the last one in the text must be the separator,
    // even if the prefix has one too. The test below refuses both a missing separator (-1) and an
    // empty prefix (0).
    const int sep = addr.lastIndexOf('1');
    if (sep < 1) return false;
    std::vector<int> values;
    const QString hrp = addr.left(sep);
    // The prefix enters the checksum as the high bits of its characters, a zero, then their low
    // five bits. For "bc" (98 and 99) that gives 3 3 0 2 3. The data values must follow in this
    // order, because the checksum depends on position.
    for (QChar c : hrp) values.push_back(c.unicode() >> 5);
    values.push_back(0);
    for (QChar c : hrp) values.push_back(c.unicode() & 31);
    for (QChar c : addr.mid(sep + 1)) {
        // The place of a character in the charset is its five-bit value: q is 0, p is 1, l is 31.
        // Capitals are not in the charset, so a data part with one is refused here.
        const int v = charset.indexOf(c);
        if (v < 0) return false;
        values.push_back(v);
    }
    const std::uint32_t gen[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    // The checksum is a 30-bit register. For each value the top five bits are taken out, the other
    // 25 move up by five, the value is mixed into the gap, and each bit that was set in the part
    // taken out mixes in its own generator. Without the 25-bit mask the shift would carry old bits
    // beyond bit 29.
    std::uint32_t chk = 1;
    for (int v : values) {
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ static_cast<std::uint32_t>(v);
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1) chk ^= gen[i];
    }
    // A Bech32 text with its checksum included leaves 1 in the register; the later Bech32m form
    // ends in another constant and fails here. Length and prefix are not judged, so the caller
    // compares those itself.
    return chk == 1;
}

QStringList items_of(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

// The stored values differ from those of a fresh window (sound is on there, so it is False here),
// which lets a test tell an applied key from a skipped one. %1 takes the value of opt_not, placed
// in the middle so that there are keys before and after it. Keep both properties when adding a
// key.
const char kAllTrue[] =
    "[General]\r\ncopy_enabled = True\r\nlanguage = Čeština\r\nskip_hidden = True\r\nsound_enabled = False\r\n"
    "search_archives = True\r\nopt_case = True\r\nopt_not = %1\r\nopt_whole = True\r\nopt_hex = True\r\n"
    "opt_all = True\r\nopt_encoding = CP1250\r\nregex_enabled = True\r\nsash_y = 420\r\n\r\n";

}  // namespace

// Qt Test runs the private slots one after another. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row, with init() before and
// cleanup() after every such run.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The language manager is shared by the whole process, so a language chosen by one test would
    // still be set in the next. Expectations taken from english() rely on this reset.
    void init() { qm::LM().set_current_lang("English"); }
    // A failing check returns from its test at once and skips the close() at its end. A date
    // picker made without a parent would then stay open into the next test, so the leftovers are
    // closed here, found by class name.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("qm::ui::CalendarDialog")) w->close();
    }

    // Fixes the defaults that other tests lean on: divider at 600, UTF-8, port 587, sound on and
    // the other listed boxes off. A changed default here also affects tests that tell applied
    // settings from untouched ones.
    void first_start_without_files() {
        Harness h;
        App& a = h.build();
        QCOMPARE(a.windowTitle(), QString("Quillmere v1.6"));
        QCOMPARE(a.size(), QSize(950, 950));
        QVERIFY(QDir(h.dir.filePath("profiles")).exists());
        QCOMPARE(a.cb_mask->currentText(), QString("*.*"));
        QCOMPARE(a.cb_enc->currentText(), QString("UTF-8"));
        QCOMPARE(a.cb_size_op->currentText(), QString(">"));
        QCOMPARE(a.cb_size_unit->currentText(), QString("KB"));
        QCOMPARE(a.e_port->text(), QString("587"));
        QCOMPARE(a.cb_sec->currentText(), QString("STARTTLS"));
        QCOMPARE(a.cb_lang->currentText(), QString("English"));
        QCOMPARE(a.lbl_stats->text(), english("status_ready"));
        QCOMPARE(a.e_pass->echoMode(), QLineEdit::Password);
        QVERIFY(a.v_sound->isChecked());
        for (QCheckBox* c :
             {a.v_regex, a.v_case, a.v_not, a.v_whole, a.v_hex, a.v_all, a.v_copy, a.v_skip_hidden, a.v_archives,
              a.v_documents, a.v_date, a.v_size, a.v_attr, a.v_ro, a.v_h, a.v_s, a.v_a, a.v_em, a.v_wb})
            QVERIFY2(!c->isChecked(), qPrintable(c->text()));
        // The copy target and its button follow the copy box, which starts unticked.
        QVERIFY(!a.cb_copy->isEnabled());
        QVERIFY(!a.b_copy->isEnabled());
        QVERIFY(a.b_start->isEnabled());
        QVERIFY(!a.b_stop->isEnabled());
        QCOMPARE(a.sash_position(), 600);
        // Every keyed control shows its English text, the tab titles included.
        for (const auto& [key, control] : a.widgets_ref) QCOMPARE(key_text(a, key), english(key));
        QCOMPARE(a.txt_manifesto->toPlainText(), english("about_manifesto"));
        QVERIFY(h.messages.empty());
    }

    // A fresh window with the divider where the settings put it leaves the results list room
    // for more than a handful of rows.
    void results_list_has_room_at_default_divider() {
        Harness h;
        App& a = h.build();
        a.show();
        // The list gets its real height from the layout once the window is on screen; measured
        // before that, the row count would mean nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        QCOMPARE(a.sash_position(), 600);
        // Whole-number division leaves out a row that is cut off at the bottom, so six means six
        // fully visible rows.
        const int rows = a.tree->viewport()->height() / a.tree->verticalHeader()->defaultSectionSize();
        QVERIFY2(rows >= 6, qPrintable(QString("%1 rows").arg(rows)));
    }

    void stored_language_relabels_everything() {
        Harness h;
        // The file has to be there before build(), because the stored language is applied while
        // the window is being built.
        h.write("config.ini", "[General]\r\nlanguage = Deutsch\r\n\r\n");
        h.build();
        const App& a = *h.app;
        QCOMPARE(a.cb_lang->currentText(), QString("Deutsch"));
        // Both sides of this comparison depend on the current language, so it would also pass if
        // everything had stayed English. The German literals after the loop rule that out.
        for (const auto& [key, control] : a.widgets_ref) {
            const QString expected = QString::fromStdString(qm::LM().get(key));
            QCOMPARE(key_text(a, key), expected);
        }
        QCOMPARE(key_text(a, "tab_about"), QString("Über / Hilfe"));
        QCOMPARE(key_text(a, "grp_results"), QString("Ergebnisse"));
        QCOMPARE(key_text(a, "btn_stop"), QString("STOPP"));
        QCOMPARE(a.lbl_stats->text(), QString("Bereit."));
        // Column titles belong to the model and not to a keyed control, so the loop above does not
        // reach them; column 2 is the size.
        QCOMPARE(a.tree->model()->headerData(2, Qt::Horizontal).toString(), QString("Größe"));
    }

    void stored_settings_apply_until_a_malformed_boolean_data() {
        QTest::addColumn<QString>("opt_not");
        QTest::addColumn<bool>("complete");
        // "yes" is accepted as true just like the True of the other keys, while "maybe" in the
        // next row is no boolean at all and ends the loading at that key.
        QTest::newRow("all well-formed") << "yes" << true;
        QTest::newRow("opt_not malformed") << "maybe" << false;
    }
    void stored_settings_apply_until_a_malformed_boolean() {
        QFETCH(QString, opt_not);
        QFETCH(bool, complete);
        Harness h;
        // The text goes out as UTF-8 because the language name in it, Čeština, is not plain ASCII.
        h.write("config.ini", QString(kAllTrue).arg(opt_not).toUtf8());
        h.build();
        const App& a = *h.app;
        // Applied before the bad key in any case.
        QCOMPARE(a.cb_lang->currentText(), QString("Čeština"));
        QCOMPARE(QString::fromStdString(qm::LM().current_lang()), QString("Čeština"));
        QVERIFY(a.v_copy->isChecked());
        QVERIFY(a.v_skip_hidden->isChecked());
        QVERIFY(a.v_archives->isChecked());
        QVERIFY(!a.v_sound->isChecked());
        QVERIFY(a.v_case->isChecked());
        // From the bad key on, nothing.
        QCOMPARE(a.v_not->isChecked(), complete);
        QCOMPARE(a.v_whole->isChecked(), complete);
        QCOMPARE(a.v_hex->isChecked(), complete);
        QCOMPARE(a.v_all->isChecked(), complete);
        QCOMPARE(a.v_regex->isChecked(), complete);
        QCOMPARE(a.cb_enc->currentText(), complete ? QString("CP1250") : QString("UTF-8"));
        // The copy box is ticked in both rows, yet its target is enabled only when loading reaches
        // the end. Enabling is a step after the options, not a result of the tick alone, so an
        // early stop leaves the target disabled.
        QCOMPARE(a.cb_copy->isEnabled(), complete);
        QCOMPARE(a.b_copy->isEnabled(), complete);
        QCOMPARE(a.sash_position(), complete ? 420 : 600);
    }

    void settings_round_trip_through_save() {
        Harness h;
        App& a = h.build();
        a.v_hex->setChecked(true);
        a.v_sound->setChecked(false);
        a.cb_enc->setEditText("ISO-8859-1");
        // This changes the text in the box and leaves the current language as it is. The saved
        // value is what the box shows, as the second window proves further down.
        a.cb_lang->setEditText("中文");
        QCOMPARE(a.sp_context->value(), 2);
        a.sp_context->setValue(4);
        // save_config() hands back its result without a window, while save_config_manual() tells
        // the user. Both run here, so exactly one message is expected.
        QVERIFY(a.save_config().ok());
        a.save_config_manual();
        QCOMPARE(h.messages.size(), std::size_t(1));
        QCOMPARE(h.messages[0].title, QString("Info"));
        QCOMPARE(h.messages[0].text, QString::fromStdString(qm::LM().get("msg_saved")));

        // A second window over its own folder gets the bytes of the saved file. Its state can thus
        // come from the file alone and not from anything the first window still holds.
        Harness again;
        again.write("config.ini", [&] {
            QFile f(h.dir.filePath("config.ini"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }());
        again.build();
        QVERIFY(again.app->v_hex->isChecked());
        QVERIFY(!again.app->v_sound->isChecked());
        QCOMPARE(again.app->cb_enc->currentText(), QString("ISO-8859-1"));
        QCOMPARE(again.app->cb_lang->currentText(), QString("中文"));
        QCOMPARE(again.app->sp_context->value(), 4);
    }

    // Each option box against its own settings key and request field: a box wired to the wrong
    // key or field shows up as a second box, key or field set.
    void option_boxes_bind_key_request_and_stored_value() {
        // Member pointers tie a settings key to its box and its request field, so one loop can
        // cover all of them. A new option needs just one more row.
        struct Row {
            const char* key;
            QCheckBox* App::*box;
            bool qm::SearchConfig::*field;
        };
        const Row rows[] = {
            {"copy_enabled", &App::v_copy, &qm::SearchConfig::do_copy},
            {"skip_hidden", &App::v_skip_hidden, &qm::SearchConfig::skip_hidden},
            {"search_archives", &App::v_archives, &qm::SearchConfig::search_archives},
            {"search_documents", &App::v_documents, &qm::SearchConfig::search_documents},
            {"sound_enabled", &App::v_sound, &qm::SearchConfig::sound_enabled},
            {"opt_case", &App::v_case, &qm::SearchConfig::opt_case},
            {"opt_not", &App::v_not, &qm::SearchConfig::opt_not},
            {"opt_whole", &App::v_whole, &qm::SearchConfig::opt_whole},
            {"opt_hex", &App::v_hex, &qm::SearchConfig::opt_hex},
            {"opt_all", &App::v_all, &qm::SearchConfig::opt_all},
            {"opt_content_regex", &App::v_content_regex, &qm::SearchConfig::opt_content_regex},
            {"regex_enabled", &App::v_regex, &qm::SearchConfig::regex_enabled},
        };
        Harness h;
        App& a = h.build();
        for (const Row& on : rows) {
            const QByteArray name(on.key);
            // Exactly one box is on in each pass, so 12 options give 12 times 12 comparisons and a
            // swapped pair shows up in two places. setChecked() also works on a disabled box, so
            // boxes that disable each other do not get in the way.
            for (const Row& r : rows) (a.*r.box)->setChecked(&r == &on);
            const qm::SearchConfig request = qm::build_request(a.form_state());
            qm::settings::ConfigValues stored = a.current_config();
            for (const Row& r : rows) {
                const QByteArray what = name + " on, " + r.key;
                QVERIFY2(request.*r.field == (&r == &on), what.constData());
                QVERIFY2(*qm::settings::option_flag(stored, r.key) == (&r == &on), what.constData());
            }

            // The file names every key, the False ones too. Sound is on by default, so a key left
            // out could not show that False was read.
            QByteArray file = "[General]\n";
            for (const Row& r : rows) file += QByteArray(r.key) + (&r == &on ? " = True\n" : " = False\n");
            h.write("only.ini", file);
            // The boxes are first set to the exact opposite of the file. A box that loading does
            // not touch keeps the wrong state and fails, where a box that happened to be right
            // already would have passed.
            for (const Row& r : rows) (a.*r.box)->setChecked(&r != &on);
            a.load_config(h.dir.filePath("only.ini").toStdString());
            for (const Row& r : rows) {
                const QByteArray what = name + " loaded, " + r.key;
                QVERIFY2((a.*r.box)->isChecked() == (&r == &on), what.constData());
            }
        }
    }

    // The window reads its texts through the shared request rules, settled differences included.
    void controls_read_through_the_request_rules() {
        Harness h;
        App& a = h.build();
        // The mask ends in a no-break space, which has to be trimmed like a plain blank; otherwise
        // the second mask would be "*.log" plus that character and match no ordinary log file.
        a.cb_mask->setEditText(QString::fromUtf8("*.txt,*.log\u00a0"));
        // Ten digits are far beyond the highest port, 65535, and the request falls back to the
        // default 587.
        a.e_port->setText("1234567890");
        a.v_size->setChecked(true);
        // "inf" can be read as a floating-point number but is no usable size, so the request comes
        // out with the size filter off although its box is ticked.
        a.e_size->setText("inf");
        a.v_date->setChecked(true);
        // Blanks around the date are dropped and a month or day of one digit is accepted. As the
        // end of the range the date runs to 23:59, so files from later on that day still count.
        a.e_date_to->setText(" 2024-2-9 ");
        const qm::SearchConfig c = qm::build_request(a.form_state());
        QCOMPARE(c.file_masks, (std::vector<std::string>{"*.txt", "*.log"}));
        QCOMPARE(c.email_port, 587);
        QVERIFY(!c.size_enabled);
        QVERIFY(c.date_to == (qm::LocalDateTime{2024, 2, 9, 23, 59, 0, 0}));
    }

    void save_settings_reports_a_write_failure() {
        Harness h;
        h.build();
        // A file cannot be opened for writing where a folder has its name, and this holds for
        // every user, even one whom file permissions do not stop. It is made after build(), so
        // start-up is not affected.
        QVERIFY(QDir(h.dir.path()).mkdir("config.ini"));  // a folder where the file should go
        h.app->save_config_manual();
        QCOMPARE(h.messages.size(), std::size_t(1));
        QCOMPARE(h.messages[0].title, QString("Error"));
        QVERIFY(h.messages[0].error);
        QVERIFY(!h.messages[0].text.isEmpty());
    }

    void refused_start_saves_nothing() {
        Harness h;
        h.build();
        // An empty path and a folder that does not exist are refused with the same text. The
        // checks come before settings and history are stored, so neither file may exist
        // afterwards.
        h.app->cb_path->setEditText("");
        h.app->start();
        h.app->cb_path->setEditText(h.dir.filePath("no such folder"));
        h.app->start();
        QCOMPARE(h.messages.size(), std::size_t(2));
        for (const Shown& m : h.messages) {
            QCOMPARE(m.title, QString("Err"));
            QCOMPARE(m.text, english("err_path"));
        }
        QVERIFY(!QFile::exists(h.dir.filePath("config.ini")));
        QVERIFY(!QFile::exists(h.dir.filePath("history.ini")));
        QVERIFY(h.app->b_start->isEnabled());
    }

    // The walk's fields: into the request, into config.ini (and only when not at their defaults),
    // the excluded folders into the history, and bad values refused with the field marked.
    void walk_fields_request_settings_and_refusals() {
        Harness h;
        App& a = h.build();
        QVERIFY(a.save_config().ok());
        QFile fresh(h.dir.filePath("config.ini"));
        QVERIFY(fresh.open(QIODevice::ReadOnly));
        // Walk settings at their defaults are left out of the file, so a user who does not touch
        // them keeps a file without these keys.
        QVERIFY(!fresh.readAll().contains("walk_"));

        a.cb_exclude_dirs->setEditText("node_modules, /build");
        a.e_max_depth->setText("2");
        a.v_follow_links->setChecked(true);
        a.v_within->setChecked(true);
        a.e_within->setText("90");
        a.cb_within_unit->setCurrentIndex(0);
        a.cb_time_kind->setCurrentIndex(2);
        const qm::SearchConfig c = qm::build_request(a.form_state());
        QCOMPARE(c.exclude_dirs, (std::vector<std::string>{"node_modules", "/build"}));
        QVERIFY(c.max_depth == 2);
        QVERIFY(c.follow_links);
        // The count is turned into seconds by the chosen unit: 90 with unit 0, minutes, is 90 * 60
        // = 5400.
        QVERIFY(c.within_seconds == 5400.0);
        QVERIFY(c.date_time == qm::FileTimeKind::kAccessed);
        QCOMPARE(a.cb_within_unit->currentText(), english("unit_minutes"));
        QVERIFY(a.save_config().ok());
        QVERIFY(a.save_history().ok());

        Harness again;
        // Both files are carried over, since the fields checked below are spread over them, and
        // before build(), which reads them.
        for (const char* name : {"config.ini", "history.ini"}) {
            QFile f(h.dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            again.write(name, f.readAll());
        }
        again.build();
        App& b = *again.app;
        QCOMPARE(b.e_max_depth->text(), QString("2"));
        QVERIFY(b.v_follow_links->isChecked());
        QVERIFY(b.v_within->isChecked());
        QCOMPARE(b.e_within->text(), QString("90"));
        QCOMPARE(b.cb_within_unit->currentIndex(), 0);
        QCOMPARE(b.cb_time_kind->currentIndex(), 2);
        QCOMPARE(b.cb_exclude_dirs->currentText(), QString("node_modules, /build"));

        // Refused before anything is saved or walked; the field is marked and shown.
        Harness refused;
        refused.build();
        App& r = *refused.app;
        r.cb_path->setEditText(refused.dir.path());
        // One refusal: the edit that causes it, the field that must be marked and the key of the
        // message. The edits work on the same window one after another, so each has to undo the
        // bad value before it; otherwise the earlier field would be reported again.
        struct Bad {
            std::function<void(App&)> edit;
            QWidget* field;
            const char* key;
        };
        const Bad bad[] =
            {
                {[](App& x) { x.e_max_depth->setText("-1"); }, r.e_max_depth, "err_max_depth"},
                {[](App& x) { x.e_max_depth->clear(), x.v_within->setChecked(true), x.e_within->setText("7x"); },
                 r.e_within, "err_within_count"},
                {[&](App& x) {
            x.v_within->setChecked(false);
            // Two semicolons in a row leave an empty entry between the folders, and that is
            // refused. Blanks around a semicolon and a folder named twice are accepted, as
            // several_roots_in_the_path_box() shows.
            x.cb_path->setEditText(refused.dir.path() + ";;" + refused.dir.path());
                 },
                 r.cb_path, "err_roots"},
        };
        for (const Bad& b2 : bad) {
            refused.messages.clear();
            b2.edit(r);
            r.start();
            QCOMPARE(refused.messages.size(), std::size_t(1));
            QCOMPARE(refused.messages[0].text, english(b2.key));
            // The mark is a dynamic property on the field itself, so the test can read it without
            // looking at colours.
            QVERIFY(b2.field->property("problem").toBool());
            QVERIFY(r.b_start->isEnabled());
        }
        // Checked once after all the refusals: if any of them had got as far as saving, the file
        // would be here.
        QVERIFY(!QFile::exists(refused.dir.filePath("config.ini")));
    }

    // The tree cache's controls: off and 1 GiB in a fresh window (and then nothing in
    // config.ini); the check box and limit into the request and back through config.ini; the
    // Clear button shows what the per-user cache folder holds and empties it of tree files only.
    // The archive depth on the Settings tab: 3 in a fresh window, into the request, into
    // config.ini and back; a stored depth the box cannot show gives the default, as before.
    void archive_depth_control_request_and_settings() {
        Harness h;
        h.write("config.ini", "[General]\narchive_depth = 7\n");
        App& a = h.build();
        auto* depth = a.findChild<QSpinBox*>("sp_archive_depth");
        QVERIFY(depth);
        QCOMPARE(depth->value(), 7);
        QCOMPARE(qm::build_request(a.form_state()).archive_depth, 7);
        depth->setValue(12);
        QCOMPARE(qm::build_request(a.form_state()).archive_depth, 12);
        QVERIFY(a.save_config().ok());
        QFile file(h.dir.filePath("config.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("archive_depth = 12\r\n"));

        Harness fresh;
        fresh.build();
        QCOMPARE(fresh.app->findChild<QSpinBox*>("sp_archive_depth")->value(), 3);
        QCOMPARE(qm::build_request(fresh.app->form_state()).archive_depth, 3);
        // The file is written under a window that is already built, so it takes an explicit
        // load_config() to read it. Without an argument that call reads the window's own
        // config.ini.
        fresh.write("config.ini", "[General]\narchive_depth = 65\n");
        fresh.app->load_config();
        QCOMPARE(fresh.app->findChild<QSpinBox*>("sp_archive_depth")->value(), 3);
    }

    void cache_controls_request_settings_and_clear() {
        QTemporaryDir home;
        // The environment belongs to the whole process, so the old value is kept for the end of
        // the test. It is redirected before build() so that the window works on the temporary
        // folder and not on the user's real cache.
        const QByteArray old_home = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", home.path().toUtf8());
        Harness h;
        App& a = h.build();
        const qm::SearchConfig fresh = qm::build_request(a.form_state());
        QVERIFY(!a.v_cache->isChecked() && !fresh.use_cache);
        QCOMPARE(a.sp_cache_limit->value(), 1024);
        // The box counts in MB and the request in bytes: 1024 MB is 1024 * 1048576, the same as 1
        // << 30. The 500 set below becomes 500 << 20 in the same way.
        QCOMPARE(fresh.cache_limit, 1ull << 30);
        QVERIFY(a.save_config().ok());
        QFile file(h.dir.filePath("config.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("cache"));

        a.v_cache->setChecked(true);
        a.sp_cache_limit->setValue(500);
        const qm::SearchConfig c = qm::build_request(a.form_state());
        QVERIFY(c.use_cache);
        QCOMPARE(c.cache_limit, 500ull << 20);
        QVERIFY(a.save_config().ok());
        Harness again;
        again.write("config.ini", [&] {
            QFile f(h.dir.filePath("config.ini"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }());
        again.build();
        QVERIFY(again.app->v_cache->isChecked());
        QCOMPARE(again.app->sp_cache_limit->value(), 500);
        // A limit in bytes that is no whole number of MB survives a save that leaves it alone.
        again.write("config.ini", "[General]\ncache_limit = 1000000000\n");
        again.app->load_config();
        QVERIFY(!again.app->v_cache->isChecked());
        // 1000000000 / 1048576 is about 953.67, shown rounded as 954. Turning 954 back into bytes
        // would give 1000341504, so the exact number has to be kept beside the box for as long as
        // the box is not changed.
        QCOMPARE(again.app->sp_cache_limit->value(), 954);
        QCOMPARE(again.app->current_config().cache.limit, 1000000000ull);

        const QString folder = home.filePath("quillmere");
        QVERIFY(QDir().mkpath(folder));
        const auto put = [&](const QString& name, int bytes) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(bytes, 'x'));
        };
        // Two tree files and one stranger: the button must count 2048 + 512 = 2560 bytes, which is
        // 2.50 KB, and leave out the 100 bytes of notes.txt. Clearing later must spare that file
        // as well.
        put("0123456789abcdef.qmtc", 2048);
        put("fedcba9876543210.qmtc", 512);
        put("notes.txt", 100);
        QCOMPARE(a.cache_folder(), folder.toStdString());
        // Setting the index a tab widget already has sends no signal, so the test first goes to
        // another tab. The files were added after the window was built and are counted when the
        // Settings tab comes up.
        a.nb->setCurrentIndex(0);
        a.nb->setCurrentIndex(2);  // showing the Settings tab looks again
        QCOMPARE(a.b_clear_cache->text(), QString("Clear cache (2.50 KB)"));
        // The label joins a translated text with a measured size. A change of language therefore
        // has to build it again with the size in it, not just put the plain text back.
        a.cb_lang->setEditText("Deutsch");
        a.change_language();
        QCOMPARE(a.b_clear_cache->text(), QString("Zwischenspeicher leeren (2.50 KB)"));
        a.cb_lang->setEditText("English");
        a.change_language();
        a.b_clear_cache->click();
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"notes.txt"});
        QCOMPARE(a.b_clear_cache->text(), QString("Clear cache (0 B)"));
        QVERIFY(h.messages.empty());
        // qgetenv() gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing. Telling them apart here puts back exactly the state found at
        // the start.
        if (old_home.isNull()) qunsetenv("XDG_CACHE_HOME");
        else qputenv("XDG_CACHE_HOME", old_home);
    }

    // Several folders in the path box: both walked in one run, each file once.
    void several_roots_in_the_path_box() {
        Harness h;
        App& a = h.build();
        QTemporaryDir one, two;
        for (const QString& file : {one.filePath("a.txt"), two.filePath("b.txt")}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // The first folder is named twice and blanks surround one of the semicolons. One file in
        // each folder must give two rows; walking the repeated folder again would give three.
        h.start_over(one.path() + " ; " + two.path() + ";" + one.path());
        QVERIFY(h.messages.empty());
        QVERIFY(h.run_ended());
        QCOMPARE(a.tree->model()->rowCount(), 2);
        // isHidden() and not isVisible(): this window is not shown, so isVisible() would be false
        // for any control and prove nothing. isHidden() asks whether the button itself is hidden.
        QVERIFY(a.b_skipped->isHidden());
    }

    void start_runs_to_finish() {
        Harness h;
        App& a = h.build();
        QTemporaryDir tree;
        for (const char* name : {"a.txt", "b.log", "c.txt"}) {
            QFile f(tree.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("hello");
        }
        a.cb_path->setEditText(tree.path());
        a.cb_mask->setEditText("*.txt");
        a.v_sound->setChecked(false);
        a.txt_ctx->setPlainText("old preview");
        a.start();
        QVERIFY(h.messages.empty());
        // start() returns while the run is still going, so the controls can be checked in their
        // running state here. Their state after the run is checked once run_ended() has returned.
        QVERIFY(!a.b_start->isEnabled());
        QVERIFY(a.b_stop->isEnabled());
        // A run may write the cache when it ends, so the cache is not emptied under it.
        QVERIFY(!a.b_clear_cache->isEnabled());
        QVERIFY(a.txt_ctx->toPlainText().isEmpty());
        QVERIFY(QFile::exists(h.dir.filePath("config.ini")));
        QVERIFY(QFile::exists(h.dir.filePath("history.ini")));
        // Starting puts the mask in use into the history of its box. The start-up text "*.*" was
        // just text in the edit field and not an entry, so it does not appear.
        QCOMPARE(items_of(a.cb_mask), QStringList({"*.txt"}));
        QVERIFY(h.run_ended());
        QVERIFY(!a.b_stop->isEnabled());
        QVERIFY(a.b_clear_cache->isEnabled());
        // Of the three files a.txt and c.txt match the mask and b.log does not.
        QCOMPARE(a.tree->model()->rowCount(), 2);
        QCOMPARE(a.lbl_action->text(), english("status_done"));
        QVERIFY(a.lbl_stats->text().contains(english("report_found")));
        QCOMPARE(a.progress->value(), 0);
    }

    // HEX mode and regular expressions exclude each other; a pattern that does not compile is
    // marked in the content box and starts no run; editing it takes the mark away.
    void content_regex_excludes_hex_and_refuses_bad_patterns() {
        Harness h;
        App& a = h.build();
        // click() acts as the user does: it toggles the box, sends the signals, and does nothing
        // on a disabled box. The second click undoes the first, so each half of the test starts
        // with both boxes free.
        a.v_content_regex->click();
        QVERIFY(!a.v_hex->isEnabled());
        a.v_content_regex->click();
        QVERIFY(a.v_hex->isEnabled());
        a.v_hex->click();
        QVERIFY(!a.v_content_regex->isEnabled());
        a.v_hex->click();

        QTemporaryDir tree;
        a.cb_path->setEditText(tree.path());
        a.v_content_regex->click();
        // The comma separates two patterns. "ok" compiles and the second lacks its closing
        // parenthesis, so the message has to quote just the second one along with the reason.
        a.cb_key->setEditText("ok, [A-Z]{3}-(\\d");
        a.start();
        QVERIFY(a.b_start->isEnabled());
        QCOMPARE(h.messages.size(), std::size_t(1));
        QVERIFY(h.messages[0].error);
        QVERIFY2(h.messages[0].text.contains("[A-Z]{3}-(\\d: missing closing parenthesis"),
                 qPrintable(h.messages[0].text));
        QVERIFY(a.cb_key->property("problem").toBool());
        QCOMPARE(a.cb_key->toolTip(), h.messages[0].text);
        // The mark stays until the next START, which clears it once the pattern compiles.
        a.cb_key->setEditText("[A-Z]{3}-(\\d)");
        QVERIFY(a.cb_key->property("problem").toBool());
        a.start();
        QVERIFY(!a.cb_key->property("problem").toBool());
        QVERIFY(a.cb_key->toolTip().isEmpty());
        // The second start() has set off a real run over the temporary folder. It has to end
        // before the test returns, because the folder is removed there, ahead of the window.
        QVERIFY(h.run_ended());
    }

    void history_boxes_load_and_rotate() {
        Harness h;
        QByteArray ten = "[";
        // Builds a JSON list of ten entries, k0 to k9, which is the full length of a history; the
        // next new entry must push one out.
        for (int i = 0; i < 10; ++i) ten += QByteArray(i ? ", " : "") + "\"k" + QByteArray::number(i) + "\"";
        ten += "]";
        h.write("history.ini",
                "[Path]\r\nvalues = [\"C:\\\\data\", \"/tmp\"]\r\n\r\n"
                "[Mask]\r\nvalues = []\r\n\r\n"
                "[Exclude]\r\nvalues = not json\r\n\r\n"
                "[Content]\r\nvalues = " +
                    ten +
                    "\r\n\r\n"
                    "[CopyPath]\r\nvalues = [\"caf\\u00e9 100%\"]\r\n\r\n");
        // The first value of a list becomes the text of its box. The sections cover a normal list,
        // an empty one, one that is not JSON, a full one, and one with an escaped letter and a
        // percent sign.
        App& a = h.build();
        QCOMPARE(a.cb_path->currentText(), QString("C:\\data"));
        QCOMPARE(items_of(a.cb_path), QStringList({"C:\\data", "/tmp"}));
        QCOMPARE(a.cb_mask->currentText(), QString("*.*"));  // an empty list keeps the text
        QCOMPARE(a.cb_exclude->count(), 0);                  // bad JSON: box unchanged
        QCOMPARE(a.cb_copy->currentText(), QString("café 100%"));

        a.cb_key->setEditText("  fresh  ");
        a.cb_path->setEditText("/tmp");
        // The text is trimmed, put in front and the list cut back to ten: "fresh", k0 ... k8, with
        // k9 gone.
        const qm::settings::HistoryList content = a._update_combo_list(a.cb_key);
        QCOMPARE(content.size(), std::size_t(10));
        QCOMPARE(content.front(), std::string("fresh"));
        QCOMPARE(content.back(), std::string("k8"));
        QCOMPARE(a.cb_key->currentText(), QString("  fresh  "));  // the box keeps its blanks
        QVERIFY(a.save_history().ok());

        Harness again;
        QFile saved(h.dir.filePath("history.ini"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        again.write("history.ini", saved.readAll());
        again.build();
        // "/tmp" was second in the list and was then in the box while saving, so it moves to the
        // front and is not entered twice.
        QCOMPARE(items_of(again.app->cb_path), QStringList({"/tmp", "C:\\data"}));
        QCOMPARE(again.app->cb_copy->currentText(), QString("café 100%"));
        // Still ten: "fresh" was already in front when save_history() ran, and using the same text
        // again adds no second entry.
        QCOMPARE(again.app->cb_key->count(), 10);
    }

    void copy_check_box_drives_the_target() {
        Harness h;
        App& a = h.build();
        a.v_copy->click();
        QVERIFY(a.cb_copy->isEnabled() && a.b_copy->isEnabled());
        // The target is typed while it is enabled so that the last check can show that unticking
        // the box disables it but does not empty it.
        a.cb_copy->setEditText("/backup");
        a.v_copy->click();
        QVERIFY(!a.cb_copy->isEnabled() && !a.b_copy->isEnabled());
        QCOMPARE(a.cb_copy->currentText(), QString("/backup"));
    }

    void folder_choosers() {
        Harness h;
        App& a = h.build();
        a.cb_path->setEditText("/kept");
        a.cb_copy->setEditText("/kept too");
        // An empty answer stands for a cancelled folder window, and both choosers then have to
        // leave their box alone.
        h.folder_answer.clear();
        a.br_path();
        a.br_copy();
        QCOMPARE(a.cb_path->currentText(), QString("/kept"));
        QCOMPARE(a.cb_copy->currentText(), QString("/kept too"));
        h.folder_answer = "/chosen";
        a.br_path();
        QCOMPARE(a.cb_path->currentText(), QString("/chosen"));
        a.br_copy();
        QCOMPARE(a.cb_copy->currentText(), QString("/chosen"));
    }

    void choosing_a_language_relabels() {
        Harness h;
        App& a = h.build();
        // The line is given the look of a finished run first. Relabelling puts the ready text back
        // in its place, in the new language.
        a.lbl_stats->setText("Found: 3 (1 KB) / Scanned: 9");
        const int cs = a.cb_lang->findText("Čeština");
        QVERIFY(cs >= 0);
        a.cb_lang->setCurrentIndex(cs);
        // QComboBox sends activated when the user picks an entry, not when code sets the index, so
        // the test has to send the signal itself.
        emit a.cb_lang->activated(cs);
        QCOMPARE(QString::fromStdString(qm::LM().current_lang()), QString("Čeština"));
        QCOMPARE(a.b_start->text(), QString("SPUSTIT"));
        QCOMPARE(a.lbl_stats->text(), QString("Připraveno."));
        QCOMPARE(key_text(a, "tab_about"), QString("O aplikaci / Nápověda"));
        QVERIFY(a.txt_manifesto->toPlainText() != english("about_manifesto"));
    }

    // An installed copy: its folder is not one the user can write (here it does not even exist),
    // so settings, history and profiles go to the per-user folder, which the first save makes.
    void settings_live_in_the_user_folder_when_the_program_folder_is_not_writable() {
        Harness h;
        const QString program = h.dir.filePath("usr/bin");
        const QString user = h.dir.filePath("home/.config/quillmere");
        // Makes new options on every call, since the window is built twice and both times must get
        // the same two folders.
        auto options = [&] {
            qm::AppOptions o;
            o.base_path = program.toStdString();
            o.user_dir = user.toStdString();
            return o;
        };
        h.build(options());
        QVERIFY(!h.app->settings_beside_program);
        QVERIFY(!QDir(user).exists());  // starting alone writes nothing

        // One value from each file: the whole-word option is stored in config.ini and the mask in
        // history.ini. The second build below then shows that both are read back from the user
        // folder.
        h.app->v_whole->setChecked(true);
        h.app->cb_mask->setEditText("*.md");
        h.app->save_config_manual();
        QCOMPARE(h.messages.back().title, QString("Info"));
        QVERIFY(QFile::exists(user + "/config.ini"));
        QVERIFY(h.app->save_history().ok());
        QVERIFY(QFile::exists(user + "/history.ini"));
        h.text_answer = QString("work");
        h.app->save_profile_dialog();
        QCOMPARE(h.messages.back().title, QString("Info"));
        QVERIFY(QFile::exists(user + "/profiles/work.ini"));
        // Saving must not make the program folder either; if it did, the next start could find it
        // writable and look for the settings there.
        QVERIFY(!QDir(program).exists());

        h.build(options());  // the next start finds them again
        QVERIFY(h.app->v_whole->isChecked());
        QCOMPARE(h.app->cb_mask->currentText(), QString("*.md"));
    }

    void profiles() {
        Harness h;
        App& a = h.build();
        const QString profiles = h.dir.filePath("profiles");

        // No value stands for a cancelled question and an empty string for a confirmed empty name.
        // Both end quietly, with no file and no message.
        h.text_answer = std::nullopt;
        a.save_profile_dialog();
        h.text_answer = QString();
        a.save_profile_dialog();
        QVERIFY(h.messages.empty());
        a.load_profile_dialog();  // no profiles: no window
        QVERIFY(!a.findChild<QWidget*>("profiles_window"));

        // These names hold a path separator or are the parent folder itself. "../escape" would end
        // up as escape.ini beside config.ini, so the test looks there as well as in the profiles
        // folder.
        for (const char* refused : {"../escape", "a/b", ".."}) {
            h.text_answer = QString(refused);
            a.save_profile_dialog();
            QCOMPARE(h.messages.back().title, QString("Error"));
        }
        QVERIFY(!QFile::exists(h.dir.filePath("escape.ini")));
        QCOMPARE(QDir(profiles).entryList(QDir::Files).size(), 0);

        a.cb_lang->setEditText("Deutsch");
        a.v_whole->setChecked(true);
        // The dot is part of the name: ".ini" has to be added to it, not put in place of ".v2".
        h.text_answer = QString("work.v2");
        a.save_profile_dialog();
        QCOMPARE(h.messages.back().title, QString("Info"));
        QVERIFY(QFile::exists(profiles + "/work.v2.ini"));
        // The ending is compared with its case, so this file does not show up and the list below
        // has one entry, not two.
        h.write("profiles/upper.INI", "[General]\r\n\r\n");

        // Language and option are put back to something other than the stored profile, so that
        // loading it has a visible effect.
        a.cb_lang->setEditText("English");
        qm::LM().set_current_lang("English");
        a.v_whole->setChecked(false);
        a.load_profile_dialog();
        auto* win = a.findChild<QWidget*>("profiles_window");
        QVERIFY(win);
        QCOMPARE(win->windowTitle(), QString("Profiles"));
        auto* list = win->findChild<QListWidget*>();
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QString("work.v2"));
        auto* load = win->findChild<QPushButton*>();
        load->click();  // nothing selected: nothing happens
        QVERIFY(!a.v_whole->isChecked());
        list->setCurrentRow(0);
        load->click();
        QVERIFY(a.v_whole->isChecked());
        QCOMPARE(a.cb_lang->currentText(), QString("Deutsch"));
        QCOMPARE(QString::fromStdString(qm::LM().current_lang()), QString("Deutsch"));
        QCOMPARE(a.b_stop->text(), english("btn_stop"));  // labels wait for the next relabelling
    }

    // The profiles window renames (asking before it replaces another profile) and deletes, takes
    // the theme's colours and opens centred on the window.
    void profiles_rename_delete_theme_and_place() {
        Harness h;
        QVERIFY(QDir(h.dir.path()).mkpath("profiles"));
        h.write("profiles/work.ini", "[General]\r\nopt_whole = True\r\n");
        h.write("profiles/home.ini", "[General]\r\nopt_case = True\r\n");
        qm::AppOptions dark;
        dark.dark = true;
        h.build(std::move(dark));
        App& a = *h.app;
        a.resize(1000, 800);
        a.move(100, 50);
        a.load_profile_dialog();
        auto* win = a.findChild<QWidget*>("profiles_window");
        QVERIFY(win);
        // The centres may lie a few pixels apart, as halving odd sizes rounds; the manhattan
        // length adds the horizontal and the vertical distance.
        QVERIFY((win->geometry().center() - a.frameGeometry().center()).manhattanLength() <= 4);
        auto* list = win->findChild<QListWidget*>();
        QCOMPARE(list->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        QVERIFY(list->palette().color(QPalette::Base).lightness() < 128);
        // Sorted here, so that the comparisons do not depend on the order the list shows.
        auto names = [&] {
            QStringList out;
            for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
            out.sort();
            return out;
        };
        // first() needs a match, so the name has to be in the list at that moment; pick a profile
        // only under its present name.
        auto pick = [&](const QString& name) { list->setCurrentItem(list->findItems(name, Qt::MatchExactly).first()); };
        auto* rename = win->findChild<QPushButton*>("prof_rename");
        auto* remove = win->findChild<QPushButton*>("prof_delete");
        const QString dir = h.dir.filePath("profiles");

        pick("work");
        h.text_answer = QString("../out");
        rename->click();
        QCOMPARE(h.messages.back().title, QString("Error"));
        QCOMPARE(names(), (QStringList{"home", "work"}));
        h.text_answer = QString("home");
        rename->click();  // asked, No: nothing changes
        QCOMPARE(h.questions.size(), 1);
        QVERIFY(h.questions.back().contains("home"));
        QCOMPARE(names(), (QStringList{"home", "work"}));
        // A prepared answer serves one question, and a question with none prepared counts as No.
        // That is why the rename above changed nothing and the first delete further down does not
        // either.
        h.confirm_answers = {true};
        rename->click();  // asked, Yes: replaced
        QCOMPARE(names(), QStringList{"home"});
        h.text_answer = QString("office");
        pick("home");
        rename->click();
        QCOMPARE(names(), QStringList{"office"});
        QCOMPARE(list->currentItem()->text(), QString("office"));
        // Still two questions: renaming to a name that is free asks nothing.
        QCOMPARE(h.questions.size(), 2);

        // The renamed profile still loads what was stored under its old name.
        a.v_whole->setChecked(false);
        // The profile now called office began as work, which replaced home on the way. work stores
        // the whole-word option and home the case option, so the tick checked below shows whose
        // contents have survived.
        pick("office");
        win->findChild<QPushButton*>("prof_load")->click();
        QVERIFY(a.v_whole->isChecked());
        // Deferred deletion waits for an event loop, and none is running here. Carrying it out now
        // makes sure that findChild() below finds the new profiles window and not the closed one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        a.load_profile_dialog();
        win = a.findChild<QWidget*>("profiles_window");
        // The old pointers went with the first window, so they are fetched again before use.
        // pick() holds list by reference and follows it; rename is not fetched again and must not
        // be used from here on.
        list = win->findChild<QListWidget*>();
        remove = win->findChild<QPushButton*>("prof_delete");
        pick("office");
        remove->click();  // asked, No
        QVERIFY(QFile::exists(dir + "/office.ini"));
        h.confirm_answers = {true};
        remove->click();
        QVERIFY(!QFile::exists(dir + "/office.ini"));
        QCOMPARE(list->count(), 0);
    }

    void theme_toggle_and_colours() {
        Harness h;
        qm::AppOptions o;
        o.dark = true;
        h.build(std::move(o));
        App& a = *h.app;
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        // The preview is empty, so its middle pixel shows the background as really painted. The
        // palette is checked separately, because a style sheet can paint over it.
        QCOMPARE(centre_pixel(a.txt_ctx), QColor("#3c3f41"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#2b2b2b"));
        const QString dark_sheet = qApp->styleSheet();
        a.toggle_theme();
        QVERIFY(!a.manual_dark_mode);
        QCOMPARE(centre_pixel(a.txt_ctx), QColor("white"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f0f0f0"));
        a.toggle_theme();
        QVERIFY(a.manual_dark_mode);
        // Two toggles must lead back to the very same style sheet; rules piling up with every
        // change would show here.
        QCOMPARE(qApp->styleSheet(), dark_sheet);
        QCOMPARE(centre_pixel(a.txt_ctx), QColor("#3c3f41"));
    }

    void date_picker_month_grid_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("weeks");
        QTest::addColumn<int>("first_column");
        // Columns start with Monday as 0, and the weeks follow from the empty cells before day 1
        // plus the days: 0 + 28 fills 4 rows, 5 + 31 = 36 needs 6, 6 + 30 = 36 needs 6, and 3 + 29
        // = 32 needs 5.
        QTest::newRow("February 2021 from a Monday") << 2021 << 2 << 4 << 0;
        QTest::newRow("May 2021, 31 days from a Saturday") << 2021 << 5 << 6 << 5;
        QTest::newRow("September 2024 from a Sunday") << 2024 << 9 << 6 << 6;
        QTest::newRow("leap February 2024 from a Thursday") << 2024 << 2 << 5 << 3;
    }
    void date_picker_month_grid() {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, weeks);
        QFETCH(int, first_column);
        auto* cal = new qm::ui::CalendarDialog(nullptr, {});
        cal->year = year;
        cal->month = month;
        // Setting year and month changes just the numbers; the grid is rebuilt by this call.
        cal->update_calendar();
        auto* grid = static_cast<QGridLayout*>(cal->grid_frame->layout());
        int last_row = 0, days = 0;
        // The cells are recognised by kind: day cells are buttons, whatever else is there must be
        // in row 0. Days start in row 1, so the highest row with a button is also the number of
        // weeks.
        for (int i = 0; i < grid->count(); ++i) {
            int r, c, rs, cs;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            auto* b = qobject_cast<QPushButton*>(grid->itemAt(i)->widget());
            if (!b) {
                QCOMPARE(r, 0);  // the weekday row
                continue;
            }
            ++days;
            last_row = std::max(last_row, r);
            if (b->text() == "1") {
                QCOMPARE(r, 1);
                QCOMPARE(c, first_column);
            }
        }
        QCOMPARE(days, QDate(year, month, 1).daysInMonth());
        QCOMPARE(last_row, weeks);
        cal->close();
    }

    void date_picker_navigation_and_choice() {
        Harness h;
        App& a = h.build();
        // Both boxes get a text of their own, so that a date written to the wrong one shows up.
        a.e_date_from->setText("untouched");
        a.e_date_to->setText("old");
        a.open_cal(a.e_date_to);
        auto* cal = a.findChild<qm::ui::CalendarDialog*>();
        QVERIFY(cal);
        QCOMPARE(cal->windowTitle(), QString("Date"));
        QCOMPARE(cal->size(), QSize(380, 350));
        QVERIFY(cal->isModal());
        const QDate today = QDate::currentDate();
        QCOMPARE(cal->year, today.year());
        QCOMPARE(cal->month, today.month());

        // January and December are the two months where a step has to change the year as well. The
        // fields are set directly, and the step redraws the header.
        cal->year = 2025;
        cal->month = 1;
        cal->prev_month();
        QCOMPARE(cal->lbl_header->text(), QString("December 2024"));
        cal->next_month();
        QCOMPARE(cal->lbl_header->text(), QString("January 2025"));
        cal->year = 2024;
        cal->month = 12;
        cal->next_month();
        QCOMPARE(cal->lbl_header->text(), QString("January 2025"));
        cal->month = 3;
        cal->update_calendar();
        // Becomes null when the dialog is deleted. That happens later, from the event loop, so the
        // check below waits for it; it also keeps the second picker from being mistaken for this
        // one.
        QPointer<qm::ui::CalendarDialog> alive(cal);
        // Compares the whole text, so 15 and 25 do not match. The loop goes on over the other
        // buttons after the click, which works because the dialog is not deleted before the event
        // loop runs.
        for (QPushButton* b : cal->grid_frame->findChildren<QPushButton*>())
            if (b->text() == "5") b->click();
        QCOMPARE(a.e_date_to->text(), QString("2025-03-05"));
        QCOMPARE(a.e_date_from->text(), QString("untouched"));
        QTRY_VERIFY(alive.isNull());

        a.open_cal(a.e_date_from);
        // Closing without a choice has to leave the box as it was.
        a.findChild<qm::ui::CalendarDialog*>()->close();
        QCOMPARE(a.e_date_from->text(), QString("untouched"));
    }

    void date_picker_colours_follow_the_theme_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("label_text");
        QTest::newRow("dark") << true << QColor("#2b2b2b") << QColor("white");
        QTest::newRow("light") << false << QColor("#f0f0f0") << QColor("black");
    }
    void date_picker_colours_follow_the_theme() {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        QFETCH(QColor, label_text);
        Harness h;
        qm::AppOptions o;
        o.dark = dark;
        h.build(std::move(o));
        h.app->open_cal(h.app->e_date_from);
        auto* cal = h.app->findChild<qm::ui::CalendarDialog*>();
        QVERIFY(QTest::qWaitForWindowExposed(cal));
        const QImage img = cal->grab().toImage();
        // A point close to the lower left corner, where the dialog's margin shows its bare
        // background.
        QCOMPARE(img.pixelColor(2, img.height() - 2), background);
        QCOMPARE(cal->lbl_header->palette().color(QPalette::WindowText), label_text);
        cal->close();
    }

    // The About tab's two horizontal lines stand out from the window in both palettes (a
    // sunken line drawn in the palette's bevel colours vanished in the dark one).
    void about_separators_are_visible_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void about_separators_are_visible() {
        QFETCH(bool, dark);
        Harness h;
        qm::AppOptions o;
        o.dark = dark;
        h.build(std::move(o));
        App& a = *h.app;
        QList<QFrame*> lines;
        // The About tab is the last one. Labels are frames too, so the shape has to be asked to
        // single out the lines.
        for (QFrame* f : a.nb->widget(a.nb->count() - 1)->findChildren<QFrame*>())
            if (f->frameShape() == QFrame::HLine) lines.append(f);
        QCOMPARE(lines.size(), qsizetype(2));
        // Pages that are not in front are not laid out like the visible one, so the tab is brought
        // to the front before the lines are grabbed. The width check below catches a line without
        // its real size.
        a.nb->setCurrentIndex(a.nb->count() - 1);
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        const int window_grey = qGray(qm::ui::theme_colors(dark).window.rgb());
        for (QFrame* line : lines) {
            const QImage img = line->grab().toImage();
            QVERIFY(!img.isNull() && img.width() > 100);
            // Walks down the middle column of the line's image and keeps the greatest distance
            // from the window's grey. A line may be one pixel high inside a taller widget, so an
            // average would hide it.
            int contrast = 0;
            for (int y = 0; y < img.height(); ++y)
                contrast = std::max(contrast, std::abs(qGray(img.pixel(img.width() / 2, y)) - window_grey));
            QVERIFY2(contrast >= 40, qPrintable(QString("grey levels %1 apart from the window").arg(contrast)));
        }
    }

    void today_fills_both_boxes() {
        Harness h;
        App& a = h.build();
        a.e_date_from->setText("2001-01-01");
        // The buttons for today fill in dates but must not switch the date filter on.
        a.v_date->setChecked(false);
        a.set_today();
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        QCOMPARE(a.e_date_from->text(), today);
        QCOMPARE(a.e_date_to->text(), today);
        QVERIFY(!a.v_date->isChecked());
    }

    void about_tab_with_qr_code() {
        Harness h;
        qm::AppOptions o;
        o.qr_available = true;
        h.build(std::move(o));
        App& a = *h.app;
        const auto& list = qm::ui::donation_addresses();
        QCOMPARE(list.size(), std::size_t(19));
        // The address shown is one of the list and may be any of them, so the test looks for it
        // and does not expect a certain one.
        QVERIFY(std::find(list.begin(), list.end(), a.current_btc) != list.end());
        QCOMPARE(a.e_btc->text(), a.current_btc);
        QVERIFY(a.e_btc->isReadOnly());
        QVERIFY(a.txt_manifesto->isReadOnly());
        QVERIFY(!a.widgets_ref.count("about_qr_err"));
#ifdef QM_HAVE_QRENCODE
        QVERIFY(a.tk_qr.has_value());
        // The image holds exactly the modules of the address's own symbol, 6 px each, after
        // a quiet zone of 2 modules.
        const QByteArray utf8 = a.current_btc.toUtf8();
        // The same symbol is made again to compare with: version 0 lets the library take the
        // smallest that fits, with correction level M, 8-bit data and case kept. Other arguments
        // would give another pattern.
        QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
        QVERIFY(code);
        // Two quiet modules on either side add 4 to the width. The 42 characters of an address fit
        // version 3 at level M, 29 modules wide, so the image is (29 + 4) * 6 = 198 pixels wide.
        QCOMPARE(a.tk_qr->width(), (code->width + 4) * 6);
        for (int y = -2; y < code->width + 2; ++y) {
            for (int x = -2; x < code->width + 2; ++x) {
                const bool dark_module =
                    x >= 0 && y >= 0 && x < code->width && y < code->width && (code->data[y * code->width + x] & 1);
                // Looks at the middle of each 6-pixel square: module 0 follows two quiet ones, so
                // it is read at 2 * 6 + 3 = 15. Bit 0 of a module byte is its colour; the other
                // bits hold other information and are masked out.
                QCOMPARE(a.tk_qr->pixelColor((x + 2) * 6 + 3, (y + 2) * 6 + 3) == QColor(Qt::black), dark_module);
            }
        }
        QRcode_free(code);
#endif
        for (const QString& addr : list) {
            QCOMPARE(addr.size(), 42);
            QVERIFY(addr.startsWith("bc1q"));
            QCOMPARE(addr, addr.toLower());
            QVERIFY2(bech32_checksum_ok(addr), qPrintable(addr));
        }
        // Two known texts that differ in the last character show that the helper can both refuse
        // and accept, so the loop above is a real check.
        QVERIFY(!bech32_checksum_ok("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5"));  // last sign mistyped
        QVERIFY(bech32_checksum_ok("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"));
    }

    void about_tab_without_qr_library() {
        Harness h;
        qm::AppOptions o;
        o.qr_available = false;
        h.build(std::move(o));
        App& a = *h.app;
        QVERIFY(!a.tk_qr);
        QCOMPARE(a.qr_canvas->text(), QString("No QR Lib"));
        QCOMPARE(key_text(a, "about_qr_err"), english("about_qr_err"));
        // Changing the language does not touch the labels by itself; update_ui_text() does. The
        // last check makes sure the text really changed and was not English on both sides.
        qm::LM().set_current_lang("Čeština");
        a.update_ui_text();
        QCOMPARE(key_text(a, "about_qr_err"), QString::fromStdString(qm::LM().get("about_qr_err")));
        QVERIFY(key_text(a, "about_qr_err") != english("about_qr_err"));
    }

    // The licence is installed beside the program (or in the installed doc folder) and looked
    // for there, never in the working directory.
    void license_is_looked_for_beside_the_program() {
        Harness h;
        h.build();
        QTemporaryDir cwd;
        QFile stray(cwd.filePath("LICENSE.txt"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        // The working directory belongs to the whole process. It is put back right after the click
        // and before any check, so a failing check cannot leave later tests in a folder that is
        // about to be removed.
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        qobject_cast<QPushButton*>(h.app->widgets_ref.at("btn_open_license").control)->click();
        QDir::setCurrent(old);
        QCOMPARE(h.messages.size(), std::size_t(1));
        QCOMPARE(h.messages[0].title, QString("Info"));
        QCOMPARE(h.messages[0].text, QString("LICENSE.txt missing."));

        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath("bin") && QDir(prefix.path()).mkpath("share/doc/quillmere"));
        const QString bin = prefix.filePath("bin");
        // With neither file there the result is an empty path. The files are then added in reverse
        // order of preference: the installed one is found first, and the one beside the program
        // takes over as soon as it exists.
        QCOMPARE(qm::ui::license_path(bin), QString());
        QFile installed(prefix.filePath("share/doc/quillmere/LICENSE.txt"));
        QVERIFY(installed.open(QIODevice::WriteOnly));
        installed.close();
        QCOMPARE(qm::ui::license_path(bin), installed.fileName());
        QFile beside(prefix.filePath("bin/LICENSE.txt"));
        QVERIFY(beside.open(QIODevice::WriteOnly));
        beside.close();
        QCOMPARE(qm::ui::license_path(bin), beside.fileName());
    }

    // Credits and addresses shown are the release data's; a placeholder release shows no web
    // address at all.
    void about_shows_nothing_invented() {
        Harness h;
        h.build();
        QCOMPARE(qm::ui::release_website(), QString());
        QVERIFY(!h.app->widgets_ref.count("about_web"));
        QCOMPARE(key_text(*h.app, "about_author"), QString("The Quillmere developers"));
    }

    void logo_and_its_absence() {
        Harness with;
        with.build();
        QVERIFY(with.app->img_logo);
        QCOMPARE(with.app->img_logo->size(), QSize(129, 85));
        QVERIFY(with.app->lbl_logo);
        QVERIFY(!with.app->windowIcon().isNull());

        Harness without;
        qm::AppOptions o;
        // An exclamation mark is not a Base64 character, so no picture can come out of this text.
        // The window must still be built, without the logo but with its support label.
        o.logo_base64 = std::string(200, '!');
        without.build(std::move(o));
        QVERIFY(!without.app->img_logo);
        QVERIFY(!without.app->lbl_logo);
        QVERIFY(without.app->lbl_support);
    }

    void minimum_size_keeps_the_status_area() {
        Harness h;
        App& a = h.build();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        // The divider gets its place once the window has been laid out, so the test waits for it
        // before resizing.
        QTRY_COMPARE(a.pan_main->sizes().first(), 600);  // the divider's first place
        // Asks for less than the minimum; Qt holds the window at 800 x 700.
        a.resize(600, 500);
        QCOMPARE(a.size(), QSize(800, 700));
        QApplication::processEvents();
        for (QWidget* w : std::initializer_list<QWidget*>{a.lbl_stats, a.progress, a.lbl_action, a.txt_ctx, a.tree}) {
            QVERIFY(w->isVisible());
            // A widget's position is relative to its parent, so it is mapped into the window
            // before testing whether it lies fully inside.
            const QRect r(w->mapTo(&a, QPoint(0, 0)), w->size());
            QVERIFY2(a.rect().contains(r), qPrintable(w->metaObject()->className()));
            QVERIFY(r.height() > 0);
        }
        QVERIFY(a.lbl_stats->mapTo(&a, QPoint(0, 0)).y() > a.txt_ctx->mapTo(&a, QPoint(0, 0)).y());
    }

    void external_languages_follow_the_built_in_ones() {
        // The language file is read once per process from beside the executable, so a copy of
        // this program runs in a folder of its own with a lang.json there.
        QTemporaryDir dir;
        const QString exe = dir.filePath("lister");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        QFile lang(dir.filePath("lang.json"));
        QVERIFY(lang.open(QIODevice::WriteOnly));
        // The file changes a language that is built in and adds a new one. Deutsch must keep its
        // place and not appear twice, and Polski comes after the five built-in ones.
        lang.write(R"({"Deutsch": {"btn_start": "LOS"}, "Polski": {"btn_start": "SZUKAJ"}})");
        lang.close();
        QProcess child;
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        child.start(exe, {"--print-language-box"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList shown = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(shown, QStringList({"English", "Čeština", "Español", "Deutsch", "中文", "Polski"}));
    }
};

// Written out because the program has a second use: called with --print-language-box it lists the
// language box and ends. This has to be dealt with before qExec(), which would take the argument
// for one of its own.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--print-language-box") == 0) {
        // Declared before the window, so the folder is removed after the window is gone. Being
        // empty, it has no stored settings that could influence the list.
        QTemporaryDir home;
        qm::AppOptions o;
        o.base_path = home.path().toStdString();
        o.dark = false;
        App window(std::move(o));
        for (int i = 0; i < window.cb_lang->count(); ++i) std::printf("%s\n", qPrintable(window.cb_lang->itemText(i)));
        return 0;
    }
    MainWindowTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_main_window.moc"
