// App: the program's one main window and the owner of everything that outlives a search run:
// the controls, the results model, the theme flag and the stored settings.
//
// Construction builds the controls, applies the theme, loads config.ini and history.ini from
// the settings folder (beside the executable when that folder is writable, else the per-user
// folder, made on the first save) and labels every control in the current language. Controls are
// public fields under their plain names so that other parts of the window (and the tests) can
// reach them. Everything here runs on the UI thread.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "settings/config_file.h"
#include "settings/history_file.h"
#include "settings/status.h"
#include "ui/about_tab.h"
#include "request/option_table.h"
#include "ui/request_builder.h"
#include "ui/results_actions.h"
#include "ui/skipped_list.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QModelIndex;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QVBoxLayout;
class QTextEdit;
class QTableView;

namespace qm {

class ResultsModel;
class RunController;
class ContextPreview;
class SavedSearchesDialog;
class ChangesView;
namespace changes {
class SavedRun;
}

// Which control shows a string key; for the four tabs, the notebook and the tab's page.
struct KeyedControl {
    QWidget* control = nullptr;
    QTabWidget* notebook = nullptr;  // set for tab titles only
};

// The dialogs the window opens, replaceable so that tests can answer them.
struct WindowDialogs {
    // Folder chooser; an empty result means cancelled.
    std::function<QString(QWidget* parent)> choose_folder;
    // One-line prompt; nullopt means cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& prompt)> ask_text;
    // Information box (error = false) or error box (error = true).
    std::function<void(QWidget* parent, const QString& title, const QString& text, bool error)> message;
    // Yes/No question; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;

    static WindowDialogs standard();
};

struct AppOptions {
    std::string base_path;                   // the program's folder; empty: that of the executable
    std::string user_dir;                    // empty: platform::user_settings_dir()
    std::optional<bool> dark;                // unset: the desktop's setting
    std::optional<bool> qr_available;        // unset: QR_AVAILABLE
    std::optional<std::string> logo_base64;  // unset: the embedded logo
    WindowDialogs dialogs = WindowDialogs::standard();
    DesktopHooks desktop = DesktopHooks::system();  // opening files and showing folders
};

class App : public QMainWindow, private settings::SettingsTarget {
    Q_OBJECT
public:
    App();
    explicit App(AppOptions options);
    ~App() override;

    static constexpr const char* kTitle = "Quillmere v1.6";
    static constexpr const char* kAppUserModelId = "corvane.quillmere.search.v1.6";

    // The program's own folder (where the installed licence is looked for).
    std::string program_dir;
    // Where the window keeps its files.
    std::string base_path, config_file, history_file, profile_dir;
    // False when the files live in the per-user folder rather than beside the program.
    bool settings_beside_program = true;
    std::map<std::string, KeyedControl> widgets_ref;
    bool manual_dark_mode = false;
    QString current_btc;
    std::optional<QImage> img_logo;
    WindowDialogs dialogs;
    // Opening rows, showing folders and starting the editor; tests put their own in.
    DesktopHooks desktop = DesktopHooks::system();

