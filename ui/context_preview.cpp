/*
 * Searches one file or archive member for the request's content terms and shows the hits with
 * their surrounding lines in a text pane. find_context yields either a formatted listing with
 * highlight positions or a one-line message, and ContextPreview runs it on a detached thread. The
 * result comes back through a queued call to deliver, which fills the pane and keeps the spans
 * that next_hit, previous_hit and show_line walk. Worker and UI thread meet in Shared, where a
 * generation number tells the newest selection from older ones.
 */
#include "ui/context_preview.h"

#include <QMetaObject>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "engine/content/content_terms.h"
#include "engine/content/hit_list.h"
#include "engine/shown_content.h"
#include "ui/tr_key.h"

namespace qm {

namespace {

QString error_text(const std::string& why) {
    return QStringLiteral("Error: ") +
        (why.empty() ? QStringLiteral("not a regular file") : QString::fromStdString(why));
}

// UTF-16 length of UTF-8 bytes.
qsizetype utf16_length(const char* data, std::size_t n) {
    // Hits are byte offsets, but QTextCursor counts UTF-16 units: "é" is 2 bytes and 1 unit, an
    // emoji of 4 bytes is 2 units.
    return QString::fromUtf8(data, static_cast<qsizetype>(n)).size();
}

// The listing as the pane shows it: "<n>: " before a hit line, "<n>- " before a line of context
// (HEX mode: the row's offset in hex digits), "--" where lines were left out.
PreviewResult format_listing(const HitListing& listing, bool hex) {
    std::uint64_t widest = 0;
    for (const auto& group : listing.groups)
        for (const ShownLine& line : group) widest = std::max(widest, line.number);
    const int width = hex ? std::max<int>(8, static_cast<int>(QString::number(widest, 16).size()))
                          : static_cast<int>(QString::number(widest).size());
    PreviewResult out;
    QStringList lines;
    // Position in the joined text where the next line starts, in UTF-16 units. It must advance by
    // exactly what join() below produces, or the highlights shift.
    qsizetype at = 0;
    for (const auto& group : listing.groups) {
        if (!lines.isEmpty()) {
            lines << QStringLiteral("--");
            // Two dashes and the newline that join() puts after them.
            at += 3;
        }
        for (const ShownLine& line : group) {
            QString gutter = hex ? QString::number(line.number, 16).toUpper().rightJustified(width, u'0')
                                 : QString::number(line.number).rightJustified(width, u' ');
            gutter += line.hits.empty() ? QStringLiteral("- ") : QStringLiteral(": ");
            // Where the line's own text begins. With at = 0 and the gutter "12: ", base is 4, so
            // an ASCII hit on bytes 3 to 6 (end excluded) becomes the span (7, 3).
            const qsizetype base = at + gutter.size();
            for (const auto& [first, second] : line.hits) {
                out.spans.emplace_back(base + utf16_length(line.text.data(), first),
                                       utf16_length(line.text.data() + first, second - first));
                // One entry per span, so both lists keep the same length; show_line relies on
                // that.
                out.span_lines.push_back(line.number);
            }
            const QString body = QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size()));
            lines << gutter + body;
            at = base + body.size() + 1;
        }
    }
    if (listing.capped) {
        lines << tr_key("ctx_capped").replace(QStringLiteral("{0}"), QString::number(listing.hits));
        // The line above ends a long listing nobody scrolls to: said above the pane too.
        out.note = tr_key("ctx_capped_note").replace(QStringLiteral("{0}"), QString::number(listing.hits));
    }
    out.text = lines.join(u'\n');
    return out;
}

QTextCharFormat highlight_format() {
    QTextCharFormat highlight;
    highlight.setBackground(QColor("yellow"));
    highlight.setForeground(QColor("black"));
    highlight.setProperty(QTextFormat::UserProperty, QStringLiteral("highlight"));
    return highlight;
}

}  // namespace

