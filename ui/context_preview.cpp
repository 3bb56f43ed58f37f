#include "ui/context_preview.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <algorithm>

#include "engine/content/hex_keyword.h"
#include "engine/content/regex_term.h"
#include "i18n/lang_manager.h"
#include "platform/regular_file.h"
#include "ui/preview_decoder.h"

namespace qm {

namespace {

constexpr std::size_t kReadBlock = 65536;

QString error_text(int err) {
    return QStringLiteral("Error: ") + QString::fromLocal8Bit(std::strerror(err ? err : EIO));
}

// Tests one line, fed in pieces, against the terms without ever holding more than a window
// of it. A window that is not the line's last only accepts occurrences with a character of
// real context on both sides; the next window starts with enough of the previous one's tail
// to see every occurrence that was cut off.
class LineMatcher {
public:
    LineMatcher(const QStringList& terms, bool whole, bool case_sensitive, bool regex)
        : terms_(terms), case_(case_sensitive) {
        for (const QString& t : terms) max_len_ = std::max(max_len_, t.size());
        if (regex) {
            // The engine's own patterns, so that the preview shows the lines the search found.
            for (const QString& t : terms)
                if (auto p = RegexTerm::compile(t.toStdString(), {case_sensitive, whole}, nullptr))
                    patterns_.push_back(std::move(p));
            max_len_ = kLineShowCap;
        } else if (whole) {
            QRegularExpression::PatternOptions opts = QRegularExpression::UseUnicodePropertiesOption;
            if (!case_sensitive) opts |= QRegularExpression::CaseInsensitiveOption;
            for (const QString& t : terms)
                regexes_.emplace_back(QStringLiteral("\\b") + QRegularExpression::escape(t) + QStringLiteral("\\b"),
                                      opts);
        }
    }

    void begin_line() {
        window_.clear();
        first_window_ = true;
        hit_ = false;
    }

    void feed(QStringView piece) {
        if (hit_) return;
        window_.append(piece);
        if (window_.size() >= kLineShowCap + max_len_ + 2) {
            hit_ = test(false);
            first_window_ = false;
            window_ = window_.right(max_len_ + 2);
        }
    }

    bool end_line() {
        if (!hit_) hit_ = test(true);
        window_.clear();
        return hit_;
    }

private:
    bool acceptable(qsizetype start, qsizetype end, bool last) const {
        return (first_window_ || start >= 1) && (last || end < window_.size());
    }

    bool test(bool last) const {
        if (!patterns_.empty()) {
            const std::string text = window_.toStdString();
            return std::any_of(patterns_.begin(), patterns_.end(),
                               [&](const auto& p) { return p->search(text, 0, false, text.size()); });
        }
        for (qsizetype t = 0; t < terms_.size(); ++t) {
            if (!regexes_.empty()) {
                auto it = regexes_[static_cast<std::size_t>(t)].globalMatch(window_);
                while (it.hasNext()) {
                    auto m = it.next();
                    if (acceptable(m.capturedStart(), m.capturedEnd(), last)) return true;
                }
                continue;
            }
            const auto cs = case_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
            for (qsizetype at = window_.indexOf(terms_[t], 0, cs); at >= 0; at = window_.indexOf(terms_[t], at + 1, cs))
                if (acceptable(at, at + terms_[t].size(), last)) return true;
        }
        return false;
    }

    const QStringList& terms_;
    bool case_;
    qsizetype max_len_ = 0;
    std::vector<QRegularExpression> regexes_;
    std::vector<std::unique_ptr<RegexTerm>> patterns_;
    QString window_;
    bool first_window_ = true;
    bool hit_ = false;
};

// Splits decoded text into lines (LF, CR LF or a lone CR) and gathers the hit lines.
class LineScanner {
public:
    LineScanner(const QStringList& terms, const PreviewSnapshot& snap)
        : matcher_(terms, snap.whole, snap.case_sensitive, snap.regex) {}

