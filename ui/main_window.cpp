#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QTableView>
#include <QHeaderView>

#include <chrono>

#include "engine/changes/saved_run.h"
#include "i18n/lang_manager.h"
#include "platform/desktop.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "request/option_text.h"
#include "request/option_table.h"
#include "settings/profiles.h"
#include "text/time_text.h"
#include "ui/calendar_dialog.h"
#include "ui/context_preview.h"
#include "ui/request_builder.h"
#include "ui/results_actions.h"
#include "ui/results_model.h"
#include "ui/saved_searches_dialog.h"
#include "ui/run_controller.h"
#include "ui/themes.h"
#include "ui/tr_key.h"

namespace qm {

namespace {

// The include supplies the initialiser itself, so the included text must be a valid initialiser
// without its own semicolon. load_logo() takes the result as base64 text of a PNG.
const char kEmbeddedLogo[] =
#include "ui/logo_data.inc"
    ;

// The relabelling order of the keyed controls (the tab titles come first, separately).
const char* const kRelabelKeys[] = {"btn_saved",
                                    "lbl_path",
                                    "lbl_mask",
                                    "lbl_exclude",
                                    "lbl_content",
                                    "chk_regex",
                                    "chk_copy",
                                    "chk_email",
                                    "chk_webhook",
                                    "chk_skip_hidden",
                                    "chk_sound",
                                    "chk_archives",
                                    "chk_documents",
                                    "grp_email",
                                    "grp_webhook",
                                    "grp_profiles",
                                    "grp_results",
                                    "btn_start",
                                    "btn_stop",
                                    "btn_save",
                                    "btn_today",
                                    "btn_theme",
                                    "btn_load_prof",
                                    "btn_save_prof",
                                    "btn_export",
                                    "btn_help",
                                    "lbl_preview",
                                    "lbl_preview_context",
                                    "lbl_archive_depth",
                                    "adv_date",
                                    "adv_size",
                                    "adv_attrs",
                                    "attr_ro",
                                    "attr_h",
                                    "attr_s",
                                    "attr_a",
                                    "opt_case",
                                    "opt_not",
                                    "opt_whole",
                                    "opt_hex",
                                    "opt_all",
                                    "opt_content_regex",
                                    "about_author",
                                    "about_web",
                                    "about_license",
                                    "btn_open_license",
                                    "about_manifesto_title",
                                    "about_donate",
                                    "about_qr_err"};

// Buttons, labels and group boxes share no common text setter, hence the chain of casts. A widget
// of another type is left unchanged without any error, so a new kind of keyed control needs its
// own branch here.
void set_control_text(QWidget* w, const QString& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

// For an editable box this is the text in its edit field, whether or not it is in the list. The
// result is UTF-8.
std::string text_of(const QComboBox* box) { return box->currentText().toStdString(); }

}  // namespace

// The real dialogs, held as functions so that AppOptions can replace them with others that open no
// window. A replacement must keep the same answers: an empty folder text means cancelled.
WindowDialogs WindowDialogs::standard() {
    WindowDialogs d;
    d.choose_folder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent); };
    d.ask_text = [](QWidget* parent, const QString& title, const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
        // Cancel gives nullopt while OK on an empty field gives an empty text, so a caller can
        // tell the two apart.
        if (!ok) return std::nullopt;
        return answer;
    };
    d.message = [](QWidget* parent, const QString& title, const QString& text, bool error) {
        if (error) QMessageBox::critical(parent, title, text);
        else QMessageBox::information(parent, title, text);
    };
    d.confirm = [](QWidget* parent, const QString& title, const QString& text) {
        // Closing the box in any way other than Yes counts as a refusal.
        return QMessageBox::question(parent, title, text) == QMessageBox::Yes;
    };
    return d;
}

App::App() : App(AppOptions{}) {}

