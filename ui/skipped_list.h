// The files and folders a run could not search, as the window shows them: a flat button
// "N skipped" beside the counters, hidden while there are none, that opens a list of each path
// and its reason, translated by the key the engine's table gives it (in English where it has
// none). Rows are kept by SkippedModel and inserted once per tick, like
// the results. The list opens over the main window; Esc closes it; a heading click sorts it;
// Ctrl+C or Copy puts the selected rows (all when none is) on the clipboard, Export CSV writes
// them in the order shown. UI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QPushButton>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include "engine/skip_reason.h"

namespace qm {

class SkippedModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Queues a row; flush() inserts what was queued in one model update.
    void add(const QString& path, SkipReason reason);
    void flush();
    void clear();
    // Rows inserted plus rows queued.
    int total() const { return static_cast<int>(rows_.size() + pending_.size()); }

    // The reason as the current language says it.
    static QString reason_text(SkipReason reason);

private:
    std::vector<std::pair<QString, SkipReason>> rows_, pending_;
};

// The rows of `shown` (a SkippedModel or a sorted view of one) in its order, one per line:
// path and reason, tab-separated for the clipboard, or as CSV with a heading line.
QString skipped_text(const QAbstractItemModel& shown, const std::vector<int>& rows);
QByteArray skipped_csv(const QAbstractItemModel& shown);

class SkippedButton : public QPushButton {
    Q_OBJECT
public:
    // The dialogs of the list's export, replaceable so that tests can answer them.
    struct Dialogs {
        std::function<QString(QWidget* parent)> choose_csv;  // empty: cancelled
        std::function<void(QWidget* parent, const QString& title, const QString& text, bool error)> message;
    };
    Dialogs dialogs;

    explicit SkippedButton(QWidget* parent = nullptr);
    SkippedModel* model() { return &model_; }
    // Inserts the queued rows and shows the count (or hides the button when there is none).
    void refresh();
    void clear();
    // Opens the list in a window of its own, over the main window; also what a click does.
    QWidget* open_list();

private:
    SkippedModel model_;
};

}  // namespace qm