    // General tab
    QPushButton* b_theme = nullptr;
    QLabel* lbl_logo = nullptr;  // present only with a logo
    QLabel* lbl_support = nullptr;
    QComboBox* cb_path = nullptr;
    QPushButton* b_path = nullptr;
    QComboBox* cb_mask = nullptr;
    QComboBox* cb_exclude = nullptr;
    QComboBox* cb_key = nullptr;
    QComboBox* cb_copy = nullptr;
    QPushButton* b_copy = nullptr;
    QComboBox* cb_enc = nullptr;
    QCheckBox *v_regex = nullptr, *v_case = nullptr, *v_not = nullptr, *v_whole = nullptr, *v_hex = nullptr,
              *v_all = nullptr, *v_copy = nullptr, *v_skip_hidden = nullptr, *v_archives = nullptr,
              *v_documents = nullptr;
    QCheckBox* v_content_regex = nullptr;
    QCheckBox *v_query = nullptr, *v_count_hits = nullptr;  // ui/main_window_hits.cpp
    // Advanced tab
    QCheckBox *v_date = nullptr, *v_size = nullptr, *v_attr = nullptr;
    QCheckBox *v_ro = nullptr, *v_h = nullptr, *v_s = nullptr, *v_a = nullptr;
    QLineEdit *e_date_from = nullptr, *e_date_to = nullptr;
    QPushButton *b_cal_from = nullptr, *b_cal_to = nullptr, *b_today = nullptr;
    QComboBox* cb_size_op = nullptr;
    QLineEdit* e_size = nullptr;
    QComboBox* cb_size_unit = nullptr;
    // Advanced tab, the walk (ui/main_window_walk.cpp)
    QComboBox* cb_exclude_dirs = nullptr;
    QLineEdit *e_max_depth = nullptr, *e_within = nullptr;
    QCheckBox *v_follow_links = nullptr, *v_within = nullptr;
    QComboBox *cb_within_unit = nullptr, *cb_time_kind = nullptr;
    // Settings tab
    QComboBox* cb_lang = nullptr;
    QCheckBox* v_sound = nullptr;
    QSpinBox* sp_context = nullptr;  // the preview's context lines
    QComboBox* cb_editor = nullptr;  // the editor's command (ui/editor_command.h)
    QCheckBox *v_em = nullptr, *v_wb = nullptr;
    QCheckBox *chk_em = nullptr, *chk_wb = nullptr;  // the same check boxes as v_em, v_wb
    QLineEdit *e_smtp = nullptr, *e_port = nullptr, *e_user = nullptr, *e_pass = nullptr, *e_to = nullptr;
    QComboBox* cb_sec = nullptr;
    QLineEdit* e_wb = nullptr;
    QPushButton *b_load_p = nullptr, *b_save_p = nullptr;
    // Settings tab, the tree cache (ui/main_window_cache.cpp)
    QCheckBox* v_cache = nullptr;
    QSpinBox* sp_cache_limit = nullptr;  // MB
    QPushButton* b_clear_cache = nullptr;
    // About tab
    QTextEdit* txt_manifesto = nullptr;
    QLineEdit* e_btc = nullptr;
    ui::QrCanvas* qr_canvas = nullptr;
    std::optional<QImage> tk_qr;
    // Main area
    QTabWidget* nb = nullptr;
    QPushButton *b_start = nullptr, *b_stop = nullptr, *b_export = nullptr, *b_save = nullptr;
    QToolButton* b_help = nullptr;  // beside the tabs
    QGroupBox* results_frame = nullptr;
    QTableView* tree = nullptr;
    ResultsModel* results = nullptr;
    QSplitter* pan_main = nullptr;
    QTextEdit* txt_ctx = nullptr;
    QLabel* lbl_ctx_note = nullptr;     // the preview's note (it stopped at the hit cap)
    QPlainTextEdit* txt_log = nullptr;  // the run's log lines; hidden while empty
    QLineEdit* e_filter = nullptr;      // filter over the results (Ctrl+F)
    QLabel* lbl_shown = nullptr;        // "shown N of M" while the filter hides rows
    QLabel* lbl_stats = nullptr;
    SkippedButton* b_skipped = nullptr;
    QLabel* lbl_action = nullptr;
    QProgressBar* progress = nullptr;

    void update_ui_text();
    void change_language();
    void br_path();
    void br_copy();
    void tog_copy();

    void apply_theme();
    void toggle_theme();
    void open_cal(QLineEdit* box);
    void set_today();

    // Stored settings. load_config never reports a failure; the save functions return it.
    void load_config(const std::optional<std::string>& path = std::nullopt);
    settings::Status save_config(const std::optional<std::string>& path = std::nullopt);
    void save_config_manual();
    void load_history();
    void _set_combo(QComboBox* box, const std::optional<settings::HistoryList>& loaded);
    settings::Status save_history();
    settings::HistoryList _update_combo_list(QComboBox* box);
    void save_profile_dialog();
    void load_profile_dialog();