App::App(AppOptions options) : dialogs(std::move(options.dialogs)), desktop(std::move(options.desktop)) {
    platform::set_app_user_model_id(kAppUserModelId);
    setWindowTitle(kTitle);
    resize(950, 950);
    setMinimumSize(800, 700);

    program_dir = options.base_path.empty() ? platform::executable_dir() : options.base_path;
    const platform::SettingsFolder folder = platform::settings_folder(
        program_dir, options.user_dir.empty() ? platform::user_settings_dir() : options.user_dir);
    const settings::StoragePaths paths = settings::StoragePaths::beside(folder.path);
    base_path = paths.base_path;
    config_file = paths.config_file;
    history_file = paths.history_file;
    profile_dir = paths.profile_dir;
    settings_beside_program = folder.portable;
    // A folder that cannot be made must not keep the window from starting; saving reports the
    // problem when it comes to that. The per-user folder waits for the first save, so merely
    // starting the program leaves nothing behind.
    if (settings_beside_program) (void)settings::ensure_profile_dir(profile_dir);

    manual_dark_mode = options.dark.value_or(ui::is_system_dark());
    current_btc = ui::pick_donation_address();
    load_logo(options.logo_base64.value_or(kEmbeddedLogo));

    create_widgets(options.qr_available.value_or(ui::qr_library_available()));
    name_bound_controls();
    install_keys();
    install_help();
    setAcceptDrops(true);

    run_ = new RunController(results, this);
    connect(run_, &RunController::status, this, [this](const QString& status, const QString& action) {
        lbl_stats->setText(status);
        lbl_action->setText(action);
    });
    connect(run_, &RunController::progress_update, this, [this](double percent, const QString& action) {
        progress->setValue(static_cast<int>(percent));
        if (!action.isEmpty()) lbl_action->setText(action);
    });
    connect(run_, &RunController::rows_prepended, this, [this] { tree->scrollToTop(); });
    connect(run_, &RunController::skipped, b_skipped->model(), &SkippedModel::add);
    connect(run_, &RunController::ticked, b_skipped, &SkippedButton::refresh);
    // In step with the status line, which the same tick brings.
    connect(run_, &RunController::ticked, this, [this] { show_counts(results->files(), results->total()); });
    connect(run_, &RunController::log_lines, this, &App::append_log);
    connect(run_, &RunController::done, this, [this](const QString& summary, const QString& action) {
        status_state_ = run_->stopped() ? StatusState::Stopped : StatusState::Done;
        // A run that failed ends with its error instead of the figures: that text stays.
        run_failed_ = summary.startsWith("ERR");
        b_start->setEnabled(true);
        b_stop->setEnabled(false);
        b_clear_cache->setEnabled(true);
        lbl_stats->setText(summary);
        lbl_action->setText(action);
        progress->setValue(0);
        show_cache_usage();
        show_changes();
    });
    preview_ = new ContextPreview(txt_ctx, this);
    connect(preview_, &ContextPreview::shown, this, [this] { lbl_ctx_note->setText(preview_->note()); });

    apply_theme();
    load_config();
    load_history();
    update_ui_text();
    arm_saved_watches();
}

App::~App() = default;

// Any failure leaves the window as it was, without a message: the icon and img_logo are set after
// the image has decoded completely.
void App::load_logo(const std::string& base64) {
    std::string compact;
    compact.reserve(base64.size());
    for (char c : base64)
        if (c != '\n' && c != '\r' && c != ' ') compact.push_back(c);
    // Counted after line breaks and spaces are gone. A text of 100 characters or fewer is taken as
    // no logo, so an empty option turns the embedded one off.
    if (compact.size() <= 100) return;
    QImage image;
    if (!image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(compact)), "PNG")) return;
    img_logo = image;
    const QIcon icon(QPixmap::fromImage(image));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);  // the date picker and the profile list too
}

