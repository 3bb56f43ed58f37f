// Saves PNG pictures of the main window (every tab in both palettes, at 950 x 950 and at the
// minimum size) and of the date picker, for looking at the layout without a desktop.
// Usage: quillmere_screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTableView>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>

#include "i18n/lang_manager.h"
#include "ui/calendar_dialog.h"
#include "ui/main_window.h"
#include "ui/results_model.h"

namespace {

// One pass can leave behind events that its own handlers posted, such as a repaint after a new
// layout, so a few passes run before anything is looked at.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Settles first, because grab() paints the widget as it stands and pending layout changes would be
// missed. A failed write is printed and returned, so the callers can go on with the other pictures
// and still report it.
bool save(QWidget* w, const QString& file) {
    settle();
    const bool ok = w->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Stands in for a finished search: the rows, labels and progress are set by hand and no run is
// started.
void fill_sample_rows(qm::App& app) {
    std::vector<qm::FoundRow> rows;
    // The nullptr keeps the place of the one row that is an archive member, built by member_row()
    // below.
    const char* names[] = {"/home/user/projects/report-2024.txt", "/home/user/projects/notes/meeting.md", nullptr,
                           "/home/user/projects/src/main.cpp", "/home/user/Documents/invoice_0042.pdf"};
    double t = 1718000000;
    std::int64_t size = 812;
    for (const char* n : names) {
        rows.push_back(n ? qm::FoundRow{n, size, t}
                         : qm::member_row({"/home/user/archive/backup.zip", {}, "docs/plan.txt"}, size, t));
        t += 86400 * 3;
        // Spreads the sizes over several magnitudes: 812, 30055, 1112046, 41145713 and 1522391392
        // bytes.
        size = size * 37 + 11;
    }
    app.results->prepend_batch(std::move(rows));
    app.lbl_stats->setText("Found: 5 (1.23 MB) / Scanned: 1042");
    app.lbl_action->setText("/home/user/projects/notes");
    app.progress->setValue(40);
    app.cb_path->setEditText("/home/user/projects");
    app.cb_key->setEditText("invoice, plan");
}

// Waits, handling events, until `done` or `ms` milliseconds have passed.
template <typename F>
bool wait_for(F done, int ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before any event is handled, so one that already holds costs no
    // wait. The 20 ms cap returns here often enough to notice the time limit.
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more, so that a condition met by the last batch of events counts even if the time
    // has just run out.
    return done();
}

// A tree large enough that a content search is still running after its first poll ticks.
void make_run_tree(const QString& root) {
    // 200 folders of 60 files make 12,000 files of 40 lines each.
    for (int d = 0; d < 200; ++d) {
        const QString dir = QString("%1/project-%2/notes").arg(root).arg(d, 3, 10, QChar('0'));
        QDir().mkpath(dir);
        for (int f = 0; f < 60; ++f) {
            QFile file(QString("%1/note-%2.txt").arg(dir).arg(f, 2, 10, QChar('0')));
            if (!file.open(QIODevice::WriteOnly)) continue;
            QByteArray text;
            for (int line = 0; line < 40; ++line) {
                text += "Line " + QByteArray::number(line) + " of the weekly notes";
                if ((d * 60 + f + line) % 97 == 0) text += ": the invoice for the plan is attached";
                text += "\n";
            }
            file.write(text);
        }
    }
}

// The window during a real run and after it, with a result selected and its preview shown.
bool shoot_run(qm::App& app, const QString& out, const QString& tree_root) {
    bool ok = true;
    app.nb->setCurrentIndex(0);
    app.resize(950, 950);
    app.cb_path->setEditText(tree_root);
    app.cb_mask->setEditText("*.txt");
    app.cb_key->setEditText("invoice, plan");
    // Removes the texts that fill_sample_rows() put there, so that they can't pass for figures of
    // this run.
    app.lbl_stats->clear();
    app.lbl_action->clear();
    app.start();
    // The result is not used: after ten seconds without a row the picture is taken anyway.
    wait_for([&] { return app.results->rowCount() > 0; }, 10000);
    ok &= save(&app, QString("%1/light_mid_run.png").arg(out));
    // The start button being enabled again is taken as the end of the run.
    wait_for([&] { return app.b_start->isEnabled(); }, 60000);
    app.tree->selectRow(0);
    // The preview is filled in after the selection, first with a placeholder. The test knows only
    // its English wording, so the window must be in English by now.
    wait_for(
        [&] {
        const QString text = app.txt_ctx->toPlainText();
        return !text.isEmpty() && !text.startsWith("Loading");
        },
        10000);
    ok &= save(&app, QString("%1/light_after_run_preview.png").arg(out));
    return ok;
}

// The list grouped by file with counted hits: files made under `root` so that the preview has
// them, their hits as a counting run reports them, two files open and a hit line selected.
bool shoot_hits(qm::App& app, const QString& out, const QString& theme, const QString& root) {
    struct Sample {
        const char* name;
        std::vector<int> lines;
        std::uint64_t more;  // counted beyond the listed lines
    };
    const Sample samples[] = {{"src/parser.cpp", {12, 48, 49, 130}, 0},
                              {"src/lexer.cpp", {7}, 0},
                              {"docs/notes.md", {3, 9}, 0},
                              {"logs/build.log", {2, 5, 11, 17, 23, 31}, 2994}};
    std::vector<qm::FoundRow> rows;
    for (const Sample& sample : samples) {
        const QString path = root + "/" + sample.name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        auto hits = std::make_shared<qm::FileHits>();
        for (int n = 1; n <= 140; ++n) {
            const bool hit = std::find(sample.lines.begin(), sample.lines.end(), n) != sample.lines.end();
            const std::string text = hit ? "    auto token = next_token(input); // token " + std::to_string(n)
                                         : "    // line " + std::to_string(n);
            file.write(QByteArray::fromStdString(text + "\n"));
            if (!hit) continue;
            const auto last = static_cast<std::uint32_t>(text.size() - std::to_string(n).size() - 1);
            qm::HitLine line{static_cast<std::uint64_t>(n), 10, text, {{9, 14}, {22, 27}, {last - 5, last}}};
            hits->lines.push_back(std::move(line));
        }
        // build.log lists 6 lines and counts 2994 more, 3000 in all.
        hits->matching_lines = hits->lines.size() + sample.more;
        hits->hits = hits->matching_lines * 2;
        // The file is still open here; size() flushes what was written before it answers.
        qm::FoundRow row{path.toStdString(), file.size(), 1718000000};
        row.hits = hits;
        rows.push_back(std::move(row));
    }
    // The file numbers used below hold only if these four rows are alone in the list.
    app.results->clear();
    app.results->prepend_batch(std::move(rows));
    app.nb->setCurrentIndex(0);
    app.resize(1100, 950);
    app.cb_path->setEditText(root);
    app.cb_key->setEditText("token");
    app.results->expand(0);  // build.log, newest on top
    app.results->expand(3);  // parser.cpp
    // An open file's hit lines take up rows of their own, so the row is asked for only after both
    // files are expanded.
    app.tree->selectRow(app.results->view_row(3, 1));
    app.tree->scrollTo(app.results->index(app.results->view_row(3, 1), 0), QAbstractItemView::PositionAtCenter);
    wait_for(
        [&] {
        const QString text = app.txt_ctx->toPlainText();
        return !text.isEmpty() && !text.startsWith("Loading");
        },
        10000);
    return save(&app, QString("%1/%2_hits.png").arg(out, theme));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // Checked after QApplication is made, since that takes its own options, such as -platform, out
    // of argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Declared before the window, so it is destroyed after it and the folder exists for the
    // window's whole life.
    QTemporaryDir home;  // no config.ini or history.ini: the window's first start

    qm::AppOptions options;
    options.base_path = home.path().toStdString();
    options.dark = false;
    qm::App app(std::move(options));
    app.show();
    fill_sample_rows(app);
    bool ok = true;
    const char* tabs[] = {"general", "advanced", "settings", "about"};
    for (bool dark : {false, true}) {
        // toggle_theme() flips the palette instead of setting one, hence the comparison first.
        if (app.manual_dark_mode != dark) app.toggle_theme();
        const QString theme = dark ? "dark" : "light";
        app.resize(950, 950);
        for (int i = 0; i < 4; ++i) {
            app.nb->setCurrentIndex(i);
            ok &= save(&app, QString("%1/%2_%3.png").arg(out, theme, tabs[i]));
        }
        app.nb->setCurrentIndex(0);
        app.resize(800, 700);
        ok &= save(&app, QString("%1/%2_general_800x700.png").arg(out, theme));

        app.open_cal(app.e_date_from);
        settle();
        // The picker is reached as a child of the window, so open_cal() has to return while it is
        // still open.
        auto* cal = app.findChild<qm::ui::CalendarDialog*>();
        if (cal) {
            ok &= save(cal, QString("%1/%2_date_picker.png").arg(out, theme));
            cal->close();
        }
        settle();
    }
    // Shared by both palettes: the second call writes the same files again.
    QTemporaryDir hit_tree;
    for (bool dark : {false, true}) {
        if (app.manual_dark_mode != dark) app.toggle_theme();
        ok &= shoot_hits(app, out, dark ? "dark" : "light", hit_tree.path());
    }
    // The first three tabs in every built-in language, in both palettes, at both sizes: where a
    // translation is longer than the English text, this is where it shows.
    QDir().mkpath(out + "/languages");
    // Matched by position with the order in which internal_data() yields its languages, not by
    // name. The two must be kept in step, or pictures get another language's code.
    const char* codes[] = {"en", "cs", "es", "de", "zh"};
    int code = 0;
    for (const auto& [language, table] : qm::LM().internal_data()) {
        (void)table;
        app.cb_lang->setEditText(QString::fromStdString(language));
        app.change_language();
        for (bool dark : {false, true}) {
            if (app.manual_dark_mode != dark) app.toggle_theme();
            for (const QSize size : {QSize(950, 950), QSize(800, 700)}) {
                app.resize(size);
                for (int i = 0; i < 3; ++i) {
                    app.nb->setCurrentIndex(i);
                    // Gives names such as languages/en_light_general_950x950.png, twelve pictures
                    // for a language.
                    ok &= save(&app,
                               QString("%1/languages/%2_%3_%4_%5x%6.png")
                                   .arg(out, codes[code % 5], dark ? "dark" : "light", tabs[i])
                                   .arg(size.width())
                                   .arg(size.height()));
                }
            }
        }
        ++code;
    }
    // Back to English and the light palette for shoot_run(), whose file names say "light" and
    // whose wait looks for an English text.
    app.cb_lang->setEditText("English");
    app.change_language();
    app.resize(950, 950);
    if (app.manual_dark_mode) app.toggle_theme();
    QTemporaryDir tree;
    make_run_tree(tree.path());
    ok &= shoot_run(app, out, tree.path());
    // 1 if at least one picture could not be written; 2 is kept for a missing argument.
    return ok ? 0 : 1;
}