    // Saved searches (ui/main_window_saved.cpp): their folder beside the settings, the list's
    // dialog, the form saved under a name (never the password), a saved search put into the form,
    // and run as that search: the run takes its lock (a second run of it is refused with a
    // message), and when it ends the Changes view shows what is new, changed or gone. False when
    // the search cannot be read, its lock is held or the run is refused.
    std::string saved_dir() const;
    void open_saved_searches();
    settings::Status save_current_search(const std::string& name);
    void apply_form(const FormState& form);
    bool run_saved_search(const std::string& name, bool automatic = false);
    // Keeping watch while the window is open: the saved search `name` runs every `minutes` (0:
    // not) and when its folders change (debounced; the run decides what changed). A watch that
    // cannot be set up falls back to the schedule (every 15 minutes when none was set) and says
    // why in the run log. Stored in the saved file; the window arms every stored one when made.
    // A search that comes due while a run goes on runs after it. Returns the fallback's message.
    QString keep_watch(const std::string& name, int minutes, bool on_change);
    // The searches kept watch over, with their timer's interval in minutes (0: none) and whether
    // a folder watch runs; for the dialog and tests.
    struct WatchState {
        int minutes = 0;
        bool watching = false;
        QString fallback;
    };
    std::map<std::string, WatchState> watch_states() const;
    QPushButton* b_saved = nullptr;
    SavedSearchesDialog* saved_dialog = nullptr;
    ChangesView* changes_view = nullptr;

    // The tree cache: the folder the window's runs use, what it holds shown on the Clear
    // button, and emptying it (an error box when a file stays).
    std::string cache_folder() const;
    void show_cache_usage();
    void clear_cache();

    // The control values a settings file stores.
    settings::ConfigValues current_config() const;
    // The controls as START reads them.
    FormState form_state() const;

    // The check box of one of request::kOptionFlags: the one named by its key. Starting a run,
    // saving settings and loading them all go through that table.
    QCheckBox* flag_box(std::string_view key) const;
    // The divider's vertical position within the main split.
    int sash_position() const;

    // Search runs, results actions and the preview.
    // Runs the option table's checks on the form: marks each field at fault (and clears the
    // marks of an earlier START), puts every message in the run log and returns false when the
    // run is refused, after showing the first refused field and saying why.
    bool check_input(const FormState& form);
    void start();
    void stop();
    // HEX mode and regular expressions exclude each other: a ticked one disables (and, when
    // both come ticked from a settings file, unticks) the other.
    void sync_hex_and_regex();
    void dbl();
    void menu(const QPoint& pos);
    // A drop on the window: a single local folder becomes the search path (true), anything
    // else is left alone (false).
    bool drop_folder(const QMimeData* mime);
    // The run controller (tests look at its engine's stop flag).
    const RunController* runner() const { return run_; }
    // The copy keys' and menu's actions on the selected rows.
    void row_action(RowAction action);
    // A heading click: ascending, then descending, then arrival order again.
    void sort_by(int column);
    void export_csv();
    void on_select_file();
    // Hit lines in the list (ui/main_window_hits.cpp): F3 over them (false: not a list of
    // hits, the preview's F3 then), Right/Left/Enter on them (false: not handled), the editor
    // at view row r, and the preview scrolled to the line at view row r.
    bool step_hits(bool backward);
    bool list_key(int key);
    void open_row_in_editor(int r);
    QString editor_command() const;
    // Help (ui/main_window_help.cpp): the help text a field shows when the pointer rests on it
    // (empty for one without), the help page shipped with the program (empty when missing), and
    // F1's action, which opens that page or says why it cannot.
    static QString help_text(const QWidget* field);
    QString help_page_path() const;
    void open_help();

protected:
    void showEvent(QShowEvent* event) override;
    // A folder dropped on the window becomes the search path.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Enter on the results list opens the row (the list's own handling would swallow it).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // settings::SettingsTarget
    void set_language(const std::string& name) override;
    void set_flag(std::string_view key, bool value) override;
    void set_encoding(const std::string& name) override;
    void sync_copy_target() override;
    void set_limits(const settings::SearchLimits& limits) override;
    bool move_sash(int y) override;
    void set_walk(const settings::ConfigValues::Walk& walk) override;
    void set_preview_context(int lines) override;
    void set_cache(const settings::CacheSettings& cache) override;
    void set_editor_command(const std::string& command) override;
    void set_hit_options(bool query, bool count_hits) override;
    void set_look(const settings::ConfigValues::Look& look) override;
    // The window's look as the settings store it (ui/main_window_settings.cpp).
    settings::ConfigValues::Look look_values() const;
    bool theme_chosen_ = false;  // the theme button was used, or a stored choice applied