void App::update_ui_text() {
    for (const char* key : {"tab_search", "tab_advanced", "tab_settings", "tab_about"}) {
        auto it = widgets_ref.find(key);
        if (it == widgets_ref.end() || !it->second.notebook) continue;
        const int index = it->second.notebook->indexOf(it->second.control);
        if (index >= 0) it->second.notebook->setTabText(index, tr_key(key));
    }
    for (const char* key : kRelabelKeys) {
        auto it = widgets_ref.find(key);
        if (it != widgets_ref.end() && it->second.control) set_control_text(it->second.control, tr_key(key));
    }
    results->retranslate();
    e_filter->setPlaceholderText(tr_key("filter_hint"));
    // Wide enough for the largest count from the start, so that the filter box beside it keeps
    // its width while the count grows.
    lbl_shown->setMinimumWidth(lbl_shown->fontMetrics().horizontalAdvance(
        tr_key("filter_shown").replace("{0}", "99999999").replace("{1}", "99999999")));
    show_counts(results->files(), results->total());
    switch (status_state_) {
        case StatusState::Ready: lbl_stats->setText(tr_key("status_ready")); break;
        case StatusState::Running:
            if (run_->engine()) lbl_stats->setText(RunController::status_line(run_->engine()->stats));
            break;
        // The summary is the engine's text of that run, said again in the new language.
        case StatusState::Done:
        case StatusState::Stopped:
            if (const std::string said = run_->engine()->final_summary(); !said.empty() && !run_failed_)
                lbl_stats->setText(QString::fromStdString(said));
            lbl_action->setText(tr_key(status_state_ == StatusState::Done ? "status_done" : "status_stopped"));
            break;
    }
    if (auto* version = findChild<QLabel*>("about_version")) version->setText(ui::version_text());
    if (txt_manifesto) txt_manifesto->setPlainText(tr_key("about_manifesto"));
    relabel_walk_fields();
    relabel_cache_fields();
    if (saved_dialog) saved_dialog->refresh();
    relabel_hit_fields();
    keep_list_rows();
    fit_page();
}

void App::keep_list_rows() {
    // Eight rows at least, which the split keeps when the window is made smaller (the preview
    // gives up its height first); measured again with each language, whose headings may be
    // taller, and with room for the sideways scroll bar.
    constexpr int kRows = 8;
    tree->setMinimumHeight(tree->horizontalHeader()->sizeHint().height() +
                           kRows * tree->verticalHeader()->defaultSectionSize() + 2 * tree->frameWidth() +
                           tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree));
    // A heading longer in this language than its column is wide would be cut: the column widens.
    QHeaderView* header = tree->horizontalHeader();
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
        header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + 8;
    for (int column = 0; column < header->count(); ++column) {
        const QString text = results->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int needed = header->fontMetrics().horizontalAdvance(text) + margins;
        if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
    }
}

void App::change_language() {
    // The language must be switched before the relabelling, because tr_key() reads the current
    // one.
    LM().set_current_lang(text_of(cb_lang));
    update_ui_text();
}

void App::br_path() {
    const QString folder = dialogs.choose_folder(this);
    // A cancelled dialog returns an empty text, and the path typed before stays.
    if (!folder.isEmpty()) cb_path->setEditText(folder);
}

void App::br_copy() {
    const QString folder = dialogs.choose_folder(this);
    if (!folder.isEmpty()) cb_copy->setEditText(folder);
}

// The target box and its browse button follow the check box. Disabling keeps the typed folder, so
// ticking again brings it back into use.
void App::tog_copy() {
    const bool on = v_copy->isChecked();
    cb_copy->setEnabled(on);
    b_copy->setEnabled(on);
}

void App::apply_theme() { ui::apply_application_theme(manual_dark_mode); }

void App::toggle_theme() {
    manual_dark_mode = !manual_dark_mode;
    theme_chosen_ = true;
    apply_theme();
}

