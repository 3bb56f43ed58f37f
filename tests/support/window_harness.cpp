#include "tests/support/window_harness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "ui/results_model.h"

namespace qm::test {

void WindowHarness::write(const QString& name, const QByteArray& content) const {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

App& WindowHarness::build(AppOptions options) {
    if (options.base_path.empty()) options.base_path = dir.path().toStdString();
    if (!options.dark) options.dark = false;
    options.dialogs.choose_folder = [this](QWidget*) { return folder_answer; };
    options.dialogs.ask_text = [this](QWidget*, const QString&, const QString&) { return text_answer; };
    options.dialogs.message = [this](QWidget*, const QString& title, const QString& text, bool error) {
        messages.push_back({title, text, error});
    };
    options.dialogs.confirm = [this](QWidget*, const QString&, const QString& text) {
        questions << text;
        if (confirm_answers.empty()) return false;
        const bool yes = confirm_answers.front();
        confirm_answers.erase(confirm_answers.begin());
        return yes;
    };
    app = std::make_unique<App>(std::move(options));
    return *app;
}

void WindowHarness::start_over(const QString& folder) {
    app->cb_path->setEditText(folder);
    app->v_sound->setChecked(false);
    app->start();
}

bool WindowHarness::run_ended() {
    return QTest::qWaitFor([this] { return app->b_start->isEnabled(); }, 20000);
}

bool settled(ResultsModel& model) {
    if (!model.arranging()) return true;
    QSignalSpy arranged(&model, &ResultsModel::arranged);
    return arranged.wait(10000);
}

}  // namespace qm::test
