// App: the main window.
#pragma once

#include <QMainWindow>

namespace qm {

class App : public QMainWindow {
    Q_OBJECT
public:
    App();
};

}  // namespace qm