// The callback holds `box` as a plain pointer, so the field must live as long as the dialog can
// still report a date.
void App::open_cal(QLineEdit* box) {
    new ui::CalendarDialog(
        this, [box](const QString& date) { box->setText(date); }, manual_dark_mode);
}

void App::set_today() {
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    const QString today =
        QString::fromStdString(text::date_field_text(platform::to_local_time(now.count()).value_or(LocalDateTime{})));
    e_date_from->setText(today);
    e_date_to->setText(today);
}

int App::sash_position() const {
    // A position still waiting for the first show wins over the splitter's sizes, which mean
    // nothing before the layout. Whoever asks that early gets back the value given to move_sash().
    if (pending_sash_) return *pending_sash_;
    const QList<int> sizes = pan_main->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

// Sets the height of the upper pane, now or at the first show. A negative position becomes 0.
bool App::move_sash(int y) {
    if (y < 0) y = 0;
    if (!shown_once_) {
        // Before the window is laid out the split has no height yet; the divider is placed
        // when the window is first shown.
        pending_sash_ = y;
        return true;
    }
    pending_sash_.reset();
    const int total = pan_main->height() - pan_main->handleWidth();
    // With a height of 606 and a handle of 6 the total is 600, so y = 200 gives 200 and 400. A y
    // of 700 would leave -100 for the lower pane, which is raised to 0.
    pan_main->setSizes({y, std::max(0, total - y)});
    return true;
}

namespace {
// The local folder a drop carries, or an empty text.
QString dropped_folder(const QMimeData* mime) {
    // Exactly one item counts, and it must be an existing local folder. A file, a web link or two
    // folders at once give the empty text, which the callers take as a refusal.
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) return {};
    return QDir::toNativeSeparators(url.toLocalFile());
}
}  // namespace

