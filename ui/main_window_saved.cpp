// The window's saved searches: the list's dialog, saving the form, putting a saved search into
// the form and running it as that search, and the Changes view when such a run ends.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "engine/changes/saved_run.h"
#include "engine/changes/watch_trigger.h"
#include "ui/run_controller.h"
#include "request/option_text.h"
#include "settings/saved_searches.h"
#include "ui/changes_view.h"
#include "ui/main_window.h"
#include "ui/saved_searches_dialog.h"
#include "ui/tr_key.h"

namespace qm {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// A box whose choices are fixed shows a text from elsewhere as one more choice, as a settings
// file's would be.
void put_choice(QComboBox* box, const std::string& text) {
    const QString value = q(text);
    if (box->isEditable()) {
        box->setEditText(value);
        return;
    }
    if (box->findText(value) < 0) box->addItem(value);
    box->setCurrentText(value);
}

// The command line keeps the span whole ("36h"); the window's box takes the count and its unit.
std::pair<std::string, std::string> within_parts(const FormState& f) {
    if (!f.within_unit.empty() || f.within_count.empty()) return {f.within_count, f.within_unit};
    const char last = f.within_count.back();
    if (last == 'm' || last == 'h' || last == 'd') return {f.within_count.substr(0, f.within_count.size() - 1), {last}};
    return {f.within_count, "d"};
}

// A watch that cannot be set up runs on this schedule when the search has none of its own.
constexpr int kFallbackMinutes = 15;

std::vector<std::string> roots_of(const FormState& f) {
    if (!f.roots.empty()) return f.roots;
    return request::split_roots(f.path).value_or(std::vector<std::string>{});
}

}  // namespace

struct App::Watch {
    QTimer* timer = nullptr;
    std::unique_ptr<changes::WatchTrigger> trigger;
    WatchState state;
    ~Watch() { delete timer; }
};

std::string App::saved_dir() const { return settings::saved_dir(base_path); }

void App::open_saved_searches() {
    if (!saved_dialog) saved_dialog = new SavedSearchesDialog(this);
    saved_dialog->refresh();
    saved_dialog->show();
    saved_dialog->raise();
}

settings::Status App::save_current_search(const std::string& name) {
    settings::SavedSearch search;
    // A search saved again keeps the keys of other versions it had.
    if (settings::SavedSearch before; settings::load_saved_search(saved_dir(), name, before).ok()) search = before;
    search.form = form_state();
    search.form.pass.clear();
    return settings::save_saved_search(saved_dir(), name, search);
}

void App::apply_form(const FormState& f) {
    std::string path = f.path;
    if (!f.roots.empty()) {
        path.clear();
        for (const std::string& root : f.roots) path += (path.empty() ? "" : ";") + root;
    }
    cb_path->setEditText(q(path));
    cb_mask->setEditText(q(f.masks));
    cb_exclude->setEditText(q(f.excludes.value_or(std::string())));
    cb_key->setEditText(q(f.content));
    cb_copy->setEditText(q(f.copy_target));
    put_choice(cb_enc, f.encoding);
    // The sound is each front end's own: a search saved by the command line never silences it.
    for (const request::OptionFlag& flag : request::kOptionFlags)
        if (flag.form != &FormState::v_sound) flag_box(flag.key)->setChecked(f.*flag.form);
    v_date->setChecked(f.v_date);
    e_date_from->setText(q(f.date_from));
    e_date_to->setText(q(f.date_to));
    v_size->setChecked(f.v_size);
    put_choice(cb_size_op, f.size_op);
    e_size->setText(q(f.size_text));
    put_choice(cb_size_unit, f.size_unit);
    v_attr->setChecked(f.v_attr);
    v_ro->setChecked(f.v_ro);
    v_h->setChecked(f.v_h);
    v_s->setChecked(f.v_s);
    v_a->setChecked(f.v_a);
    v_em->setChecked(f.v_em);
    v_wb->setChecked(f.v_wb);
    e_smtp->setText(q(f.smtp));
    e_port->setText(q(f.port));
    e_user->setText(q(f.user));
    e_to->setText(q(f.to));
    put_choice(cb_sec, f.security);
    e_wb->setText(q(f.webhook_url));
    cb_exclude_dirs->setEditText(q(f.exclude_dirs.value_or(std::string())));
    const auto [count, unit] = within_parts(f);
    set_walk({f.max_depth, f.v_follow_links, f.v_within, count, unit, f.time_kind});
    set_limits({request::parse_archive_depth(f.archive_depth).value_or(defaults::kArchiveDepth), f.archive_max_bytes,
                f.archive_max_ratio, f.auto_code_page});
    set_cache({f.v_cache, f.cache_limit});
    sync_copy_target();
    sync_hex_and_regex();
}