PreviewResult find_context(const std::string& native_path, const MemberPath* member, const PreviewRequest& request,
                           const StopFlag* stop) {
    const ContentTerms content = content_terms(request.config);
    if (content.terms.empty()) return {tr_key("ctx_no_keywords")};
    const ContentMatcher matcher(content.terms, content.options);
    HitListOptions options;
    // Clamped before the cast, since a negative int would turn into a huge size_t: -3 gives 0, and
    // 9 gives 5.
    options.context_lines = static_cast<std::size_t>(std::clamp(request.context_lines, 0, kMaxContextLines));
    options.max_hits = kMaxPreviewHits;
    ShownContent shown = shown_content(native_path, member, request.config, stop);
    // Starts with the reason from opening the content; the listing calls below may replace it.
    std::string error = shown.error;
    HitListing listing;
    switch (shown.kind) {
        case ShownContent::Kind::kFailed: return {error_text(error)};
        case ShownContent::Kind::kFileBytes:
            listing = list_file_hits(native_path, matcher, options, stop, &error);
            break;
        case ShownContent::Kind::kStream:
            listing = list_hits(*shown.stream, matcher, options, stop);
            if (listing.failed) error = "unreadable or damaged archive data";
            break;
        case ShownContent::Kind::kText: {
            // A document shows the text its content test reads, which is UTF-8 whatever the
            // encoding chosen for files.
            ContentOptions text_options = content.options;
            text_options.encoding = Encoding::Utf8;
            const ContentMatcher text_matcher(content.terms, text_options);
            MemoryStream stream(shown.text);
            listing = list_hits(stream, text_matcher, options, stop);
            break;
        }
    }
    // Tested before the empty check, or a failed read without hits would be reported as no match.
    // Hits listed before the failure are not shown.
    if (listing.failed) return {error_text(error)};
    if (listing.groups.empty()) return {tr_key("ctx_no_match")};
    return format_listing(listing, listing.hex_rows);
}

void update_ctx_ui(QTextEdit* pane, const PreviewResult& result) {
    pane->setReadOnly(false);
    // A hit selected with F3 makes the highlight the pane's current format, which new text
    // would take on.
    pane->setCurrentCharFormat(QTextCharFormat());
    pane->setPlainText(result.text);
    const QTextCharFormat highlight = highlight_format();
    for (const auto& [start, length] : result.spans) {
        // A cursor of its own for each span leaves the pane's cursor and scroll position alone.
        // The span (7, 3) selects positions 7 to 10.
        QTextCursor at(pane->document());
        at.setPosition(static_cast<int>(start));
        at.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
        at.mergeCharFormat(highlight);
    }
    pane->setReadOnly(true);
}

// Held by shared_ptr from the preview and from each worker, so a worker can outlive the preview
// and still find it valid. mu guards owner and running; generation is atomic because deliver reads
// it without the lock.
struct ContextPreview::Shared {
    std::atomic<std::uint64_t> generation{0};
    std::mutex mu;
    ContextPreview* owner = nullptr;    // null once the preview object is gone
    std::shared_ptr<StopFlag> running;  // the newest worker's stop flag
};

ContextPreview::ContextPreview(QTextEdit* pane, QObject* parent)
    : QObject(parent), pane_(pane), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

ContextPreview::~ContextPreview() {
    // A worker posts its result while holding this lock, so the owner cannot vanish between the
    // worker's check and its post. The lock is not held during the search, so closing does not
    // wait for one.
    std::lock_guard lock(shared_->mu);
    shared_->owner = nullptr;
    shared_->generation.fetch_add(1);
    if (shared_->running) shared_->running->set();
}

void ContextPreview::clear() {
    {
        std::lock_guard lock(shared_->mu);
        // The new generation drops a result that is already finished or queued; the stop flag only
        // ends the work sooner.
        shared_->generation.fetch_add(1);
        if (shared_->running) shared_->running->set();
    }
    spans_.clear();
    span_lines_.clear();
    // Forgotten here, and on_select_file begins with clear(), so show_line for a new selection
    // must be called after on_select_file.
    wanted_line_ = 0;
    current_ = -1;
    note_.clear();
    pane_->clear();
    pane_->setCurrentCharFormat(QTextCharFormat());
}

