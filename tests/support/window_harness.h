// The window tests' harness: a main window over an empty temporary folder that stands in for the
// folder of the executable (so its settings, history and profiles go there), with every dialog
// answered by the test, and the waits a test of the window needs. Qt-linked: for tests/ui only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "ui/main_window.h"

namespace qm {
class ResultsModel;
}

namespace qm::test {

// A message box the window showed.
struct Shown {
    QString title, text;
    bool error;
};

class WindowHarness {
public:
    QTemporaryDir dir;
    std::vector<Shown> messages;
    QString folder_answer;               // empty: the chooser is cancelled
    std::optional<QString> text_answer;  // nullopt: the prompt is cancelled
    std::vector<bool> confirm_answers;   // answered in turn; No once they run out
    QStringList questions;               // the confirmations asked, in order
    std::unique_ptr<App> app;

    // A file in the window's folder, written before the window is built to be read by it.
    void write(const QString& name, const QByteArray& content) const;
    // Builds the window over `dir` (unless `options` names another folder), in the light theme
    // unless they ask for the dark one.
    App& build(AppOptions options = {});
    // Puts `folder` in as the search path and presses START, with the end-of-run sound off.
    void start_over(const QString& folder);
    // Waits until the run has ended (START is available again); false after 20 s.
    bool run_ended();
};

// Sorting and filtering are built on a worker; waits (10 s at most) until the model has them in.
bool settled(ResultsModel& model);

}  // namespace qm::test
