// The files and folders a run could not search, as the window shows them: a flat button
// "N skipped" beside the counters, hidden while there are none, that opens a list of each path
// and its reason, translated by the key the engine's table gives it (in English where it has
// none). Rows are kept by SkippedModel and inserted once per tick, like
// the results. UI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QPushButton>
#include <QString>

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

class SkippedButton : public QPushButton {
    Q_OBJECT
public:
    explicit SkippedButton(QWidget* parent = nullptr);
    SkippedModel* model() { return &model_; }
    // Inserts the queued rows and shows the count (or hides the button when there is none).
    void refresh();
    void clear();
    // Opens the list in a window of its own; also what a click does.
    void open_list();

private:
    SkippedModel model_;
};

}  // namespace qm
