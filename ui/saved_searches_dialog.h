// The "Saved searches" list: the searches of the window's saved folder, with save current, run,
// rename, delete and "Copy schedule command". A file that cannot be read is named below the list
// with the reason. Questions and messages go through the window's dialogs, so tests answer them.
// UI thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace qm {

class App;

class SavedSearchesDialog : public QDialog {
    Q_OBJECT
public:
    explicit SavedSearchesDialog(App* app);
    // Reads the folder again and relabels everything in the current language.
    void refresh();
    // The selected search's name; empty when none is selected.
    QString selected() const;
    bool select(const QString& name);

    void save_current();
    void run_selected();
    void rename_selected();
    void delete_selected();
    // Puts the lines that run the selected search outside the window on the clipboard.
    void copy_schedule_command();

    // Keeping watch over the selected search while the window is open (App::keep_watch): a run
    // every so many minutes (0: off) and one when its folders change.
    void apply_watch();

    QListWidget* list = nullptr;
    QSpinBox* sp_every = nullptr;
    QCheckBox* v_on_change = nullptr;
    QLabel* lbl_every = nullptr;
    QLabel* lbl_watch = nullptr;  // the fallback's reason, when the folders cannot be watched
    QLabel* unreadable = nullptr;
    QPushButton *b_save = nullptr, *b_run = nullptr, *b_rename = nullptr, *b_delete = nullptr, *b_schedule = nullptr,
                *b_close = nullptr;

private:
    void fail(const std::string& message);
    void show_watch();
    App* app_;
};

}  // namespace qm