// Qt delivers the drop itself only if the drag was accepted on entry, so this test and the one in
// dropEvent() must agree; both use dropped_folder().
void App::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_folder(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

// Takes the bare mime data, so it works without a drop event. The folder replaces the whole path
// text, including a list of several folders; a refused drop changes nothing.
bool App::drop_folder(const QMimeData* mime) {
    const QString folder = dropped_folder(mime);
    if (folder.isEmpty()) return false;
    cb_path->setEditText(folder);
    return true;
}

void App::dropEvent(QDropEvent* event) {
    if (drop_folder(event->mimeData())) event->acceptProposedAction();
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pan_main && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(
            this,
            [this] {
            fit_split();
            fit_page();
            },
            Qt::QueuedConnection);
    if (watched == tree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (list_key(key)) return true;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            row_action(RowAction::Open);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void App::showEvent(QShowEvent* event) {
    fit_page();
    QMainWindow::showEvent(event);
    if (shown_once_) return;
    shown_once_ = true;
    // The layout gets its real height only once the window is on screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
        // Measured again now that the style has polished the tab bar.
        fit_page();
        if (pending_sash_) move_sash(*pending_sash_);
        },
        Qt::QueuedConnection);
}

FormState App::form_state() const {
    FormState f;
    f.path = cb_path->currentText().toStdString();
    f.masks = text_of(cb_mask);
    f.excludes = text_of(cb_exclude);
    f.content = text_of(cb_key);
    f.copy_target = text_of(cb_copy);
    f.encoding = text_of(cb_enc);
    f.archive_depth = std::to_string(limits_.archive_depth);
    f.archive_max_bytes = limits_.archive_max_bytes;
    f.archive_max_ratio = limits_.archive_max_ratio;
    f.auto_code_page = limits_.auto_code_page;
    for (const request::OptionFlag& flag : request::kOptionFlags) f.*flag.form = flag_box(flag.key)->isChecked();
    f.v_query = v_query->isChecked();
    f.v_hits = v_count_hits->isChecked();
    f.v_date = v_date->isChecked();
    f.date_from = e_date_from->text().toStdString();
    f.date_to = e_date_to->text().toStdString();
    f.v_size = v_size->isChecked();
    f.size_op = text_of(cb_size_op);
    f.size_text = e_size->text().toStdString();
    f.size_unit = text_of(cb_size_unit);
    f.v_attr = v_attr->isChecked();
    f.v_ro = v_ro->isChecked();
    f.v_h = v_h->isChecked();
    f.v_s = v_s->isChecked();
    f.v_a = v_a->isChecked();
    f.v_em = v_em->isChecked();
    f.v_wb = v_wb->isChecked();
    f.smtp = e_smtp->text().toStdString();
    f.port = e_port->text().toStdString();
    f.user = e_user->text().toStdString();
    f.pass = e_pass->text().toStdString();
    f.to = e_to->text().toStdString();
    f.security = text_of(cb_sec);
    f.webhook_url = e_wb->text().toStdString();
    read_walk_fields(f);
    read_cache_fields(f);
    read_bound_numbers(f);
    return f;
}

void App::install_keys() {
    // Enter in any field of the form starts a run, as F5 does anywhere; Esc stops one.
    for (QWidget* page : {nb->widget(0), nb->widget(1), nb->widget(2)})
        for (QLineEdit* field : page->findChildren<QLineEdit*>())
            connect(field, &QLineEdit::returnPressed, this, [this] {
                if (b_start->isEnabled()) start();
            });
    auto shortcut = [this](const QKeySequence& keys, QWidget* scope, Qt::ShortcutContext context, auto fn) {
        auto* s = new QShortcut(keys, scope, this, fn, context);
        return s;
    };
    shortcut(QKeySequence(Qt::Key_F5), this, Qt::WindowShortcut, [this] {
        if (b_start->isEnabled()) start();
    });
    shortcut(QKeySequence(Qt::Key_Escape), this, Qt::WindowShortcut, [this] { stop(); });
    shortcut(QKeySequence(Qt::Key_F3), this, Qt::WindowShortcut, [this] {
        if (!step_hits(false)) preview_->next_hit();
    });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this, Qt::WindowShortcut, [this] {
        if (!step_hits(true)) preview_->previous_hit();
    });
    shortcut(QKeySequence::Find, this, Qt::WindowShortcut, [this] {
        e_filter->setFocus(Qt::ShortcutFocusReason);
        e_filter->selectAll();
    });
    // On the list: Enter opens the row, Ctrl+C copies the paths, Ctrl+Shift+C the names.
    tree->installEventFilter(this);
    pan_main->installEventFilter(this);
    shortcut(QKeySequence::Copy, tree, Qt::WidgetShortcut, [this] { row_action(RowAction::CopyPath); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), tree, Qt::WidgetShortcut,
             [this] { row_action(RowAction::CopyName); });
}

void App::append_log(const QStringList& lines) {
    // A run that fails on many files logs a line for each; the box keeps the last few hundred.
    constexpr int kShownPerCall = 200;
    // With 450 lines the loop starts at 250 and adds the last 200; with 30 the difference is -170
    // and is raised to 0. The limit holds for one call, and the type must be signed for the
    // comparison to work.
    const qsizetype first = std::max<qsizetype>(0, lines.size() - kShownPerCall);
    for (qsizetype i = first; i < lines.size(); ++i) txt_log->appendPlainText(lines[i]);
    // An empty log takes no room in the window. Calling this with no lines after a clear therefore
    // hides the box.
    txt_log->setVisible(!txt_log->document()->isEmpty());
}

void App::name_bound_controls() {
    // The option table finds each field's control by this name (request/option_table.h).
    const std::pair<QWidget*, const char*> controls[] = {
        {cb_path, "cb_path"}, {cb_mask, "cb_mask"}, {cb_exclude, "cb_exclude"},   {cb_key, "cb_key"},
        {cb_copy, "cb_copy"}, {cb_enc, "cb_enc"},   {e_date_from, "e_date_from"}, {e_date_to, "e_date_to"},
        {e_size, "e_size"},   {cb_sec, "cb_sec"},   {e_port, "e_port"},           {cb_time_kind, "cb_time_kind"}};
    for (const auto& [control, name] : controls) control->setObjectName(name);
}

