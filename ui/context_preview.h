// The context preview: the lines of the selected file that hold a keyword, or in HEX mode the
// byte sequences found in its first 16384 bytes, shown in the preview pane with every keyword
// occurrence highlighted.
//
// find_context() is the worker's whole job: it reads the file with bounded memory (lines longer
// than kLineShowCap characters are cut, see below), stops at the line after the 100th hit, and
// stops early when `cancelled` says a newer preview has started. ContextPreview runs it on a
// detached thread per selection and hands the text back to the UI thread, where only the
// newest preview's result is shown; late results are dropped.
//
// Threads: find_context() runs on any thread and touches no QObject. ContextPreview and
// update_ctx_ui() belong to the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTextEdit;

namespace qm {

// The options the worker uses, taken on the UI thread when a preview starts.
struct PreviewSnapshot {
    QString keywords;             // the content box's text, trimmed
    bool hex = false;             // v_hex
    bool whole = false;           // v_whole
    bool case_sensitive = false;  // v_case
    QString encoding = "UTF-8";   // the encoding box's text
    bool regex = false;           // v_content_regex: the keywords are regular expressions
};

struct PreviewResult {
    QString text;
    QStringList terms;  // what the display step highlights (none for fixed messages)
    // Regular-expression hits in `text` as (start, length) in UTF-16 units; highlighted instead
    // of `terms`, which are then empty.
    std::vector<std::pair<qsizetype, qsizetype>> spans = {};
};

inline constexpr std::size_t kHexPreviewBytes = 16384;
inline constexpr int kMaxPreviewHits = 100;
// A hit line longer than this many characters is shown cut, followed by kLineCutMark; the
// part past the cut is still searched, in windows of this size, but never held whole.
inline constexpr int kLineShowCap = 8192;
inline const QString kLineCutMark = QStringLiteral(" \u2026 [line cut]");

// Builds the preview text for a file on disk (path in native bytes). `cancelled`, when given,
// is polled between blocks; once it answers true the result is meaningless and is dropped.
PreviewResult find_context(const std::string& native_path, const PreviewSnapshot& snap,
                           const std::function<bool()>& cancelled = {});

// Replaces the pane's text and, unless hex_now, highlights every occurrence of each term
// (literal, case-insensitive unless case_now) with the "highlight" format: yellow background,
// black text. The pane is read-only again afterwards.
void update_ctx_ui(QTextEdit* pane, const QString& text, const QStringList& terms, bool hex_now, bool case_now);

// Starts previews for selection changes and shows their results in the pane.
class ContextPreview : public QObject {
    Q_OBJECT
public:
    // `hex_now` and `case_now` read the window's options when a result is displayed.
    ContextPreview(QTextEdit* pane, std::function<bool()> hex_now, std::function<bool()> case_now,
                   QObject* parent = nullptr);
    ~ContextPreview() override;

    // on_select_file for one row: its native display path and whether it is an archive member.
    // Supersedes any preview still running.
    void on_select_file(const std::string& native_path, bool archive_member, const PreviewSnapshot& snap);
    // Empties the pane and drops any preview in flight (START does this).
    void clear();

signals:
    // A preview's result reached the pane (tests wait for it).
    void shown();

private:
    struct Shared;
    void deliver(std::uint64_t generation, const PreviewResult& result);

    QTextEdit* pane_;
    std::function<bool()> hex_now_, case_now_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace qm
