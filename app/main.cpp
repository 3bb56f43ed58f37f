#include <QApplication>
#include <cstdlib>

#include "i18n/lang_manager.h"
#include "platform/desktop.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    qm::platform::set_dpi_aware();
    QApplication app(argc, argv);
    qm::LM();  // reads lang.json once, before the window asks for any text
    int rc = 0;
    {
        qm::App window;
        window.show();
        rc = app.exec();
    }
    // A run or a preview may still be working on a detached thread; the program ends without
    // waiting for it, and without running static destructors those threads might still use.
    std::_Exit(rc);
}