void ContextPreview::on_select_file(const std::string& native_path, std::shared_ptr<const MemberPath> member,
                                    const PreviewRequest& request) {
    clear();
    if (request.box_empty) {
        update_ctx_ui(pane_, {tr_key("ctx_no_keyword")});
        return;
    }
    pane_->setPlainText(tr_key("ctx_loading"));
    // Paints the loading text now instead of when control returns to the event loop.
    pane_->repaint();
    pane_->setReadOnly(true);
    auto stop = std::make_shared<StopFlag>();
    std::uint64_t gen;
    {
        std::lock_guard lock(shared_->mu);
        // fetch_add returns the old value, hence the + 1: from 4, both the counter and gen become
        // 5. The older worker's flag was set by clear() above, so running can be overwritten.
        gen = shared_->generation.fetch_add(1) + 1;
        shared_->running = stop;
    }
    // Captures copies and no `this`: the preview may be destroyed while the search runs. The
    // shared_ptr keeps the member's place alive for the raw pointer given to find_context.
    std::thread([shared = shared_, gen, stop, path = native_path, member, request] {
        PreviewResult result = find_context(path, member.get(), request, stop.get());
        std::lock_guard lock(shared->mu);
        if (!shared->owner || shared->generation.load() != gen) return;
        ContextPreview* owner = shared->owner;
        // Posted to the UI thread; dropped by Qt if the owner is destroyed before it runs.
        QMetaObject::invokeMethod(
            owner, [owner, gen, result] { owner->deliver(gen, result); }, Qt::QueuedConnection);
    }).detach();
}

void ContextPreview::deliver(std::uint64_t generation, const PreviewResult& result) {
    // Checked again although the worker has checked: the selection can change while the call waits
    // in the event queue.
    if (generation != shared_->generation.load()) return;  // a newer selection owns the pane
    update_ctx_ui(pane_, result);
    spans_ = result.spans;
    span_lines_ = result.span_lines;
    current_ = -1;
    // Needs spans_ and span_lines_ from the new result, and comes after current_ is reset so that
    // the chosen hit stays current.
    if (wanted_line_) show_line(wanted_line_);
    // Set before the signal, so that a slot connected to shown() reads the new note.
    note_ = result.note;
    emit shown();
}

void ContextPreview::next_hit() {
    // With 3 hits the index goes from -1 to 0, 1, 2 and back to 0.
    if (!spans_.empty()) select_hit(current_ < 0 ? 0 : (current_ + 1) % static_cast<int>(spans_.size()));
}

void ContextPreview::previous_hit() {
    const int n = static_cast<int>(spans_.size());
    // Both -1 (none selected yet) and 0 go to the last hit.
    if (n > 0) select_hit(current_ <= 0 ? n - 1 : current_ - 1);
}

void ContextPreview::show_line(std::uint64_t line) {
    // Stored even when there is nothing to select yet; deliver applies it once the result arrives.
    wanted_line_ = line;
    if (spans_.empty() || span_lines_.size() != spans_.size()) return;
    // The lines are in document order: the first span on the line, else the last one before it.
    int best = 0;
    for (std::size_t k = 0; k < span_lines_.size(); ++k) {
        if (span_lines_[k] > line) break;
        if (k == 0 || span_lines_[k] != span_lines_[k - 1]) best = static_cast<int>(k);
    }
    select_hit(best);
}

// The index must lie within spans_; the callers return early when it is empty.
void ContextPreview::select_hit(int index) {
    current_ = index;
    const auto [start, length] = spans_[static_cast<std::size_t>(index)];
    QTextCursor at(pane_->document());
    at.setPosition(static_cast<int>(start));
    at.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
    pane_->setTextCursor(at);
    pane_->ensureCursorVisible();
}

}  // namespace qm
