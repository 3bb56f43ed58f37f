// One search run of the window as a user makes it (the form filled in, START, wait for the run
// to end), without a desktop: for timing the window against quillmere-cli on the same request,
// side by side under hyperfine. Prints the rows found and the seconds from START to the end.
// Usage: QT_QPA_PLATFORM=offscreen window_run TREE KEYWORD [MASKS] [--documents] [--archives]
// The PDF helper is looked for beside this program, as the installed window looks for it.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include "ui/main_window.h"
#include "ui/results_model.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TREE KEYWORD [MASKS] [--documents] [--archives]\n", argv[0]);
        return 2;
    }
    QTemporaryDir settings;  // a fresh window: no config.ini, no history
    qm::AppOptions options;
    options.base_path = settings.path().toStdString();
    options.dark = false;
    qm::App window(std::move(options));
    window.cb_path->setEditText(QString::fromLocal8Bit(argv[1]));
    window.cb_key->setEditText(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--documents")) window.v_documents->setChecked(true);
        else if (!std::strcmp(argv[i], "--archives")) window.v_archives->setChecked(true);
        else window.cb_mask->setEditText(QString::fromLocal8Bit(argv[i]));
    }
    window.v_sound->setChecked(false);
    window.show();
    QElapsedTimer timer;
    timer.start();
    window.start();
    while (!window.b_start->isEnabled()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("%d rows in %.3f s\n", window.results->total(), static_cast<double>(timer.nsecsElapsed()) / 1e9);
    std::fflush(stdout);
    std::_Exit(0);
}
