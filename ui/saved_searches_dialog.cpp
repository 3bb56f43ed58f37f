#include "ui/saved_searches_dialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include "settings/saved_searches.h"
#include "ui/main_window.h"
#include "ui/tr_key.h"

namespace qm {

namespace {

// The schedule command's step; the user changes it in the line as needed.
constexpr int kScheduleMinutes = 15;

QString with_name(const char* key, const QString& name) { return tr_key(key).replace("{0}", name); }

}  // namespace

SavedSearchesDialog::SavedSearchesDialog(App* app) : QDialog(app), app_(app) {
    setObjectName("saved_searches");
    resize(520, 360);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    list = new QListWidget(this);
    unreadable = new QLabel(this);
    unreadable->setWordWrap(true);
    unreadable->setObjectName("saved_unreadable");
    unreadable->setStyleSheet("color: #c62828;");
    left->addWidget(list, 1);
    left->addWidget(unreadable);
    auto* watch = new QHBoxLayout();
    lbl_every = new QLabel(this);
    sp_every = new QSpinBox(this);
    sp_every->setRange(0, 24 * 60);
    v_on_change = new QCheckBox(this);
    watch->addWidget(lbl_every);
    watch->addWidget(sp_every);
    watch->addSpacing(8);
    watch->addWidget(v_on_change, 1);
    left->addLayout(watch);
    lbl_watch = new QLabel(this);
    lbl_watch->setWordWrap(true);
    left->addWidget(lbl_watch);
    auto* buttons = new QVBoxLayout();
    for (QPushButton** b : {&b_save, &b_run, &b_rename, &b_delete, &b_schedule, &b_close}) {
        *b = new QPushButton(this);
        buttons->addWidget(*b);
    }
    buttons->insertSpacing(5, 12);
    buttons->addStretch(1);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    connect(b_save, &QPushButton::clicked, this, &SavedSearchesDialog::save_current);
    connect(b_run, &QPushButton::clicked, this, &SavedSearchesDialog::run_selected);
    connect(b_rename, &QPushButton::clicked, this, &SavedSearchesDialog::rename_selected);
    connect(b_delete, &QPushButton::clicked, this, &SavedSearchesDialog::delete_selected);
    connect(b_schedule, &QPushButton::clicked, this, &SavedSearchesDialog::copy_schedule_command);
    connect(b_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(list, &QListWidget::itemDoubleClicked, this, &SavedSearchesDialog::run_selected);
    connect(list, &QListWidget::currentRowChanged, this, [this] {
        for (QPushButton* b : {b_run, b_rename, b_delete, b_schedule}) b->setEnabled(!selected().isEmpty());
        show_watch();
    });
    connect(sp_every, &QSpinBox::editingFinished, this, &SavedSearchesDialog::apply_watch);
    connect(v_on_change, &QCheckBox::toggled, this, &SavedSearchesDialog::apply_watch);
    refresh();
}

void SavedSearchesDialog::refresh() {
    setWindowTitle(tr_key("saved_title"));
    b_save->setText(tr_key("saved_save"));
    b_run->setText(tr_key("saved_run"));
    b_rename->setText(tr_key("prof_rename"));
    b_delete->setText(tr_key("prof_delete"));
    b_schedule->setText(tr_key("saved_copy_schedule"));
    b_close->setText(tr_key("btn_close"));
    lbl_every->setText(tr_key("saved_every"));
    sp_every->setSpecialValueText(tr_key("saved_every_off"));
    sp_every->setSuffix(tr_key("saved_minutes"));
    v_on_change->setText(tr_key("saved_on_change"));
    const QString keep = selected();
    const settings::SavedListing listing = settings::list_saved_searches(app_->saved_dir());
    list->clear();
    for (const std::string& name : listing.names) list->addItem(QString::fromStdString(name));
    QString text;
    for (const std::string& line : listing.unreadable) text += "\n" + QString::fromStdString(line);
    unreadable->setText(text.isEmpty() ? QString() : tr_key("saved_unreadable") + text);
    unreadable->setVisible(!text.isEmpty());
    if (!select(keep) && list->count() > 0) list->setCurrentRow(0);
    for (QPushButton* b : {b_run, b_rename, b_delete, b_schedule}) b->setEnabled(!selected().isEmpty());
    show_watch();
}

void SavedSearchesDialog::show_watch() {
    const QSignalBlocker block_every(sp_every), block_change(v_on_change);
    settings::SavedSearch search;
    const bool read =
        !selected().isEmpty() && settings::load_saved_search(app_->saved_dir(), selected().toStdString(), search).ok();
    sp_every->setEnabled(read);
    v_on_change->setEnabled(read);
    sp_every->setValue(read ? search.every_minutes : 0);
    v_on_change->setChecked(read && search.on_change);
    const auto states = app_->watch_states();
    const auto it = states.find(selected().toStdString());
    lbl_watch->setText(it == states.end() ? QString() : it->second.fallback);
    lbl_watch->setVisible(!lbl_watch->text().isEmpty());
}

void SavedSearchesDialog::apply_watch() {
    if (selected().isEmpty()) return;
    const QString fallback = app_->keep_watch(selected().toStdString(), sp_every->value(), v_on_change->isChecked());
    lbl_watch->setText(fallback);
    lbl_watch->setVisible(!fallback.isEmpty());
}

QString SavedSearchesDialog::selected() const {
    const QListWidgetItem* item = list->currentItem();
    return item ? item->text() : QString();
}

bool SavedSearchesDialog::select(const QString& name) {
    const auto found = list->findItems(name, Qt::MatchExactly);
    if (found.isEmpty()) return false;
    list->setCurrentItem(found.first());
    return true;
}

void SavedSearchesDialog::fail(const std::string& message) {
    app_->dialogs.message(this, tr_key("saved_title"), with_name("saved_error", QString::fromStdString(message)), true);
}

void SavedSearchesDialog::save_current() {
    const auto name = app_->dialogs.ask_text(this, tr_key("saved_title"), tr_key("saved_name"));
    if (!name || name->trimmed().isEmpty()) return;
    if (settings::Status saved = app_->save_current_search(name->trimmed().toStdString()); !saved.ok())
        return fail(saved.message());
    refresh();
    select(name->trimmed());
}

void SavedSearchesDialog::run_selected() {
    if (selected().isEmpty()) return;
    if (app_->run_saved_search(selected().toStdString())) accept();
}

void SavedSearchesDialog::rename_selected() {
    const QString from = selected();
    if (from.isEmpty()) return;
    const auto to = app_->dialogs.ask_text(this, tr_key("prof_rename"), tr_key("prof_new_name"));
    if (!to || to->trimmed().isEmpty()) return;
    // The watch goes with the name: stopped under the old one, kept under the new.
    settings::SavedSearch search;
    const bool watched = settings::load_saved_search(app_->saved_dir(), from.toStdString(), search).ok() &&
        (search.every_minutes > 0 || search.on_change);
    if (watched) app_->keep_watch(from.toStdString(), 0, false);
    const settings::Status renamed =
        settings::rename_saved_search(app_->saved_dir(), from.toStdString(), to->trimmed().toStdString());
    const QString now = renamed.ok() ? to->trimmed() : from;
    if (watched) app_->keep_watch(now.toStdString(), search.every_minutes, search.on_change);
    if (!renamed.ok()) return fail(renamed.message());
    refresh();
    select(to->trimmed());
}

void SavedSearchesDialog::delete_selected() {
    const QString name = selected();
    if (name.isEmpty()) return;
    if (!app_->dialogs.confirm(this, tr_key("prof_delete"), with_name("saved_confirm_delete", name))) return;
    app_->keep_watch(name.toStdString(), 0, false);
    if (settings::Status deleted = settings::delete_saved_search(app_->saved_dir(), name.toStdString()); !deleted.ok())
        return fail(deleted.message());
    refresh();
}

void SavedSearchesDialog::copy_schedule_command() {
    const QString name = selected();
    if (name.isEmpty()) return;
    const bool windows = QSysInfo::kernelType() == "winnt";
    const QString lines =
        QString::fromStdString(settings::schedule_commands(name.toStdString(), kScheduleMinutes, windows));
    QGuiApplication::clipboard()->setText(lines);
    app_->dialogs.message(this, tr_key("saved_copy_schedule"), lines, false);
}

}  // namespace qm
