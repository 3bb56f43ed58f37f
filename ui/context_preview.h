// The context preview: every content hit of the selected file or archive member (the first
// kMaxPreviewHits), each with the chosen number of lines around it and line numbers; in HEX mode
// rows of 16 bytes with their offsets. Hits come from the engine's own matching rules
// (list_hits over the request's ContentMatcher) and are highlighted exactly where they are;
// F3 and Shift+F3 move between them.
//
// find_context() is the worker's whole job: it streams the file (memory stays bounded, see
// engine/content/hit_list.h), reads members through the engine's member reader, reads the text
// of an Office, OpenDocument or PDF file when the request searches documents (held in memory,
// at most the engine's document text cap), and gives up once `stop` is set. ContextPreview runs it on a detached thread per selection with a
// generation number; a newer selection sets the older worker's stop flag, and a result whose
// generation is not the newest is dropped, so a stale preview never overwrites a newer one.
//
// Threads: find_context() runs on any thread and touches no QObject. ContextPreview belongs to
// the UI thread, which never waits for a worker.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive/member_path.h"
#include "engine/search_config.h"
#include "engine/stats.h"

class QTextEdit;

namespace qm {

inline constexpr int kMaxPreviewHits = 1000;
inline constexpr int kMaxContextLines = 5;
inline constexpr int kDefaultContextLines = 2;

// What a preview needs, taken on the UI thread when it starts: the request the form makes now
// (its content terms and options) and the context setting.
struct PreviewRequest {
    SearchConfig config;
    int context_lines = kDefaultContextLines;
    bool box_empty = false;  // the content box holds nothing but blanks
};

struct PreviewResult {
    QString text;
    // The hits in `text` as (start, length) in UTF-16 units, in document order.
    std::vector<std::pair<qsizetype, qsizetype>> spans = {};
    // The line number (HEX: the row's offset) each span stands on.
    std::vector<std::uint64_t> span_lines = {};
    // Said beside the pane's title: the listing stopped at the hit cap. Empty otherwise.
    QString note = {};
};

// Builds the preview for a file on disk (`native_path`, native bytes) or, with `member`, for
// the archive member there. With the request's search_documents, a file on disk that is a
// document shows its text, as the content test reads it. With `stop` set on the way the result
// is meaningless.
PreviewResult find_context(const std::string& native_path, const MemberPath* member, const PreviewRequest& request,
                           const StopFlag* stop = nullptr);

// Replaces the pane's text and highlights the spans with the "highlight" format (yellow
// background, black text). The pane is read-only afterwards.
void update_ctx_ui(QTextEdit* pane, const PreviewResult& result);

// Starts previews for selection changes, shows their results and moves between their hits.
class ContextPreview : public QObject {
    Q_OBJECT
public:
    explicit ContextPreview(QTextEdit* pane, QObject* parent = nullptr);
    ~ContextPreview() override;

    // on_select_file for one row: its native display path and, for an archive member, its place.
    // Supersedes any preview still running.
    void on_select_file(const std::string& native_path, std::shared_ptr<const MemberPath> member,
                        const PreviewRequest& request);
    // Empties the pane and drops any preview in flight (START does this).
    void clear();
    // F3 / Shift+F3: selects the next (previous) hit of the shown preview and scrolls to it,
    // going round at the ends. Nothing when no hit is shown.
    void next_hit();
    void previous_hit();
    // Selects the first hit shown on `line` (HEX: in the row holding that offset) or, when the
    // preview holds none there, the nearest before it; a preview still on its way does so when
    // it arrives. on_select_file and clear forget it.
    void show_line(std::uint64_t line);
    // The hit selected last, -1 when none.
    int current_hit() const { return current_; }
    // The shown preview's note (PreviewResult::note), empty when none or while loading.
    const QString& note() const { return note_; }

signals:
    // A preview's result reached the pane (tests wait for it).
    void shown();

private:
    struct Shared;
    void deliver(std::uint64_t generation, const PreviewResult& result);
    void select_hit(int index);

    QTextEdit* pane_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::pair<qsizetype, qsizetype>> spans_;
    std::vector<std::uint64_t> span_lines_;
    std::uint64_t wanted_line_ = 0;  // 0: none
    int current_ = -1;
    QString note_;
};

}  // namespace qm