    // False once reading can stop (the limit line has been added).
    bool feed(QStringView text) {
        qsizetype i = 0;
        const qsizetype n = text.size();
        while (i < n) {
            if (pending_cr_) {
                pending_cr_ = false;
                if (text[i] == u'\n') {
                    ++i;
                    continue;
                }
            }
            if (!line_open_) {
                if (hits_ >= kMaxPreviewHits) {
                    lines_.append(QStringLiteral("... (zobrazeno prvních 100 nálezů) ..."));
                    return false;
                }
                line_open_ = true;
                ++line_no_;
                shown_.clear();
                line_chars_ = 0;
                matcher_.begin_line();
            }
            qsizetype j = i;
            while (j < n && text[j] != u'\n' && text[j] != u'\r') ++j;
            append(text.sliced(i, j - i));
            if (j == n) break;
            pending_cr_ = text[j] == u'\r';
            end_line();
            i = j + 1;
        }
        return true;
    }

    void finish() {
        if (line_open_) end_line();
    }

    QStringList& lines() { return lines_; }

private:
    void append(QStringView piece) {
        line_chars_ += piece.size();
        if (shown_.size() < kLineShowCap) shown_.append(piece.left(kLineShowCap - shown_.size()));
        matcher_.feed(piece);
    }

    void end_line() {
        line_open_ = false;
        const bool cut = line_chars_ > kLineShowCap;
        QString text = shown_.trimmed();
        if (!text.isEmpty() && matcher_.end_line()) {
            lines_.append(QStringLiteral("Line %1: %2%3").arg(line_no_).arg(text, cut ? kLineCutMark : QString()));
            ++hits_;
        }
        shown_.clear();
    }

