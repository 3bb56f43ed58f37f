#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "i18n/lang_manager.h"
#include "platform/desktop.h"
#include "quillmere_version.h"
#include "ui/main_window.h"
#include "ui/results_actions.h"

namespace {

const char kHelp[] =
    "Usage: quillmere [--help | --version]\n"
    "\n"
    "Opens the Quillmere search window: file names, masks, contents, archives and documents,\n"
    "with filters by date, size and attributes. Press F1 in the window for its help page.\n"
    "\n"
    "  -h, --help     print this text and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Searching from a terminal or a script: quillmere-cli --help.\n";

// --help and --version are answered on the terminal, without a window; nullopt: open one.
std::optional<int> answer_on_terminal(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
            std::printf("quillmere %s\n", qm::kVersion);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> rc = answer_on_terminal(argc, argv)) return *rc;
    // Without a display the toolkit would abort with a text of its own.
    if (const std::optional<std::string> why = qm::platform::missing_display()) {
        std::fprintf(stderr, "quillmere: %s; quillmere-cli searches without a window.\n", why->c_str());
        return 1;
    }
    qm::platform::set_dpi_aware();
    QApplication app(argc, argv);
    qm::LM();  // reads lang.json once, before the window asks for any text
    int rc = 0;
    {
        qm::App window;
        window.show();
        rc = app.exec();
    }
    // The folder of opened archive members would be removed by its static destructor, which
    // the exit below skips; the copies in it are the user's data and must not stay behind.
    // (Empty when it could not be made: QDir("") would be the working folder.)
    if (const QString members = qm::member_temp_folder(); !members.isEmpty()) QDir(members).removeRecursively();
    // A run or a preview may still be working on a detached thread; the program ends without
    // waiting for it, and without running static destructors those threads might still use.
    std::_Exit(rc);
}