    // The walk's fields (ui/main_window_walk.cpp): built into the Advanced Filters tab, read
    // into the request and the settings, relabelled with the language.
    void build_walk_box(QWidget* page, QVBoxLayout* into);
    void read_walk_fields(FormState& form) const;
    settings::ConfigValues::Walk walk_values() const;
    void relabel_walk_fields();

    // The hit boxes (placed by the caller), the editor's row and their labels
    // (ui/main_window_hits.cpp).
    void build_hit_boxes(QWidget* page);
    void build_editor_row(QWidget* page, QVBoxLayout* into);
    void relabel_hit_fields();
    void go_to_row(int r);
    void preview_line(int r);

    // The tree cache's controls (ui/main_window_cache.cpp), like the walk's fields above.
    void build_cache_box(QWidget* page, QVBoxLayout* into);
    void read_cache_fields(FormState& form) const;
    settings::CacheSettings cache_values() const;
    void relabel_cache_fields();

    // The option table's controls (request/option_table.h): named so the table finds them,
    // the control of a row, number controls read into the form by their rows, and the one way a
    // field is marked (a reason as its tooltip; an empty reason clears the mark).
    void name_bound_controls();
    QWidget* bound_control(const request::OptionRow& row) const;
    void read_bound_numbers(FormState& form) const;
    static void mark_field(QWidget* field, const QString& reason);

    void create_widgets(bool qr_available);
    QWidget* build_general_tab();
    QWidget* build_advanced_tab();
    QWidget* build_settings_tab();
    // Pieces of create_widgets and of the tab builders; called in the order the controls stand,
    // which is also their tab order.
    void build_notebook(QWidget* upper, bool qr_available);
    void fill_about_page(QWidget* about, bool qr_available);
    void build_button_row(QWidget* upper, QVBoxLayout* up);
    void build_results_list(QWidget* upper, QVBoxLayout* up);
    QWidget* build_preview_area();
    void build_search_rows(QWidget* page, QVBoxLayout* v);
    void build_content_options_row(QWidget* page, QVBoxLayout* v);
    void build_copy_and_walk_rows(QWidget* page, QVBoxLayout* v);
    void build_settings_first_row(QWidget* page, QVBoxLayout* v);
    void build_email_box(QWidget* page, QVBoxLayout* v);
    void build_webhook_and_profiles_row(QWidget* page, QVBoxLayout* v);
    void build_status_area(QWidget* main_frame);
    void register_key(const std::string& key, QWidget* control);
    void load_logo(const std::string& base64);
    // Makes the per-user settings folder and its profiles folder when they are missing.
    settings::Status make_settings_folder() const;

    // What the status line shows, so that relabelling can redraw it in the new language.
    enum class StatusState { Ready, Running, Done, Stopped };
    StatusState status_state_ = StatusState::Ready;
    bool run_failed_ = false;
    void append_log(const QStringList& lines);
    void show_counts(int shown, int total);
    void install_keys();
    void install_help();
    void keep_list_rows();
    // The notebook's height for the page in front, and the split between the upper part and
    // the preview (ui/main_window_layout.cpp).
    void fit_page();
    void fit_split();

    // The saved search the next START runs as (taken by start()), and the one running.
    std::shared_ptr<changes::SavedRun> next_saved_, saved_run_;
    std::string saved_name_;
    void show_changes();
    struct Watch;
    std::map<std::string, std::shared_ptr<Watch>> watches_;  // shared: Watch is complete only in its file
    std::vector<std::string> due_;                           // saved searches waiting for the run in hand to end
    void saved_due(const std::string& name);
    void arm_saved_watches();

    RunController* run_ = nullptr;
    ContextPreview* preview_ = nullptr;
    // The row the preview is of (invalid once the filter hides it), while there is one.
    QPersistentModelIndex previewed_;
    bool previewing_ = false;
    std::optional<int> pending_sash_ = 600;  // placed when the window is first shown
    bool shown_once_ = false;
    settings::SearchLimits limits_;  // kept from the settings file, passed on with each request
    unsigned long long cache_limit_ = settings::CacheSettings{}.limit;  // bytes, as last loaded
};

}  // namespace qm
