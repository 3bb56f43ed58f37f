// The Changes view: what a run of a saved search found new or changed since its last run, and
// what is gone, one row each with its mark, shown when such a run ends. Marks are coloured for the
// theme in use (light or dark); a gone row is struck through. UI thread only.
#pragma once

#include <QDialog>

#include "engine/changes/saved_run.h"

class QLabel;
class QTableWidget;

namespace qm {

class ChangesView : public QDialog {
    Q_OBJECT
public:
    explicit ChangesView(QWidget* parent);
    // Shows the changes of the saved search `name`; `notes` (a damaged list, a cut) above them.
    void show_changes(const QString& name, const changes::ChangeLists& lists, const QStringList& notes);
    QTableWidget* table = nullptr;
    QLabel* summary = nullptr;
};

}  // namespace qm