QWidget* App::bound_control(const request::OptionRow& row) const {
    return row.binding.empty() ? nullptr : findChild<QWidget*>(QString::fromUtf8(row.binding));
}

void App::read_bound_numbers(FormState& f) const {
    // A number control needs no code of its own to reach the request: its row names it.
    for (const request::OptionRow& row : request::option_table())
        if (auto* box = qobject_cast<QSpinBox*>(bound_control(row)); box && row.text)
            f.*row.text = std::to_string(box->value());
}

void App::mark_field(QWidget* field, const QString& reason) {
    if (field->property("problem").toBool() == !reason.isEmpty() && field->toolTip() == reason) return;
    field->setProperty("problem", !reason.isEmpty());
    field->setToolTip(reason);
    field->style()->unpolish(field);
    field->style()->polish(field);
    // A box's own edit field is drawn by itself: without this the old border stays on screen
    // until the pointer passes over it.
    field->update();
    for (QWidget* part : field->findChildren<QWidget*>()) part->update();
}

bool App::check_input(const FormState& form) {
    const std::vector<request::FormProblem> problems = request::check_form(form);
    QStringList lines;
    QWidget* first_refused = nullptr;
    for (const request::OptionRow& row : request::option_table()) {
        QWidget* widget = bound_control(row);
        if (!widget) continue;
        QString text;
        for (const request::FormProblem& p : problems) {
            if (p.field != row.field) continue;
            text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(request::problem_text(p));
            if (p.severity == request::Severity::Refusal && !first_refused) first_refused = widget;
        }
        mark_field(widget, text);
        if (!text.isEmpty()) lines << text;
    }
    if (first_refused) {
        // The field may be on another tab: show it before saying what is wrong.
        for (QWidget* w = first_refused; w; w = w->parentWidget())
            if (nb && nb->indexOf(w) >= 0) nb->setCurrentWidget(w);
        first_refused->setFocus();
        lbl_action->setText(lines.join(' '));
        dialogs.message(this, "Err", lines.join('\n'), true);
        return false;
    }
    txt_log->clear();
    append_log(lines);
    // An earlier refusal's text must not stand above the run that follows.
    lbl_action->setText(lines.join(' '));
    return true;
}

void App::start() {
    // A saved search's run, when the list asked for one; any other START runs as before.
    const std::shared_ptr<changes::SavedRun> saved = std::exchange(next_saved_, nullptr);
    const FormState form = form_state();
    if (!check_input(form)) return;
    // Several folders are checked one by one; a text without ';' is one folder as typed.
    for (const std::string& root : request::split_roots(form.path).value_or(std::vector<std::string>{})) {
        const QString path = QString::fromStdString(root);
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            dialogs.message(this, "Err", tr_key("err_path"), true);
            return;
        }
    }
    // A settings or history file that cannot be written starts no run, and the user is told.
    for (const settings::Status& saved : {save_config(), save_history()}) {
        if (!saved.ok()) {
            dialogs.message(this, "Error", QString::fromStdString(saved.message()), true);
            return;
        }
    }
    preview_->clear();
    progress->setValue(0);
    b_skipped->clear();

    b_start->setEnabled(false);
    b_stop->setEnabled(true);
    // The run writes the cache when it ends: emptying it now would not empty it.
    b_clear_cache->setEnabled(false);
    status_state_ = StatusState::Running;
    saved_run_ = saved;
    if (!saved) run_->start(build_request(form));
    else
        // The engine becomes the run's one holder of the list, so that its end lets go of the lock.
        run_->start(build_request(form), [held = saved](SearchEngine& engine) mutable {
            engine.saved_run = std::move(held);
            engine.run();
        });
}

