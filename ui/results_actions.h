// What the user can do with rows of the results list: open a result with its associated
// program, show it in the file manager ("Open Folder"), and export the list as CSV. The
// desktop calls go through DesktopHooks so that tests can watch them; the defaults use
// QDesktopServices, the platform's file-manager call and, on freedesktop desktops, the
// FileManager1 D-Bus service.
//
// Archive members are recognised by the place kept with each row, never by the level mark in a
// path (on Linux a file name may hold it). Paths are the native bytes the engine reported. A
// member is opened or extracted through the engine's member reader (engine/archive/found_member);
// "Open" first extracts it into a private temporary folder (mode 0700) that is removed at exit.
//
// Threads: UI thread only. Extracting a member runs on a detached thread of its own that touches
// no QObject; its outcome (the copy opened, the message) is handed back to the UI thread.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAbstractItemView;
class QObject;
class QWidget;

namespace qm {

class ResultsModel;
struct FoundRow;

struct DesktopHooks {
    // Opens a file with the desktop's default program, without waiting; false with the
    // platform's description in *error when it could not be started.
    std::function<bool(const std::string& native_path, QString* error)> open_path;
    // Shows an existing item selected in the file manager; false when nothing could be shown.
    std::function<bool(const std::string& native_path)> show_item;
    // Starts `program` with `args` as they are (no shell), without waiting; false with the
    // reason in *error when it could not be started.
    std::function<bool(const std::string& program, const std::vector<std::string>& args, QString* error)> launch = {};
    static DesktopHooks system();
};

// A file: URL for a native path, byte for byte (names that are not UTF-8 survive).
QUrl file_url(const std::string& native_path);

// The path that "Open Folder" shows: the row's path, or the archive's own path for a member.
std::string folder_target(const FoundRow& row);

enum class OpenOutcome { Opened, ArchiveMember, Missing, Failed };
// The double click's action on one row; *error holds the platform's text for Failed.
OpenOutcome open_result(const FoundRow& row, const DesktopHooks& hooks, QString* error);
// "Open Folder" on one row; false when nothing could be shown.
bool show_in_folder(const FoundRow& row, const DesktopHooks& hooks);

// Handlers the window calls; they show the Part's message boxes.
// dbl: opens the first selected row of the view.
void dbl(QWidget* parent, QAbstractItemView* view, const ResultsModel& model, const DesktopHooks& hooks);
// The row under pos (viewport coordinates), made the only selected row; -1 (selection left
// as it is) when pos is not over a row.
int select_row_at(QAbstractItemView* view, const QPoint& pos);
// What the right-click menu and the copy keys do with the selected rows.
enum class RowAction { Open, OpenFolder, CopyPath, CopyName, Extract };
// The right-click menu's entries for a row, as (text key, action): members also offer Extract.
std::vector<std::pair<const char*, RowAction>> menu_entries(const FoundRow& row);
// Asks for a folder; empty when cancelled.
using FolderFn = std::function<QString()>;
// The private temporary folder members are opened from: made on first use, mode 0700, removed
// with everything in it when the program ends. Empty when it cannot be made.
QString member_temp_folder();
// Shows a message box (error = false: information).
using MessageFn = std::function<void(const QString& title, const QString& text, bool error)>;
// The selected rows, top to bottom.
std::vector<FoundRow> selected_rows(QAbstractItemView* view, const ResultsModel& model);
// The clipboard text of the copy actions: each row's full path (or its name: a file's as the
// Name column shows it, a member's path in its own archive), one per line.
QString clipboard_text(const std::vector<FoundRow>& rows, bool names);
// Runs `action` on `rows` (Open, OpenFolder and Extract: the first row only). Open on a member
// extracts it into member_temp_folder() and opens the copy; Extract asks for a folder through
// `ask_folder` (empty: a folder chooser) and writes the member there under a safe name. A folder
// that no file manager could show and a member that could not be read or written are reported
// through `message`, as the double click reports its failures. A member is extracted off the UI
// thread: the call returns at once, and what follows the extraction (opening the copy, the
// message) happens on the UI thread later, and only while `owner` lives (null: the program).
void run_row_action(RowAction action, const std::vector<FoundRow>& rows, const DesktopHooks& hooks,
                    const MessageFn& message, const FolderFn& ask_folder = {}, QObject* owner = nullptr);
// Opens `row` in the editor with `command` (ui/editor_command.h) at `line` and `column` (a
// column of 0, a hex hit's, opens at the line's start), through hooks.launch. A member opens
// its extracted copy, as Open does. An empty or unreadable command, and an editor that does not
// start, are told through `message`.
void open_in_editor(const FoundRow& row, std::uint64_t line, std::uint64_t column, const QString& command,
                    const DesktopHooks& hooks, const MessageFn& message, QObject* owner = nullptr);
// Where "Open in Editor at Line" goes for view row r: a hit line's place, else the file's first
// listed hit, else its top.
std::pair<std::uint64_t, std::uint64_t> editor_place(const ResultsModel& model, int r);
// menu: selects the row under pos (viewport coordinates) and offers menu_entries() and, with
// `editor` set, "Open in Editor at Line" (which calls it with the row); nothing when pos is
// below the last row.
void menu(QAbstractItemView* view, const ResultsModel& model, const QPoint& pos, const DesktopHooks& hooks,
          const MessageFn& message, const FolderFn& ask_folder = {}, QObject* owner = nullptr,
          const std::function<void(int row)>& editor = {});

// One CSV field: quoted only when it holds a comma, a double quote, CR or LF.
QByteArray csv_field(const QByteArray& utf8);
// The whole file: the localised heading row, then every file top to bottom, each ending CR LF.
// When the run counted hits, a Hits column follows, and after each file its listed hit lines,
// each as the file's path, three empty fields, then line, column and the line's text.
QByteArray results_csv(const ResultsModel& model);
// The same list as one JSON array of files, top to bottom: path, size in bytes (null when
// unknown), date as the list shows it, and when counted hits, matching_lines and the listed
// lines (line, column, text).
QByteArray results_json(const ResultsModel& model);
enum class ExportFormat { Csv, Json };
// Writes the export; false with the platform's description in *error on failure.
bool write_export(const ResultsModel& model, const QString& filename, ExportFormat format, QString* error);
bool write_csv(const ResultsModel& model, const QString& filename, QString* error);
// export_csv: chooser (CSV or JSON), file, confirmation or error box. Nothing for an empty list.
void export_csv(QWidget* parent, const ResultsModel& model);

}  // namespace qm