    LineMatcher matcher_;
    QStringList lines_;
    QString shown_;
    qint64 line_chars_ = 0;
    qint64 line_no_ = 0;
    int hits_ = 0;
    bool line_open_ = false;
    bool pending_cr_ = false;
};

PreviewResult hex_context(platform::InputFile& file, const QStringList& hex_terms,
                          const std::vector<std::string>& seqs) {
    std::string head(kHexPreviewBytes, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        long long r = file.read(head.data() + got, head.size() - got);
        if (r < 0) return {error_text(errno), hex_terms};
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    head.resize(got);
    QStringList lines;
    for (std::size_t i = 0; i < seqs.size(); ++i)
        if (head.find(seqs[i]) != std::string::npos)
            lines.append(QStringLiteral("HEX Match: ") + hex_terms[static_cast<qsizetype>(i)]);
    if (lines.isEmpty()) return {QString::fromStdString(LM().get("ctx_no_match")), hex_terms};
    return {lines.join(u'\n'), hex_terms};
}

// The shown text with its regular-expression hits as UTF-16 spans.
PreviewResult regex_result(const QString& text, const QStringList& terms, const PreviewSnapshot& snap) {
    std::vector<std::string> patterns;
    for (const QString& t : terms) patterns.push_back(t.toStdString());
    const std::string utf8 = text.toStdString();
    PreviewResult result{text, {}};
    for (auto [begin, end] : regex_hits_in_text(utf8, patterns, {snap.case_sensitive, snap.whole})) {
        const qsizetype start = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(begin)).size();
        const qsizetype length = QString::fromUtf8(utf8.data() + begin, static_cast<qsizetype>(end - begin)).size();
        result.spans.emplace_back(start, length);
    }
    return result;
}

}  // namespace

PreviewResult find_context(const std::string& native_path, const PreviewSnapshot& snap,
                           const std::function<bool()>& cancelled) {
    QStringList terms;
    std::vector<std::string> seqs;
    for (const QString& raw : snap.keywords.split(u',')) {
        if (snap.hex) {
            auto bytes = parse_hex_keyword(raw.trimmed().toStdString());
            if (!bytes || bytes->empty()) continue;
            seqs.push_back(*bytes);
            terms.append(QString::fromLatin1(QByteArray::fromStdString(*bytes).toHex().toUpper()));
        } else {
            QString piece = raw.trimmed();
            if (!piece.isEmpty()) terms.append(piece);
        }
    }
    if (terms.isEmpty()) return {QStringLiteral("No keywords."), {}};

    errno = 0;
    auto file = platform::InputFile::open(native_path);
    if (!file) return {error_text(errno), terms};
    if (snap.hex) return hex_context(*file, terms, seqs);

    PreviewDecoder decoder(snap.encoding);
    LineScanner scanner(terms, snap);
    std::vector<char> block(kReadBlock);
    QString text;
    for (;;) {
        if (cancelled && cancelled()) return {};
        long long r = file->read(block.data(), block.size());
        if (r < 0) return {error_text(errno), terms};
        text.clear();
        if (r == 0) {
            decoder.finish(text);
            if (scanner.feed(text)) scanner.finish();
            break;
        }
        decoder.decode(block.data(), static_cast<std::size_t>(r), text);
        if (!scanner.feed(text)) break;
    }
    QStringList& lines = scanner.lines();
    if (lines.isEmpty()) return {QString::fromStdString(LM().get("ctx_no_match")), terms};
    if (snap.regex) return regex_result(lines.join(u'\n'), terms, snap);
    return {lines.join(u'\n'), terms};
}

void update_ctx_ui(QTextEdit* pane, const QString& text, const QStringList& terms, bool hex_now, bool case_now) {
    pane->setReadOnly(false);
    pane->setPlainText(text);
    if (!hex_now && !terms.isEmpty()) {
        QTextDocument* doc = pane->document();
        QTextCharFormat highlight;
        highlight.setBackground(QColor("yellow"));
        highlight.setForeground(QColor("black"));
        highlight.setProperty(QTextFormat::UserProperty, QStringLiteral("highlight"));
        const auto flags = case_now ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
        for (const QString& term : terms) {
            if (term.isEmpty()) continue;
            QTextCursor at(doc);
            for (;;) {
                at = doc->find(term, at, flags);
                if (at.isNull()) break;
                at.mergeCharFormat(highlight);
            }
        }
    }
    pane->setReadOnly(true);
}

struct ContextPreview::Shared {
    std::atomic<std::uint64_t> generation{0};
    std::mutex mu;
    ContextPreview* owner = nullptr;  // null once the preview object is gone
};

ContextPreview::ContextPreview(QTextEdit* pane, std::function<bool()> hex_now, std::function<bool()> case_now,
                               QObject* parent)
    : QObject(parent),
      pane_(pane),
      hex_now_(std::move(hex_now)),
      case_now_(std::move(case_now)),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

ContextPreview::~ContextPreview() {
    std::lock_guard lock(shared_->mu);
    shared_->owner = nullptr;
    shared_->generation.fetch_add(1);
}

void ContextPreview::clear() {
    shared_->generation.fetch_add(1);
    pane_->clear();
}

void ContextPreview::on_select_file(const std::string& native_path, bool archive_member, const PreviewSnapshot& snap) {
    const std::uint64_t gen = shared_->generation.fetch_add(1) + 1;
    pane_->clear();
    if (archive_member) {
        pane_->setPlainText(QStringLiteral("Preview for archived files not supported yet."));
        pane_->setReadOnly(true);
        return;
    }
    if (snap.keywords.isEmpty()) {
        update_ctx_ui(pane_, QStringLiteral("No keyword."), {}, hex_now_(), case_now_());
        return;
    }
    pane_->setPlainText(QString::fromStdString(LM().get("ctx_loading")));
    pane_->repaint();
    pane_->setReadOnly(true);
    std::thread([shared = shared_, gen, path = native_path, snap] {
        auto superseded = [&] { return shared->generation.load() != gen; };
        PreviewResult result = find_context(path, snap, superseded);
        std::lock_guard lock(shared->mu);
        if (!shared->owner || superseded()) return;
        ContextPreview* owner = shared->owner;
        // Posted to the UI thread; dropped by Qt if the owner is destroyed before it runs.
        QMetaObject::invokeMethod(
            owner, [owner, gen, result] { owner->deliver(gen, result); }, Qt::QueuedConnection);
    }).detach();
}

void ContextPreview::deliver(std::uint64_t generation, const PreviewResult& result) {
    if (generation != shared_->generation.load()) return;  // a newer selection owns the pane
    update_ctx_ui(pane_, result.text, result.terms, hex_now_(), case_now_());
    if (!result.spans.empty()) {
        pane_->setReadOnly(false);
        QTextCharFormat highlight;
        highlight.setBackground(QColor("yellow"));
        highlight.setForeground(QColor("black"));
        highlight.setProperty(QTextFormat::UserProperty, QStringLiteral("highlight"));
        for (auto [start, length] : result.spans) {
            QTextCursor at(pane_->document());
            at.setPosition(static_cast<int>(start));
            at.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
            at.mergeCharFormat(highlight);
        }
        pane_->setReadOnly(true);
    }
    emit shown();
}

}  // namespace qm
