// The window's side of counted hits: the "Count hits and list matching lines" and "Query" check
// boxes of the Search tab, the editor's command in Settings, and what the results list does with
// hit lines (Right and Left open and shut a file, F3 and Shift+F3 step over the hits of every
// file, a selected line scrolls the preview to it, Enter, a double click or the menu open the
// editor there).
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/context_preview.h"
#include "ui/editor_command.h"
#include "ui/main_window.h"
#include "ui/results_actions.h"
#include "ui/results_model.h"
#include "ui/tr_key.h"

namespace qm {

void App::build_hit_boxes(QWidget* page) {
    // Named by their option keys, as every option check box is (App::flag_box finds them).
    v_query = new QCheckBox(page);
    v_query->setObjectName("opt_query");
    v_count_hits = new QCheckBox(page);
    v_count_hits->setObjectName("count_hits");
    v_count_hits->setChecked(true);
    register_key("chk_query", v_query);
    register_key("chk_count_hits", v_count_hits);
}

void App::build_editor_row(QWidget* page, QVBoxLayout* into) {
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 2, 0, 2);
    auto* label = new QLabel(page);
    register_key("lbl_editor", label);
    cb_editor = new QComboBox(page);
    cb_editor->setObjectName("cb_editor");
    cb_editor->setEditable(true);
    cb_editor->setInsertPolicy(QComboBox::NoInsert);
    // The choices are the editors on this machine; the text is whatever the user makes of it.
    for (const EditorPreset& p : presets_found([](const std::string& program) {
             return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
         }))
        cb_editor->addItem(QString::fromUtf8(p.command));
    cb_editor->setEditText(QString());
    cb_editor->lineEdit()->setPlaceholderText(QStringLiteral("code --goto {file}:{line}:{column}"));
    cb_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->addWidget(label);
    line->addWidget(cb_editor, 1);
    into->addLayout(line);
}

void App::relabel_hit_fields() {
    for (const char* key : {"chk_query", "chk_count_hits"})
        if (auto it = widgets_ref.find(key); it != widgets_ref.end())
            static_cast<QCheckBox*>(it->second.control)->setText(tr_key(key));
    if (auto it = widgets_ref.find("lbl_editor"); it != widgets_ref.end())
        static_cast<QLabel*>(it->second.control)->setText(tr_key("lbl_editor"));
}

void App::set_editor_command(const std::string& command) { cb_editor->setEditText(QString::fromStdString(command)); }

QString App::editor_command() const { return cb_editor->currentText().trimmed(); }

void App::go_to_row(int r) {
    const QModelIndex at = results->index(r, 0);
    tree->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(at);
}

bool App::step_hits(bool backward) {
    const QModelIndex current = tree->selectionModel()->currentIndex();
    const int from = current.isValid() ? current.row() : -1;
    const int to = results->step_hit(from, backward);
    if (to >= 0) {
        go_to_row(to);
        return true;
    }
    // At the last hit of a list of hits F3 stays; a list without them leaves F3 to the preview.
    return from >= 0 && results->hits_of_file(results->place(from).file);
}

bool App::list_key(int key) {
    const QModelIndex current = tree->selectionModel()->currentIndex();
    if (!current.isValid()) return false;
    const ResultsModel::Place p = results->place(current.row());
    switch (key) {
        case Qt::Key_Right:
            if (p.line != -1 || !results->index(current.row(), 0).data(ResultsModel::OpenRole).isValid()) return false;
            results->expand(p.file);
            return true;
        case Qt::Key_Left:
            if (p.line != -1) {
                go_to_row(results->view_row(p.file));
                return true;
            }
            if (!results->is_open(p.file)) return false;
            results->collapse(p.file);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (p.line < 0) return false;
            open_row_in_editor(current.row());
            return true;
        default: return false;
    }
}

void App::open_row_in_editor(int r) {
    const auto [line, column] = editor_place(*results, r);
    open_in_editor(
        results->row_at(r), line, column, editor_command(), desktop,
        [this](const QString& title, const QString& text, bool error) { dialogs.message(this, title, text, error); },
        this);
}

void App::preview_line(int r) {
    if (const HitLine* line = results->hit_line(r)) preview_->show_line(line->line);
}

}  // namespace qm