bool App::run_saved_search(const std::string& name, bool automatic) {
    // A run nobody asked for at that moment says what stopped it in the log, not in a box.
    const auto refuse = [this, automatic](const QString& text) {
        if (automatic) append_log({text});
        else dialogs.message(this, tr_key("saved_title"), text, true);
        return false;
    };
    if (!b_start->isEnabled()) return refuse(tr_key("saved_busy"));
    settings::SavedSearch search;
    if (settings::Status read = settings::load_saved_search(saved_dir(), name, search); !read.ok())
        return refuse(q(read.message()));
    std::string why;
    auto saved = changes::SavedRun::begin(settings::saved_file(saved_dir(), name), why);
    if (!saved) return refuse(q(why));
    apply_form(search.form);
    saved_name_ = name;
    next_saved_ = std::move(saved);
    start();
    // A run the checks refused dropped the search (and its lock) again.
    return saved_run_ != nullptr && !b_start->isEnabled();
}

void App::show_changes() {
    // The run's end lets go of its list; the lock goes with the last holder.
    const std::shared_ptr<changes::SavedRun> saved = std::exchange(saved_run_, nullptr);
    if (!saved) return;
    // The engine stays with the controller until the next run; past "finish" it reads the list no more.
    if (run_->engine()) run_->engine()->saved_run.reset();
    QStringList notes;
    for (const std::string& note : saved->notes()) notes << q(note);
    if (!changes_view) changes_view = new ChangesView(this);
    changes_view->show_changes(q(saved_name_), saved->changes(), notes);
    if (!due_.empty()) {
        const std::string next = due_.front();
        due_.erase(due_.begin());
        QTimer::singleShot(0, this, [this, next] { saved_due(next); });
    }
}

void App::saved_due(const std::string& name) {
    if (!b_start->isEnabled()) {
        if (std::find(due_.begin(), due_.end(), name) == due_.end()) due_.push_back(name);
        return;
    }
    run_saved_search(name, true);
}

QString App::keep_watch(const std::string& name, int minutes, bool on_change) {
    watches_.erase(name);
    settings::SavedSearch search;
    if (settings::Status read = settings::load_saved_search(saved_dir(), name, search); !read.ok()) {
        append_log({q(read.message())});
        return q(read.message());
    }
    if (search.every_minutes != minutes || search.on_change != on_change) {
        search.every_minutes = minutes;
        search.on_change = on_change;
        if (settings::Status kept = settings::save_saved_search(saved_dir(), name, search); !kept.ok())
            append_log({q(kept.message())});
    }
    if (minutes <= 0 && !on_change) return {};
    auto watch = std::make_shared<Watch>();
    std::string why;
    if (on_change) {
        // The watch's thread only asks; the run is started here, on the window's thread.
        watch->trigger = changes::WatchTrigger::start(
            roots_of(search.form),
            [this, name] {
            QMetaObject::invokeMethod(
                this, [this, name] { saved_due(name); }, Qt::QueuedConnection);
            },
            why, changes::kWatchQuiet, changes::kWatchMaxFolders,
            // What a run writes itself (settings, result list, cache, copies) would start the next.
            {base_path, cache_folder(), search.form.v_copy ? search.form.copy_target : std::string()});
        if (!watch->trigger) {
            if (minutes <= 0) minutes = kFallbackMinutes;
            watch->state.fallback = tr_key("saved_watch_fallback")
                                        .replace("{0}", q(name))
                                        .replace("{1}", q(why))
                                        .replace("{2}", QString::number(minutes));
            append_log({watch->state.fallback});
        }
    }
    watch->state.watching = watch->trigger != nullptr;
    watch->state.minutes = minutes;
    if (minutes > 0) {
        watch->timer = new QTimer(this);
        watch->timer->setInterval(minutes * 60 * 1000);
        connect(watch->timer, &QTimer::timeout, this, [this, name] { saved_due(name); });
        watch->timer->start();
    }
    const QString fallback = watch->state.fallback;
    watches_[name] = std::move(watch);
    return fallback;
}

std::map<std::string, App::WatchState> App::watch_states() const {
    std::map<std::string, WatchState> out;
    for (const auto& [name, watch] : watches_) out[name] = watch->state;
    return out;
}

void App::arm_saved_watches() {
    // Nothing is read or made when there is no saved search: a fresh window stays as it was.
    const settings::SavedListing listing = settings::list_saved_searches(saved_dir());
    for (const std::string& name : listing.names) {
        settings::SavedSearch search;
        if (!settings::load_saved_search(saved_dir(), name, search).ok()) continue;
        if (search.every_minutes > 0 || search.on_change) keep_watch(name, search.every_minutes, search.on_change);
    }
}

}  // namespace qm