// HEX and the content regex exclude each other. Ticking one disables the other; if both are on,
// for instance from loaded settings, HEX wins and the regex is unticked. With neither ticked both
// are available.
void App::sync_hex_and_regex() {
    if (v_hex->isChecked() && v_content_regex->isChecked()) v_content_regex->setChecked(false);
    v_content_regex->setEnabled(!v_hex->isChecked());
    v_hex->setEnabled(!v_content_regex->isChecked());
}

// Just asks the run to stop. The buttons stay as they are until the done signal arrives.
void App::stop() { run_->stop(); }

void App::dbl() {
    const QModelIndex current = tree->selectionModel()->currentIndex();
    if (current.isValid() && results->hit_line(current.row())) {
        open_row_in_editor(current.row());
        return;
    }
    qm::dbl(this, tree, *results, desktop);
}

void App::menu(const QPoint& pos) {
    qm::menu(
        tree, *results, pos, desktop,
        [this](const QString& title, const QString& text, bool error) { dialogs.message(this, title, text, error); },
        [this] { return dialogs.choose_folder(this); }, this, [this](int r) { open_row_in_editor(r); });
}

void App::row_action(RowAction action) {
    run_row_action(
        action, selected_rows(tree, *results), desktop,
        [this](const QString& title, const QString& text, bool error) { dialogs.message(this, title, text, error); },
        [this] { return dialogs.choose_folder(this); }, this);
}

void App::sort_by(int column) {
    // Ascending, descending, then back to the order the rows came in.
    int next_column = column;
    Qt::SortOrder order = Qt::AscendingOrder;
    // Three clicks on column 2 give ascending, descending and then kArrival. After that the sorted
    // column is no longer 2, so a fourth click starts at ascending again, as a click on another
    // column does.
    if (results->sort_column() == column) {
        if (results->sort_order() == Qt::AscendingOrder) order = Qt::DescendingOrder;
        else next_column = ResultsModel::kArrival;
    }
    results->sort(next_column, order);
    // In arrival order no column is sorted, so the arrow is hidden instead of pointing at the last
    // one.
    tree->horizontalHeader()->setSortIndicatorShown(next_column != ResultsModel::kArrival);
    if (next_column != ResultsModel::kArrival) tree->horizontalHeader()->setSortIndicator(next_column, order);
}

void App::show_counts(int shown, int total) {
    // Blank when nothing is filtered. With text in the filter box the label stays even if every
    // row matches, for instance 340 of 340.
    lbl_shown->setText(shown == total && e_filter->text().isEmpty() ? QString()
                                                                    : QString::fromStdString(LM().get("filter_shown"))
                                                                          .replace("{0}", QString::number(shown))
                                                                          .replace("{1}", QString::number(total)));
}

void App::export_csv() { qm::export_csv(this, *results); }

void App::on_select_file() {
    lbl_ctx_note->clear();
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    // Nothing selected, for instance after the filter box hid the selected row: a preview of a
    // row no longer in the list would be mistaken for one of the rows shown.
    if (rows.isEmpty()) {
        previewing_ = false;
        preview_->clear();
        return;
    }
    int first = rows.first().row();
    for (const QModelIndex& i : rows) first = std::min(first, i.row());
    // A hit line of the file already shown only scrolls the preview to it.
    const int file_row = results->view_row(results->place(first).file);
    if (previewing_ && previewed_.isValid() && previewed_.row() == file_row) {
        preview_line(first);
        return;
    }
    previewed_ = QPersistentModelIndex(results->index(file_row, 0));
    previewing_ = true;
    const FoundRow& row = results->row_at(first);
    PreviewRequest request;
    request.config = build_request(form_state());
    request.context_lines = sp_context->value();
    request.box_empty = cb_key->currentText().trimmed().isEmpty();
    preview_->on_select_file(row.path, row.member, request);
    preview_line(first);
}

}  // namespace qm
