/*
 * Carries out what a user does with search results: opening, showing in a folder, copying,
 * extracting, starting an editor and exporting to CSV or JSON. A row is first resolved to a path
 * on disk; for a file inside an archive that means extracting it on a separate thread and going on
 * in a callback on the UI thread. Programs and file managers are reached through DesktopHooks, and
 * most outcomes are told through a message function passed in. Exports walk the model file by
 * file, build all the bytes in memory and then write them.
 */
#include "ui/results_actions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QAbstractItemView>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <thread>

#include "engine/archive/found_member.h"
#include "engine/entry.h"
#include "i18n/lang_manager.h"
#include "platform/desktop.h"
#include "platform/shell.h"
#include "text/path_parts.h"
#include "ui/editor_command.h"
#include "ui/results_model.h"

namespace qm {

namespace {

// An empty path counts as missing without asking the file system.
bool exists(const std::string& path) { return !path.empty() && SimpleEntry(path, {}).stat().has_value(); }

// A bare file name has no folder part, so the current folder stands in for it.
std::string parent_folder(const std::string& path) {
    const std::string_view folder = text::path_folder(path);
    return folder.empty() ? "." : std::string(folder);
}

// freedesktop file managers: org.freedesktop.FileManager1.ShowItems(uris, startup id).
bool show_items_over_dbus(const QUrl& url) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // An encoded URL is plain ASCII, so the Latin-1 conversion loses nothing. The empty string is
    // the startup id.
    call << QStringList{QString::fromLatin1(url.toEncoded())} << QString();
    // The caller waits at most 3000 ms. An error reply, which is also what a timeout or an absent
    // file manager gives, counts as false, and system_show() goes on to its last resort.
    QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// When the platform layer says it handled the file, its answer is final, even a failure. Only an
// unhandled file goes on to Qt. The error pointer may be null.
bool system_open(const std::string& native_path, QString* error) {
    platform::OpenResult r = platform::open_with_associated_program(native_path);
    if (r.handled) {
        if (!r.ok && error) *error = QString::fromStdString(r.error);
        return r.ok;
    }
    if (QDesktopServices::openUrl(file_url(native_path))) return true;
    if (error) *error = QStringLiteral("No program could be started to open this file.");
    return false;
}

// A failure in the platform layer ends the attempt, while NotAvailable moves on to D-Bus. The last
// resort opens the parent folder, which shows the place but does not select the item.
bool system_show(const std::string& native_path) {
    switch (platform::show_in_file_manager(native_path)) {
        case platform::ShowResult::Shown: return true;
        case platform::ShowResult::Failed: return false;
        case platform::ShowResult::NotAvailable: break;
    }
    if (show_items_over_dbus(file_url(native_path))) return true;
    return QDesktopServices::openUrl(file_url(parent_folder(native_path)));
}

// The selection model does not promise its rows in list order, so the smallest is searched for.
// The result is -1 when nothing is selected or the view has no selection model.
int first_selected_row(QAbstractItemView* view) {
    if (!view->selectionModel()) return -1;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& i : rows)
        if (first < 0 || i.row() < first) first = i.row();
    return first;
}

// Extracts a member into `folder` on a thread of its own, so that a big member never holds up
// the window; then, on the UI thread and only while `owner` lives, calls `done` with the path
// written, or tells `message` why there is none.
void extract_member(const FoundRow& row, const QString& folder, const MessageFn& message, QObject* owner,
                    std::function<void(const std::string&)> done) {
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Checked on the UI thread only; a null owner stands for the whole program.
    QPointer<QObject> alive(owner ? owner : qApp);
    // The thread outlives this call, so it holds copies of the member and the callbacks and no
    // reference to the row. The guard pointer is only carried along here, not tested.
    std::thread([member = row.member, to = folder.toStdString(), now, alive, message, done = std::move(done)] {
        // This text is reported when the row has no member; otherwise the extraction gets the
        // string to fill in its own reason.
        std::string error = "member not found in the archive";
        std::optional<std::string> written;
        if (member) written = archive::extract_found_member(*member, to, now, &error);
        // Queueing on the application object brings the rest back to the UI thread, where done and
        // message may touch widgets.
        QMetaObject::invokeMethod(
            qApp,
            [alive, message, done, written = std::move(written), error = std::move(error)] {
            // If the owner has gone in the meantime, neither callback runs, although the extracted
            // file may already be on disk.
            if (!alive) return;
            if (written) {
                done(*written);
                return;
            }
            message(QStringLiteral("Error"),
                    QString::fromStdString(LM().get("err_extract")).replace("{0}", QString::fromStdString(error)),
                    true);
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace

// The texts are language keys, which menu() translates when it builds the popup. Extract is
// offered only for a file inside an archive.
std::vector<std::pair<const char*, RowAction>> menu_entries(const FoundRow& row) {
    std::vector<std::pair<const char*, RowAction>> entries = {{"menu_open", RowAction::Open},
                                                              {"menu_open_folder", RowAction::OpenFolder},
                                                              {"menu_copy_path", RowAction::CopyPath},
                                                              {"menu_copy_name", RowAction::CopyName}};
    if (row.archive_member()) entries.emplace_back("menu_extract", RowAction::Extract);
    return entries;
}

// The folder is created on the first call and shared by all later ones. An empty result means it
// could not be created.
QString member_temp_folder() {
    // Destroyed with the program's statics, which removes it and the members opened from it.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillmere-XXXXXX"));
    return folder.isValid() ? folder.path() : QString();
}

namespace {

// The folder opened members are extracted into; empty, after saying why, when there is none.
QString member_folder_or_say(const MessageFn& message) {
    // The user has already been told when this comes back empty, so callers simply stop.
    const QString folder = member_temp_folder();
    if (folder.isEmpty())
        message(QStringLiteral("Error"),
                QString::fromStdString(LM().get("err_open_member"))
                    .replace("{0}", QStringLiteral("no private temporary folder")),
                true);
    return folder;
}

// The strings are native bytes, so they are decoded the way Qt decodes file names. Arguments go as
// a list without a shell, so a path with spaces needs no quoting.
bool system_launch(const std::string& program, const std::vector<std::string>& args, QString* error) {
    QStringList list;
    for (const std::string& a : args) list << QFile::decodeName(QByteArray::fromStdString(a));
    // A true result says that the program started, not that it finished or succeeded.
    if (QProcess::startDetached(QFile::decodeName(QByteArray::fromStdString(program)), list)) return true;
    if (error) *error = QStringLiteral("%1 could not be started.").arg(QString::fromStdString(program));
    return false;
}

}  // namespace

// The three functions fill the structure by position, so their order has to follow its members.
DesktopHooks DesktopHooks::system() { return {system_open, system_show, system_launch}; }

QUrl file_url(const std::string& native_path) {
    const QByteArray bytes = QByteArray::fromStdString(native_path);
    const QString text = QString::fromUtf8(bytes);
    // Converting there and back reveals names that are not UTF-8. The single byte E9 becomes
    // U+FFFD, which encodes as EF BF BD and no longer matches, so the name is written as %E9
    // instead. Slashes are left as they are to keep the path's structure.
    if (text.toUtf8() == bytes) return QUrl::fromLocalFile(text);
    // Not UTF-8 (a POSIX name in another encoding): percent-encode the bytes as they are.
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

// For a file inside an archive the target is the archive itself, the only part of it a file
// manager can show.
std::string folder_target(const FoundRow& row) { return row.member ? row.member->archive : row.path; }

// Members are sorted out before the existence test, since they have no file of their own on disk.
// The error text is filled only on the way to Failed.
OpenOutcome open_result(const FoundRow& row, const DesktopHooks& hooks, QString* error) {
    if (row.archive_member()) return OpenOutcome::ArchiveMember;
    if (!exists(row.path)) return OpenOutcome::Missing;
    return hooks.open_path(row.path, error) ? OpenOutcome::Opened : OpenOutcome::Failed;
}

bool show_in_folder(const FoundRow& row, const DesktopHooks& hooks) {
    const std::string target = folder_target(row);
    if (!exists(target)) return false;
    return hooks.show_item(target);
}

// A double click acts on the topmost selected row. A member is answered with a notice here,
// whereas the Open action in run_row_action() extracts and opens it. A file that has disappeared
// is passed over without a message.
void dbl(QWidget* parent, QAbstractItemView* view, const ResultsModel& model, const DesktopHooks& hooks) {
    const int r = first_selected_row(view);
    if (r < 0 || r >= model.rowCount()) return;
    QString error;
    switch (open_result(model.row_at(r), hooks, &error)) {
        case OpenOutcome::ArchiveMember:
            QMessageBox::information(parent, QStringLiteral("Info"),
                                     QStringLiteral("Cannot open files inside archives."));
            break;
        case OpenOutcome::Failed: QMessageBox::critical(parent, QStringLiteral("Error"), error); break;
        case OpenOutcome::Opened:
        case OpenOutcome::Missing: break;
    }
}

// A click on empty space returns -1 and keeps the present selection.
int select_row_at(QAbstractItemView* view, const QPoint& pos) {
    const QModelIndex at = view->indexAt(pos);
    if (!at.isValid()) return -1;
    view->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The current index is moved separately with NoUpdate, so that keyboard movement starts from
    // this row without changing the selection just made.
    view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    return at.row();
}

std::vector<FoundRow> selected_rows(QAbstractItemView* view, const ResultsModel& model) {
    std::vector<FoundRow> out;
    if (!view->selectionModel()) return out;
    std::vector<int> rows;
    // A hit line stands for its file, once however many of its lines are selected.
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        if (i.row() < model.rowCount()) rows.push_back(model.view_row(model.place(i.row()).file));
    // Sorting puts equal rows side by side, which std::unique needs, and returns the files in the
    // order shown. If a file at row 4 has hit lines at 5 and 6, selecting 6, 2 and 5 gives 4, 2, 4
    // and in the end 2, 4.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) out.push_back(model.row_at(r));
    return out;
}

// Lines are joined without a newline at the end, so a single path can be pasted straight into a
// field.
QString clipboard_text(const std::vector<FoundRow>& rows, bool names) {
    QStringList lines;
    for (const FoundRow& row : rows) {
        const std::string_view text = names ? row_own_name(row) : std::string_view(row.path);
        lines << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return lines.join('\n');
}

// The copy actions use all the rows given; opening, showing and extracting use only the first. An
// empty list does nothing.
void run_row_action(RowAction action, const std::vector<FoundRow>& rows, const DesktopHooks& hooks,
                    const MessageFn& message, const FolderFn& ask_folder, QObject* owner) {
    if (rows.empty()) return;
    switch (action) {
        case RowAction::Open: {
            QString error;
            // Members are handled before open_result(), which would refuse them. This call returns
            // while the extraction is still running, and the copy is opened from the callback,
            // which keeps its own hooks and message function.
            if (rows.front().archive_member()) {
                const QString folder = member_folder_or_say(message);
                if (folder.isEmpty()) break;
                extract_member(rows.front(), folder, message, owner, [hooks, message](const std::string& copy) {
                    QString failure;
                    if (!hooks.open_path(copy, &failure)) message(QStringLiteral("Error"), failure, true);
                });
                break;
            }
            switch (open_result(rows.front(), hooks, &error)) {
                case OpenOutcome::ArchiveMember:
                    message(QStringLiteral("Info"), QStringLiteral("Cannot open files inside archives."), false);
                    break;
                case OpenOutcome::Failed: message(QStringLiteral("Error"), error, true); break;
                case OpenOutcome::Opened:
                case OpenOutcome::Missing: break;
            }
            break;
        }
        case RowAction::OpenFolder:
            if (!show_in_folder(rows.front(), hooks))
                message(QStringLiteral("Error"), QString::fromStdString(LM().get("err_show_folder")), true);
            break;
        case RowAction::CopyPath:
        case RowAction::CopyName:
            QGuiApplication::clipboard()->setText(clipboard_text(rows, action == RowAction::CopyName));
            break;
        case RowAction::Extract: {
            if (!rows.front().archive_member()) break;
            // Without a folder function the standard dialog asks. Either way an empty answer means
            // that the user cancelled.
            const QString folder = ask_folder
                ? ask_folder()
                : QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(LM().get("menu_extract")));
            if (folder.isEmpty()) break;
            extract_member(rows.front(), folder, message, owner, [message](const std::string& written) {
                message(
                    QStringLiteral("Info"),
                    QString::fromStdString(LM().get("msg_extracted")).replace("{0}", QString::fromStdString(written)),
                    false);
            });
            break;
        }
    }
}

// The editor gets a real file on disk: the row's own path, or a temporary copy when the row lies
// in an archive. Changes saved in such a copy do not reach the archive.
void open_in_editor(const FoundRow& row, std::uint64_t line, std::uint64_t column, const QString& command,
                    const DesktopHooks& hooks, const MessageFn& message, QObject* owner) {
    if (command.trimmed().isEmpty()) {
        message(QStringLiteral("Info"), QString::fromStdString(LM().get("err_no_editor")), false);
        return;
    }
    if (column == 0) line = column = 1;
    // The lambda owns copies of all it needs, because for a member it runs only after this
    // function has returned.
    auto start = [command = command.toStdString(), line, column, hooks, message](const std::string& file) {
        std::string why;
        const std::optional<std::vector<std::string>> argv = editor_argv(command, {file, line, column}, &why);
        // The reason from the command parser is the starting text; if the command was readable but
        // the launch fails, the hook can put its own reason in its place.
        QString error = QString::fromStdString(why);
        // The first element is the program and the rest are its arguments, so the list must not be
        // empty when it is present.
        if (argv && hooks.launch(argv->front(), {argv->begin() + 1, argv->end()}, &error)) return;
        message(QStringLiteral("Error"), QString::fromStdString(LM().get("err_editor")).replace("{0}", error), true);
    };
    if (!row.archive_member()) {
        start(row.path);
        return;
    }
    const QString folder = member_folder_or_say(message);
    if (folder.isEmpty()) return;
    extract_member(row, folder, message, owner, start);
}

// A hit line gives its own place. A file's row gives the place of its first stored hit, and a file
// without hits opens at the start.
std::pair<std::uint64_t, std::uint64_t> editor_place(const ResultsModel& model, int r) {
    if (const HitLine* line = model.hit_line(r)) return {line->line, line->column};
    const FileHits* hits = model.hits_of_file(model.place(r).file);
    if (hits && !hits->lines.empty()) return {hits->lines.front().line, hits->lines.front().column};
    return {1, 1};
}

// The row under the pointer is selected first, so the menu acts on the row the user sees marked.
// Nothing pops up over empty space.
void menu(QAbstractItemView* view, const ResultsModel& model, const QPoint& pos, const DesktopHooks& hooks,
          const MessageFn& message, const FolderFn& ask_folder, QObject* owner,
          const std::function<void(int row)>& editor) {
    const int r = select_row_at(view, pos);
    if (r < 0) return;
    // The row is copied: the list may change while the menu is open.
    const std::vector<FoundRow> rows{model.row_at(r)};
    QMenu popup(view);
    std::vector<std::pair<QAction*, RowAction>> actions;
    for (const auto& [key, action] : menu_entries(rows.front()))
        actions.emplace_back(popup.addAction(QString::fromStdString(LM().get(key))), action);
    // The editor entry appears only when the caller supplied a function for it; otherwise the
    // pointer stays null.
    QAction* in_editor = editor ? popup.addAction(QString::fromStdString(LM().get("menu_open_editor"))) : nullptr;
    // The position is in viewport coordinates and has to be mapped to the screen. The call returns
    // when the menu closes, with null if nothing was picked.
    QAction* chosen = popup.exec(view->viewport()->mapToGlobal(pos));
    // Both pointers can be null, when the menu is dismissed and there is no editor entry, so
    // chosen has to be tested before they are compared.
    if (chosen && chosen == in_editor) {
        editor(r);
        return;
    }
    for (const auto& [a, action] : actions)
        if (a == chosen) run_row_action(action, rows, hooks, message, ask_folder, owner);
}

// A field is quoted only if it contains a comma, a quote or a line break, and quotes inside it are
// doubled: a"b,c becomes "a""b,c".
QByteArray csv_field(const QByteArray& utf8) {
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\r') && !utf8.contains('\n')) return utf8;
    QByteArray out = utf8;
    out.replace("\"", "\"\"");
    return '"' + out + '"';
}

namespace {

// One file with counted hits is enough to give the whole table its hit columns.
bool counts_hits(const ResultsModel& model) {
    for (int f = 0; f < model.files(); ++f)
        if (model.hits_of_file(f)) return true;
    return false;
}

}  // namespace

QByteArray results_csv(const ResultsModel& model) {
    QByteArray out;
    const bool hits = counts_hits(model);
    auto row = [&out, hits](std::initializer_list<QByteArray> fields) {
        QByteArray line;
        int n = 0;
        for (const QByteArray& field : fields) {
            // Without counted hits each row ends after file, size and date. The cut is made here,
            // so the header and the data rows below always have the same number of columns.
            if (n == 3 && !hits) break;
            line += (n++ ? "," : "") + csv_field(field);
        }
        out += line + "\r\n";
    };
    row({QByteArray::fromStdString(LM().get("col_file")), QByteArray::fromStdString(LM().get("col_size")),
         QByteArray::fromStdString(LM().get("col_date")), QByteArray::fromStdString(LM().get("col_hits")), "Line",
         "Column", "Text"});
    // The loop runs over files and not view rows, because hit lines take up rows of their own.
    // view_row() finds the row whose texts belong to file f.
    for (int f = 0; f < model.files(); ++f) {
        const int r = model.view_row(f);
        const FileHits* h = model.hits_of_file(f);
        const QByteArray path = model.path_text(r).toUtf8();
        row({path,
             model.size_text(r).toUtf8(),
             model.date_text(r).toUtf8(),
             h ? QByteArray::number(static_cast<qulonglong>(h->hits)) : QByteArray(),
             {},
             {},
             {}});
        if (!h) continue;
        // Each hit line repeats the path and leaves size, date and hit count empty, so it can be
        // matched to its file after sorting and does not count the file twice in a sum.
        for (const HitLine& line : h->lines)
            row({path,
                 {},
                 {},
                 {},
                 QByteArray::number(static_cast<qulonglong>(line.line)),
                 QByteArray::number(static_cast<qulonglong>(line.column)),
                 QByteArray::fromStdString(line.text)});
    }
    return out;
}

QByteArray results_json(const ResultsModel& model) {
    QJsonArray files;
    for (int f = 0; f < model.files(); ++f) {
        const int r = model.view_row(f);
        const FoundRow found = model.row_at(r);
        QJsonObject file;
        file.insert("path", model.path_text(r));
        // A negative size stands for an unknown one and is written as null, which a reader can
        // tell apart from an empty file's 0.
        file.insert("size", found.size < 0 ? QJsonValue() : QJsonValue(static_cast<qint64>(found.size)));
        file.insert("date", model.date_text(r));
        // The three hit fields are left out entirely when hits were not counted, so a missing
        // field differs from a count of 0.
        if (const FileHits* h = model.hits_of_file(f)) {
            file.insert("hits", static_cast<qint64>(h->hits));
            file.insert("matching_lines", static_cast<qint64>(h->matching_lines));
            QJsonArray lines;
            for (const HitLine& line : h->lines)
                lines.append(QJsonObject{{"line", static_cast<qint64>(line.line)},
                                         {"column", static_cast<qint64>(line.column)},
                                         {"text", QString::fromStdString(line.text)}});
            file.insert("lines", lines);
        }
        files.append(file);
    }
    return QJsonDocument(files).toJson(QJsonDocument::Indented);
}

// The file is emptied as soon as it opens, so a failure later on does not bring back what it held
// before.
bool write_export(const ResultsModel& model, const QString& filename, ExportFormat format, QString* error) {
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray data = format == ExportFormat::Json ? results_json(model) : results_csv(model);
    // A short write counts as failure. The flush pushes out buffered data here, so that a full
    // disk is noticed while the error can still be reported.
    if (file.write(data) != data.size() || !file.flush()) {
        if (error) *error = file.errorString();
        return false;
    }
    file.close();
    return true;
}

bool write_csv(const ResultsModel& model, const QString& filename, QString* error) {
    return write_export(model, filename, ExportFormat::Csv, error);
}

namespace {

// The chooser's suffix follows the chosen format.
void connect_suffix(QFileDialog& chooser, const QString& json) {
    // The dialog is both sender and context, so the connection ends with it and the captured
    // reference stays valid.
    QObject::connect(&chooser, &QFileDialog::filterSelected, &chooser, [&chooser, json](const QString& filter) {
        chooser.setDefaultSuffix(filter == json ? QStringLiteral("json") : QStringLiteral("csv"));
    });
}

}  // namespace

// An empty result list ends without opening a dialog.
void export_csv(QWidget* parent, const ResultsModel& model) {
    if (model.rowCount() == 0) return;
    QFileDialog chooser(parent);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setDefaultSuffix(QStringLiteral("csv"));
    // This one string is offered as a filter and compared again for the suffix and the format, so
    // the three uses cannot drift apart.
    const QString json = QStringLiteral("JSON (*.json)");
    chooser.setNameFilters({QStringLiteral("CSV (*.csv)"), json});
    connect_suffix(chooser, json);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    // The chosen filter decides the format, not the name typed: list.csv saved under the JSON
    // filter contains JSON.
    const ExportFormat format = chooser.selectedNameFilter() == json ? ExportFormat::Json : ExportFormat::Csv;
    QString error;
    if (write_export(model, chooser.selectedFiles().first(), format, &error))
        QMessageBox::information(parent, QStringLiteral("Export"), QString::fromStdString(LM().get("msg_exported")));
    else QMessageBox::critical(parent, QStringLiteral("Error"), error);
}

}  // namespace qm
