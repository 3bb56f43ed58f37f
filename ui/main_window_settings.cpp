// The window's side of the stored settings: applying config.ini and profiles to the
// controls, writing them back, the five history boxes, and the two profile dialogs. The
// files themselves are read and written by settings/.
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "i18n/lang_manager.h"
#include "settings/profiles.h"
#include "ui/main_window.h"
#include "ui/tr_key.h"

namespace qm {

namespace {

// The items come out from top to bottom, so the list keeps the box's order. The text being edited
// is not among them; _update_combo_list() passes it separately.
settings::HistoryList items_of(const QComboBox* box) {
    settings::HistoryList list;
    for (int i = 0; i < box->count(); ++i) list.push_back(box->itemText(i).toStdString());
    return list;
}

// Replaces the box's drop-down list; the text shown stays as it is. An empty item (an emptied
// exclusion box) is a text to show, not a choice to offer.
void set_items(QComboBox* box, const settings::HistoryList& list) {
    // The text must be taken before clear(), which empties the edit field, and put back last,
    // because the first item added to an empty box becomes current and overwrites the field.
    const QString text = box->currentText();
    box->clear();
    for (const std::string& item : list)
        if (!item.empty()) box->addItem(QString::fromStdString(item));
    box->setEditText(text);
}

}  // namespace

// An option's key doubles as the object name of its check box, which is how the box is found among
// the window's descendants. The result is null when no box bears that name.
QCheckBox* App::flag_box(std::string_view key) const {
    return findChild<QCheckBox*>(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
}

// Both config.ini and profiles are written from this snapshot of the controls;
// save_profile_dialog() drops the look from it afterwards.
settings::ConfigValues App::current_config() const {
    settings::ConfigValues v;
    // Each key of the shared flag table needs a check box of the same name by the time this runs:
    // the result of flag_box() is used here without a test for null.
    for (const request::OptionFlag& flag : request::kOptionFlags)
        *settings::option_flag(v, flag.key) = flag_box(flag.key)->isChecked();
    v.language = cb_lang->currentText().toStdString();
    v.opt_encoding = cb_enc->currentText().toStdString();
    v.sash_y = sash_position();
    v.walk = walk_values();
    // Only the archive depth is read from a control here. The rest of limits_ is what set_limits()
    // last received, so saving writes those values back instead of losing them.
    v.limits = limits_;
    if (auto* depth = findChild<QSpinBox*>("sp_archive_depth")) v.limits.archive_depth = depth->value();
    v.preview_context = sp_context->value();
    v.cache = cache_values();
    v.editor_command = editor_command().toStdString();
    v.query = v_query->isChecked();
    v.count_hits = v_count_hits->isChecked();
    v.look = look_values();
    return v;
}

// Window state is packed into short texts that set_look() takes apart again, so the two must
// change together.
settings::ConfigValues::Look App::look_values() const {
    settings::ConfigValues::Look look;
    // The size and place to come back to, also while maximised; the place is the frame's, as
    // move() takes it.
    const QRect g = isMaximized() ? normalGeometry() : QRect(pos(), size());
    // The order is x, y, width, height. A maximised window that returns to 900 by 600 at 40,30 is
    // stored as 40,30,900,600,max.
    look.geometry = QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).toStdString();
    if (isMaximized()) look.geometry += ",max";
    const QHeaderView* header = tree->horizontalHeader();
    QStringList columns;
    // Entry i belongs to logical column i and holds its width and its present visual place. Widths
    // 300, 80 and 120 with the last column dragged to the front give 300@1,80@2,120@0.
    for (int i = 0; i < header->count(); ++i)
        columns << QStringLiteral("%1@%2").arg(header->sectionSize(i)).arg(header->visualIndex(i));
    look.columns = columns.join(',').toStdString();
    // The theme is written only once theme_chosen_ is set, so that saving does not turn a theme
    // nobody picked into a stored choice.
    if (theme_chosen_) look.theme = manual_dark_mode ? "dark" : "light";
    return look;
}

// Geometry, columns and theme are checked and applied separately, so a damaged text in one does
// not keep the others from taking effect.
void App::set_look(const settings::ConfigValues::Look& look) {
    // Texts that cannot be read leave that part as a fresh window has it.
    const QStringList g = QString::fromStdString(look.geometry).split(',');
    std::vector<int> n;
    // An unreadable number empties the list, and the fields left cannot bring it back to four:
    // 10,x,900,600 ends with two numbers and is refused below.
    for (int i = 0; i < std::min<int>(4, static_cast<int>(g.size())); ++i) {
        bool ok = false;
        n.push_back(g[i].toInt(&ok));
        if (!ok) n.clear();
    }
    // Only the size must be positive; x and y may be negative, as they are on a screen to the left
    // of the main one.
    if (n.size() == 4 && n[2] > 0 && n[3] > 0) {
        // Resizing comes before the place is tested, because the rectangle below is built from the
        // width and height after they were raised to the window's minimum.
        resize(std::max(n[2], minimumWidth()), std::max(n[3], minimumHeight()));
        // A place on a screen no longer attached would put the window out of sight.
        const QRect wanted(n[0], n[1], width(), height());
        // The centre decides, so a window that hangs partly over a screen edge still returns to
        // its place. Otherwise it takes the stored size but is not moved.
        if (QGuiApplication::screenAt(wanted.center())) move(n[0], n[1]);
        // The window is maximised last, so that the size and place set above are the ones it
        // returns to when restored.
        if (g.size() > 4 && g[4] == QLatin1String("max")) setWindowState(windowState() | Qt::WindowMaximized);
    }
    QHeaderView* header = tree->horizontalHeader();
    const QStringList columns = QString::fromStdString(look.columns).split(',', Qt::SkipEmptyParts);
    // logical_at turns the stored order round: for each visual place it names the logical column
    // that belongs there, with -1 for a place not yet taken.
    std::vector<int> widths, logical_at(static_cast<std::size_t>(header->count()), -1);
    // With a different number of entries than the table has columns, the loop does not run at all
    // and widths stays empty.
    for (int i = 0; i < static_cast<int>(columns.size()) && columns.size() == header->count(); ++i) {
        const QStringList parts = columns[i].split('@');
        bool width_ok = false, place_ok = false;
        const int width = parts.value(0).toInt(&width_ok);
        const int visual = parts.value(1).toInt(&place_ok);
        // A column narrower than 10, a place out of range or a place used twice ends the reading,
        // which leaves widths too short for the test below. For example, 300@0,80@0,120@2 stops at
        // the second entry.
        if (parts.size() != 2 || !width_ok || !place_ok || width < 10 || visual < 0 || visual >= header->count() ||
            logical_at[static_cast<std::size_t>(visual)] >= 0)
            break;
        logical_at[static_cast<std::size_t>(visual)] = i;
        widths.push_back(width);
    }
    // Column settings are applied whole or not at all. A full list of widths also proves that
    // every place in logical_at is filled, so no -1 is used as an index.
    if (static_cast<int>(widths.size()) == header->count()) {
        for (int i = 0; i < header->count(); ++i) header->resizeSection(i, widths[static_cast<std::size_t>(i)]);
        // Places are filled from left to right, so each column still to be moved lies at v or
        // further right and the finished places stay put. For logical_at 2,0,1 the first move
        // already turns 0,1,2 into 2,0,1.
        for (int v = 0; v < header->count(); ++v)
            header->moveSection(header->visualIndex(logical_at[static_cast<std::size_t>(v)]), v);
    }
    // Other texts leave the theme alone. A stored theme counts as chosen, so the next
    // look_values() writes it again.
    if (look.theme == "dark" || look.theme == "light") {
        theme_chosen_ = true;
        manual_dark_mode = look.theme == "dark";
        apply_theme();
    }
}

// The name is read back from the box, so the language manager gets what the control holds after
// the change.
void App::set_language(const std::string& name) {
    cb_lang->setEditText(QString::fromStdString(name));
    LM().set_current_lang(cb_lang->currentText().toStdString());
}

// A key without a check box is ignored.
void App::set_flag(std::string_view key, bool value) {
    if (QCheckBox* box = flag_box(key)) box->setChecked(value);
}

void App::set_hit_options(bool query, bool count_hits) {
    v_query->setChecked(query);
    v_count_hits->setChecked(count_hits);
}

void App::set_encoding(const std::string& name) { cb_enc->setEditText(QString::fromStdString(name)); }

void App::sync_copy_target() { tog_copy(); }

void App::set_limits(const settings::SearchLimits& limits) {
    limits_ = limits;
    // The spin box holds the value to its own range, and current_config() later reads the box, so
    // a depth outside the range is saved as the nearest one allowed.
    if (auto* depth = findChild<QSpinBox*>("sp_archive_depth")) depth->setValue(limits.archive_depth);
}

void App::set_preview_context(int lines) { sp_context->setValue(lines); }

// Without a path this reads config.ini; load_profile_dialog() passes the path of a profile. The
// window hands itself over as the receiver of the values.
void App::load_config(const std::optional<std::string>& path) {
    // A stored number that cannot be read is said in the log, the default in its place.
    QStringList lines;
    for (const request::FormProblem& p : settings::load_config(path.value_or(config_file), *this).problems)
        lines << QString::fromStdString(request::problem_text(p));
    if (!lines.isEmpty()) append_log(lines);
}

// Settings kept beside the program need no folder made, so that case succeeds at once.
settings::Status App::make_settings_folder() const {
    if (settings_beside_program) return settings::Status::success();
    return settings::ensure_profile_dir(profile_dir);
}

// The folder is made only for the default file. A caller who names a path must see to it that its
// folder exists.
settings::Status App::save_config(const std::optional<std::string>& path) {
    if (!path)
        if (settings::Status made = make_settings_folder(); !made.ok()) return made;
    return settings::save_config(path.value_or(config_file), current_config());
}

void App::save_config_manual() {
    const settings::Status saved = save_config();
    if (saved.ok()) dialogs.message(this, "Info", tr_key("msg_saved"), false);
    else dialogs.message(this, "Error", QString::fromStdString(saved.message()), true);
}

// A list that was not loaded leaves the box untouched, while an empty one clears the choices but
// keeps the text. Otherwise the first entry becomes the text, even an empty one that set_items()
// does not offer as a choice.
void App::_set_combo(QComboBox* box, const std::optional<settings::HistoryList>& loaded) {
    if (!loaded) return;
    set_items(box, *loaded);
    if (!loaded->empty()) box->setEditText(QString::fromStdString(loaded->front()));
}

// The boxes here must match those in save_history(); one missing from either side would not keep
// its history over a restart.
void App::load_history() {
    const settings::LoadedHistory h = settings::load_history(history_file);
    _set_combo(cb_path, h.path);
    _set_combo(cb_mask, h.mask);
    _set_combo(cb_exclude, h.exclude);
    _set_combo(cb_key, h.content);
    _set_combo(cb_copy, h.copy_path);
    _set_combo(cb_exclude_dirs, h.exclude_dir);
}

settings::HistoryList App::_update_combo_list(QComboBox* box) {
    const std::string text = box->currentText().toStdString();
    // A cleared exclusion that came back after a restart would hide results without a word.
    settings::HistoryList updated = box == cb_exclude || box == cb_exclude_dirs
        ? settings::update_exclusion_list(text, items_of(box))
        : settings::update_combo_list(text, items_of(box));
    set_items(box, updated);
    // The updated list is returned rather than read back from the box, because set_items() leaves
    // out an empty entry that has to reach the history file.
    return updated;
}

// The drop-downs are brought up to date before anything is written, so they hold the new entries
// even when the folder or the file fails.
settings::Status App::save_history() {
    settings::HistoryLists lists;
    lists.path = _update_combo_list(cb_path);
    lists.mask = _update_combo_list(cb_mask);
    lists.exclude = _update_combo_list(cb_exclude);
    lists.content = _update_combo_list(cb_key);
    lists.copy_path = _update_combo_list(cb_copy);
    lists.exclude_dir = _update_combo_list(cb_exclude_dirs);
    if (settings::Status made = make_settings_folder(); !made.ok()) return made;
    return settings::save_history(history_file, lists);
}

// Cancelling and an empty name both end without a message. After that the first step to fail
// supplies the text of the single error box.
void App::save_profile_dialog() {
    const std::optional<QString> answer = dialogs.ask_text(this, "Profile", "Profile Name:");
    if (!answer || answer->isEmpty()) return;
    settings::Status saved = make_settings_folder();
    // A profile is a search, not a window: loading one must not move the window.
    settings::ConfigValues values = current_config();
    values.look = {};
    if (saved.ok()) saved = settings::save_profile(profile_dir, answer->toStdString(), values);
    if (saved.ok()) dialogs.message(this, "Info", tr_key("msg_prof_saved"), false);
    else dialogs.message(this, "Error", QString::fromStdString(saved.message()), true);
}

// The window is not modal: this method returns as soon as it is shown, and the button handlers do
// the work later. For that reason they capture pointers and helper lambdas by value.
void App::load_profile_dialog() {
    if (settings::list_profiles(profile_dir).empty()) return;

    auto* win = new QWidget(this, Qt::Window);
    // Closing deletes the window with its list and buttons. The handlers use the window as their
    // context, so their connections end with it.
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setObjectName("profiles_window");
    win->setWindowTitle("Profiles");
    win->resize(300, 300);
    // Centred on the window; the list and buttons take the theme's colours from the application.
    win->move(frameGeometry().center() - win->rect().center());
    auto* layout = new QVBoxLayout(win);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* list = new QListWidget(win);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The names are read from the folder again on each call, and then the entry equal to current
    // is selected. An empty text leaves nothing selected, so the buttons do nothing until a
    // profile is picked.
    auto fill = [this, list](const QString& current) {
        list->clear();
        std::vector<std::string> names = settings::list_profiles(profile_dir);
        for (const std::string& name : names) list->addItem(QString::fromStdString(name));
        const QList<QListWidgetItem*> found = list->findItems(current, Qt::MatchExactly);
        if (!found.isEmpty()) list->setCurrentItem(found.first());
    };
    fill(QString());
    auto* buttons = new QHBoxLayout();
    auto* load = new QPushButton(tr_key("prof_load"), win);
    auto* rename = new QPushButton(tr_key("prof_rename"), win);
    auto* remove = new QPushButton(tr_key("prof_delete"), win);
    load->setObjectName("prof_load");
    rename->setObjectName("prof_rename");
    remove->setObjectName("prof_delete");
    for (QPushButton* b : {load, rename, remove}) buttons->addWidget(b, 1);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    auto chosen = [list]() -> std::optional<QString> {
        const QList<QListWidgetItem*> items = list->selectedItems();
        if (items.isEmpty()) return std::nullopt;
        return items.first()->text();
    };
    auto failed = [this](const settings::Status& status) {
        dialogs.message(this, "Error", tr_key("prof_error").replace("{0}", QString::fromStdString(status.message())),
                        true);
    };
    // The name is copied out of the list before the window closes. Problems in the profile go to
    // the log through load_config(), and the window closes in that case too.
    connect(load, &QPushButton::clicked, win, [this, win, chosen] {
        const std::optional<QString> name = chosen();
        if (!name) return;
        load_config(settings::profile_path(profile_dir, name->toStdString()));
        win->close();
    });
    connect(rename, &QPushButton::clicked, win, [this, chosen, fill, failed] {
        const std::optional<QString> name = chosen();
        if (!name) return;
        const std::optional<QString> to = dialogs.ask_text(this, "Profile", tr_key("prof_new_name"));
        if (!to || to->isEmpty()) return;
        settings::ProfileRename r =
            settings::rename_profile(profile_dir, name->toStdString(), to->toStdString(), false);
        // The first attempt never replaces a profile. Only after a yes is it repeated with
        // replacing allowed, and r then holds the second result, which the test below judges.
        if (r.outcome == settings::RenameProfile::kTargetExists) {
            if (!dialogs.confirm(this, "Profile", tr_key("prof_confirm_replace").replace("{0}", *to))) return;
            r = settings::rename_profile(profile_dir, name->toStdString(), to->toStdString(), true);
        }
        if (r.outcome == settings::RenameProfile::kFailed) failed(r.status);
        else fill(*to);
    });
    connect(remove, &QPushButton::clicked, win, [this, win, list, chosen, fill, failed] {
        const std::optional<QString> name = chosen();
        if (!name || !dialogs.confirm(this, "Profile", tr_key("prof_confirm_delete").replace("{0}", *name))) return;
        // A failed deletion is reported, yet the list is still read again, so it shows what the
        // folder really holds.
        if (const settings::Status s = settings::delete_profile(profile_dir, name->toStdString()); !s.ok()) failed(s);
        fill(QString());
        // With no profile left there is nothing to choose, the same case in which the dialog does
        // not open at all.
        if (list->count() == 0) win->close();
    });
    win->show();
}

}  // namespace qm
