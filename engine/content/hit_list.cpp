#include "engine/content/hit_list.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>

#include "engine/content/text_codecs.h"
#include "platform/file_copy.h"
#include "platform/regular_file.h"

namespace qm {

namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

constexpr std::string_view kEllipsis = "\u2026";
// How much of a long line is shown on either side of a hit, and at most in one stretch.
constexpr std::size_t kAroundHit = 120;
constexpr std::size_t kMaxStretch = 4 * kShowLineBytes;

// Every term's occurrences, left to right; occurrences that overlap are shown as one.
Spans all_spans(const ContentMatcher& matcher, std::string_view text) {
    Spans spans;
    for (std::size_t i = 0; i < matcher.term_count(); ++i) {
        Spans found = matcher.term_spans(i, text);
        spans.insert(spans.end(), found.begin(), found.end());
    }
    // Sorting brings the terms' hits into one order, so each needs comparing only with the last
    // merged one. [2,5) and [4,7) become [2,7), while [2,5) and [5,7) only touch and stay two
    // hits.
    std::sort(spans.begin(), spans.end());
    Spans merged;
    for (const auto& s : spans) {
        if (!merged.empty() && s.first < merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else merged.push_back(s);
    }
    return merged;
}

// The start of the UTF-8 character holding byte `i`.
std::size_t char_start(std::string_view text, std::size_t i) {
    while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    // An index past the end comes back as the text's size, so callers can use the result as an end
    // offset.
    return std::min(i, text.size());
}

// A line as shown: whole when short, else the stretches around its hits (or its start).
ShownLine shown_line(std::uint64_t number, std::string_view line, const Spans& hits) {
    ShownLine out{number, {}, {}, false};
    if (line.size() <= kShowLineBytes) {
        out.text = line;
        out.hits = hits;
        return out;
    }
    out.cut = true;
    if (hits.empty()) {
        out.text = line.substr(0, char_start(line, kShowLineBytes));
        out.text += ' ';
        out.text += kEllipsis;
        return out;
    }
    std::size_t shown_to = 0;
    for (std::size_t i = 0; i < hits.size();) {
        // Hits whose surroundings meet share a stretch. A hit at 500 to 510 gives a stretch from
        // 380 to 630; a next hit starting at 750 or before joins and extends it, one at 751 opens
        // another.
        const std::size_t from = char_start(line, hits[i].first > kAroundHit ? hits[i].first - kAroundHit : 0);
        std::size_t to = hits[i].second + kAroundHit;
        std::size_t j = i + 1;
        while (j < hits.size() && hits[j].first <= to + kAroundHit) to = hits[j++].second + kAroundHit;
        // Many close hits could stretch this without limit, so it is capped; hits starting past
        // the cap get no range in the loop below.
        to = char_start(line, std::min({to, line.size(), from + kMaxStretch}));
        // An ellipsis marks skipped bytes, including those before the first stretch when it does
        // not begin at the line's start.
        if (from > shown_to || (from > 0 && out.text.empty())) {
            if (!out.text.empty()) out.text += ' ';
            out.text += kEllipsis;
            out.text += ' ';
        }
        const std::size_t start = std::max(from, shown_to);
        // Hit ranges are offsets into the shown text, not the line. With a leading ellipsis (3
        // bytes) and a blank, base is 4, so a hit at 500 to 510 in a stretch from 380 becomes 124
        // to 134.
        const std::size_t base = out.text.size();
        out.text.append(line.substr(start, to > start ? to - start : 0));
        for (; i < j; ++i)
            if (hits[i].first >= start && hits[i].first < to)
                out.hits.emplace_back(base + hits[i].first - start, base + std::min(hits[i].second, to) - start);
        shown_to = std::max(shown_to, to);
    }
    if (shown_to < line.size()) {
        out.text += ' ';
        out.text += kEllipsis;
    }
    return out;
}

// Cuts decoded text into lines (LF, CR LF or a lone CR) and keeps the hit lines and their context.
class TextLister {
public:
    TextLister(const ContentMatcher& matcher, const HitListOptions& options, HitListing& out)
        : matcher_(matcher), options_(options), out_(out) {}

    // Takes the next decoded text; false once the listing is complete.
    bool feed(std::string_view text) {
        for (std::size_t i = 0; i < text.size();) {
            // The flag outlives the call, so a CR ending one decoded block and an LF starting the
            // next still count as one line end.
            if (pending_cr_) {
                pending_cr_ = false;
                if (text[i] == '\n') {
                    ++i;
                    continue;
                }
            }
            std::size_t j = text.find_first_of("\r\n", i);
            if (j == std::string_view::npos) j = text.size();
            if (!append(text.substr(i, j - i))) return false;
            // Without a line end the text stays in line_, and the next call continues it.
            if (j == text.size()) break;
            pending_cr_ = text[j] == '\r';
            if (!end_line(false)) return false;
            i = j + 1;
        }
        return true;
    }

    // Shows a last line that has no line end; after a final line end open_ is false and no empty
    // line is added.
    void finish() {
        if (open_) end_line(false);
    }

private:
    bool append(std::string_view piece) {
        open_ = true;
        // At least 4 bytes, so that the longest UTF-8 character fits in a piece.
        const std::size_t most = std::max<std::size_t>(4, options_.max_line_bytes);
        while (line_.size() + piece.size() > most) {
            std::size_t take = most - line_.size();
            // Cut at a character's start; a whole read of continuation bytes cannot occur in
            // decoded text, so some of the piece is always taken.
            while (take > 0 && (static_cast<unsigned char>(piece[take]) & 0xC0) == 0x80) --take;
            // Taking nothing is fine while line_ holds text, since end_line empties it: with a
            // limit of 4, "aaa" is ended before a two-byte character. With line_ empty it would
            // loop for ever, so bytes are taken regardless.
            if (take == 0 && line_.empty()) take = std::min(piece.size(), most);
            line_.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (!end_line(true)) return false;
            // end_line has just cleared the flag, but the rest of the piece still belongs to this
            // line.
            open_ = true;
        }
        line_.append(piece);
        return true;
    }

    // Ends the line (or, with `piece`, a piece of a longer line that goes on under its number).
    bool end_line(bool piece) {
        Spans hits = all_spans(matcher_, line_);
        bool more = true;
        // The cap is flagged only when a hit beyond max_hits turns up, so a text with exactly
        // max_hits hits is not marked as capped. The surplus hits are cleared, and the line can
        // then appear only as context after an earlier hit.
        if (!hits.empty() && out_.hits >= options_.max_hits) {
            out_.capped = true;
            hits.clear();
        }
        if (!hits.empty()) {
            const std::size_t room = options_.max_hits - out_.hits;
            if (hits.size() > room) {
                hits.resize(room);
                out_.capped = true;
            }
            out_.hits += hits.size();
            const std::uint64_t first = before_.empty() ? number_ : before_.front().number;
            if (out_.groups.empty() || first > last_shown_ + 1) out_.groups.emplace_back();
            for (ShownLine& l : before_) out_.groups.back().push_back(std::move(l));
            before_.clear();
            show(hits);
            after_ = options_.context_lines;
        } else if (after_ > 0) {
            // A group exists here, because after_ is set only once a hit has been shown.
            show({});
            --after_;
        } else if (out_.capped) {
            more = false;
        } else if (options_.context_lines > 0) {
            // Kept in case a hit follows; the oldest line drops out once there are more than
            // context_lines.
            before_.push_back(shown_line(number_, line_, {}));
            if (before_.size() > options_.context_lines) before_.pop_front();
        }
        // After the cap, only the context still owed to the last hit keeps the listing going.
        if (out_.capped && after_ == 0) more = false;
        line_.clear();
        open_ = false;
        // Pieces of one long line share its number.
        if (!piece) ++number_;
        return more;
    }

    void show(const Spans& hits) {
        out_.groups.back().push_back(shown_line(number_, line_, hits));
        last_shown_ = number_;
    }

    const ContentMatcher& matcher_;
    const HitListOptions& options_;
    HitListing& out_;
    std::string line_;
    bool open_ = false;
    bool pending_cr_ = false;
    std::uint64_t number_ = 1;
    // Number of the last line put in a group, by which end_line tells a gap from a continuation.
    std::uint64_t last_shown_ = 0;
    std::deque<ShownLine> before_;
    std::size_t after_ = 0;
};

// Finds hex hits in raw bytes and shows the rows of 16 bytes around them. The bytes kept are
// the carry-over that a hit straddling two reads needs, the context rows before a hit still to
// come, and the rows that wait for their bytes.
class HexLister {
public:
    HexLister(const ContentMatcher& matcher, const HitListOptions& options, HitListing& out)
        : matcher_(matcher), options_(options), out_(out) {}

    // The order matters: search adds the rows wanted, emit shows those whose bytes are here, and
    // only then may trim drop bytes. After the cap, feeding goes on until the rows still wanted
    // are out.
    bool feed(std::string_view block) {
        buf_.append(block);
        search();
        emit(false);
        if (done_ && wanted_.empty()) return false;
        trim();
        return true;
    }

    void finish() { emit(true); }

private:
    void search() {
        const std::uint64_t n = options_.context_lines;
        for (const auto& [first, second] : all_spans(matcher_, buf_)) {
            if (second <= searched_ || done_) continue;  // wholly in bytes searched before
            if (out_.hits >= options_.max_hits) {
                out_.capped = true;
                done_ = true;
                break;
            }
            ++out_.hits;
            const std::uint64_t a = base_ + first, b = base_ + second;
            hits_.emplace_back(a, b);
            // The end is exclusive, so the last row comes from b - 1: a hit on bytes 30 to 32 lies
            // wholly in row 1, though 32 / 16 is 2. With one context row, rows 0 to 2 are wanted.
            const std::uint64_t row_a = a / kHexRowBytes, row_b = (b - 1) / kHexRowBytes;
            const std::uint64_t from = row_a > n ? row_a - n : 0, to = row_b + n;
            // Ranges that overlap or adjoin are joined: 0 to 2 followed by 3 to 5 becomes 0 to 5.
            if (!wanted_.empty() && from <= wanted_.back().second + 1)
                wanted_.back().second = std::max(wanted_.back().second, to);
            else wanted_.emplace_back(from, to);
        }
        searched_ = buf_.size();
    }

    void emit(bool at_end) {
        const std::uint64_t end = base_ + buf_.size();
        while (!wanted_.empty()) {
            // Rows below next_row_ are already out, so a range reaching back over them does not
            // repeat them.
            const std::uint64_t row = std::max(wanted_.front().first, next_row_);
            if (row > wanted_.front().second) {
                wanted_.pop_front();
                continue;
            }
            const std::uint64_t at = row * kHexRowBytes;
            // Context after a hit is requested without knowing the stream's length, so the wanted
            // rows may lie past its end.
            if (at >= end && at_end) {
                wanted_.clear();
                break;
            }
            // An incomplete row waits for the next block; only at the end of the stream is it
            // shown short.
            if (at + kHexRowBytes > end && !at_end) break;
            show_row(row, std::string_view(buf_).substr(at - base_, std::min<std::uint64_t>(kHexRowBytes, end - at)));
            // A hit that runs on into the next row stays queued, to be marked there too.
            next_row_ = row + 1;
            while (!hits_.empty() && hits_.front().second <= next_row_ * kHexRowBytes) hits_.pop_front();
        }
    }

    void show_row(std::uint64_t row, std::string_view bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        ShownLine line{row * kHexRowBytes, {}, {}, false};
        // Each byte takes three columns, two digits and a blank, so the character column starts at
        // 16 * 3 + 1 = 49. Filling with blanks first keeps it there for a short last row.
        const std::size_t ascii_at = kHexRowBytes * 3 + 1;
        line.text.assign(ascii_at, ' ');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            line.text[i * 3] = kDigits[c >> 4];
            line.text[i * 3 + 1] = kDigits[c & 15];
        }
        for (char ch : bytes) line.text += ch >= 0x20 && ch < 0x7F ? ch : '.';
        Spans ascii;
        for (const auto& [a, b] : hits_) {
            // Clips the hit to this row. Bytes 2 to 5 of the row mark columns 6 to 14 of the
            // digits, without the blank after the last pair, and 51 to 54 of the characters.
            const std::uint64_t from = std::max(a, line.number), to = std::min(b, line.number + bytes.size());
            if (from >= to) continue;
            const std::size_t i = from - line.number, j = to - line.number;
            line.hits.emplace_back(i * 3, j * 3 - 1);
            ascii.emplace_back(ascii_at + i, ascii_at + j);
        }
        // Appended after the digit ranges, so the line's hits stay in left-to-right order.
        line.hits.insert(line.hits.end(), ascii.begin(), ascii.end());
        if (out_.groups.empty() || row != last_row_ + 1) out_.groups.emplace_back();
        out_.groups.back().push_back(std::move(line));
        last_row_ = row;
    }

    void trim() {
        // Keep the carry-over and the context rows before it, and every row still owed.
        const std::uint64_t end = base_ + buf_.size();
        // With a carry-over of 100, one context row and 1000 bytes read, this is 900, in row 56;
        // going back one row keeps the bytes from 880 on.
        const std::uint64_t carry_from = end > matcher_.carry_over() ? end - matcher_.carry_over() : 0;
        std::uint64_t row = carry_from / kHexRowBytes;
        row = row > options_.context_lines ? row - options_.context_lines : 0;
        // emit takes rows at their offset from base_, so a row still owed must not be cut away.
        if (!wanted_.empty()) row = std::min(row, std::max(wanted_.front().first, next_row_));
        const std::uint64_t keep_from = std::max(base_, row * kHexRowBytes);
        buf_.erase(0, keep_from - base_);
        // Both subtractions need the old base_, which is why it moves last.
        searched_ -= keep_from - base_;
        base_ = keep_from;
    }

    const ContentMatcher& matcher_;
    const HitListOptions& options_;
    HitListing& out_;
    std::string buf_;
    std::uint64_t base_ = 0;                                      // offset of buf_[0] in the stream
    std::size_t searched_ = 0;                                    // bytes of buf_ already searched
    std::deque<std::pair<std::uint64_t, std::uint64_t>> wanted_;  // row ranges to show
    std::deque<std::pair<std::uint64_t, std::uint64_t>> hits_;    // hits on rows not yet shown
    std::uint64_t next_row_ = 0;
    std::uint64_t last_row_ = 0;
    bool done_ = false;
};

// Characters of well-formed UTF-8 `text`.
std::uint64_t char_count(std::string_view text) {
    std::uint64_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Bytes no text holds: a NUL in the first read of a file not in UTF-16 (where NULs are half the
// characters). Such a file's hits are shown as hex rows, as decoding it would give garbage.
bool looks_binary(std::string_view first_read, const ContentOptions& content) {
    if (first_read.find('\0') == std::string_view::npos) return false;
    const Encoding read_as =
        content.encoding == Encoding::Auto ? detect_encoding(first_read, content.auto_code_page) : content.encoding;
    return read_as != Encoding::Utf16 && read_as != Encoding::Utf16Be;
}

}  // namespace

class HitCounter::Text {
public:
    Text(const ContentMatcher& matcher, std::size_t max_lines, std::size_t max_line_bytes)
        : matcher_(matcher),
          max_lines_(max_lines),
          most_(std::max<std::size_t>(4, max_line_bytes)),
          decoder_(matcher.options().encoding, matcher.options().auto_code_page) {
        std::vector<std::size_t> none;
        for (std::size_t t = 0; t < matcher.term_count() && placed_; ++t)
            placed_ = matcher.term_candidates(t, {}, none);
    }

    void feed(std::string_view read, bool may_hit) {
        // Text that is its own is searched as it is; other bytes (binary data most often) are
        // decoded only where a hit may be.
        if (!may_hit && !line_may_hit_ && cut_raw(read, false)) return;
        if (decoder_.takes_as_is(read)) return take(read, may_hit);
        if (may_hit && cut_raw(read, true)) return;
        decoded_.clear();
        decoder_.decode(read, decoded_);
        take(decoded_, may_hit);
    }

    FileHits finish() {
        decoded_.clear();
        decoder_.finish(decoded_);
        take(decoded_, line_may_hit_);
        if (!line_.empty()) line(line_, false, line_may_hit_);
        return std::move(out_);
    }

private:
    // A read cut into lines in its raw bytes, where the encoding keeps line breaks as they are:
    // only the lines that hold a place a hit needs (none without `may_hit`) are decoded and
    // searched, and the line it leaves open. False where it must be decoded whole: a read
    // that may hit must be UTF-8 (the places are found in its bytes) and begin at a character.
    bool cut_raw(std::string_view read, bool may_hit) {
        if (may_hit ? !(placed_ && decoder_.cuts_utf8()) : !decoder_.can_cut()) return false;
        const std::size_t lf = read.rfind('\n'), cr = read.rfind('\r');
        const std::size_t last = lf == std::string_view::npos ? cr
            : cr == std::string_view::npos                    ? lf
                                                              : std::max(lf, cr);
        if (last == std::string_view::npos) return false;
        if (may_hit) {
            points_.clear();
            for (std::size_t t = 0; t < matcher_.term_count(); ++t) matcher_.term_candidates(t, read, points_);
            std::sort(points_.begin(), points_.end());
            next_point_ = 0;
        }
        std::size_t i = pending_cr_ && read.front() == '\n' ? 1 : 0;
        for (const void* p; i <= last;) {
            // The next break: a line feed, or a carriage return with or without one after it.
            const std::size_t n = last + 1 - i;
            p = std::memchr(read.data() + i, '\n', n);
            const std::size_t at_lf =
                p ? static_cast<std::size_t>(static_cast<const char*>(p) - read.data()) : last + 1;
            p = std::memchr(read.data() + i, '\r', at_lf - i);
            const std::size_t at = p ? static_cast<std::size_t>(static_cast<const char*>(p) - read.data()) : at_lf;
            const bool open = !line_.empty();  // the line begun before ends here
            if (open ? line_may_hit_ || may_hit : may_hit && point_in(i, at)) {
                decode_text(read.substr(i, at - i), Encoding::Utf8, Undecodable::Replace, decoded_);
                line_text_.assign(line_);
                line_text_ += decoded_;
                // Searched whole, in pieces where it is long.
                prefilter_ = false;
                cut(line_text_, 0, line_text_.size(), true, false);
            } else {
                ++number_;
                piece_chars_ = 0;
            }
            line_.clear();
            line_may_hit_ = false;
            i = at + 1;
            if (read[at] == '\r' && i < read.size() && read[i] == '\n') ++i;
        }
        pending_cr_ = read[last] == '\r' && last + 1 == read.size();
        decoded_.clear();
        decoder_.decode_after(read, last + 1, decoded_);
        take(decoded_, may_hit);
        return true;
    }

    // The decoded text of one read: the line begun before it goes on, the lines it ends are
    // searched (where a hit may be) and counted, and the line it leaves open waits.
    void take(std::string_view added, bool may_hit) {
        if (added.empty()) return;
        if (pending_cr_) {
            pending_cr_ = false;
            if (added.front() == '\n') added.remove_prefix(1);
        }
        std::string_view text = added;
        if (!line_.empty()) {
            joined_.assign(line_);
            joined_.append(added);
            text = joined_;
        }
        // Only the lines that hold a place a hit needs are searched. An expression has no such
        // places (its match in a line need not be one in the whole text either): every line is.
        points_.clear();
        next_point_ = 0;
        prefilter_ = true;
        if (may_hit || line_may_hit_) {
            for (std::size_t t = 0; t < matcher_.term_count() && prefilter_; ++t)
                prefilter_ = matcher_.term_candidates(t, text, points_);
            std::sort(points_.begin(), points_.end());
        }
        bool first = true;
        std::size_t i = 0;
        // The next line feed and carriage return, each looked for once (find_first_of would test
        // every byte against the set).
        std::size_t lf = text.find('\n'), cr = text.find('\r');
        for (;;) {
            std::size_t j = std::min(lf, cr);
            if (j == std::string_view::npos) break;
            cut(text, i, j, may_hit || (first && line_may_hit_), false);
            if (text[j] == '\r') {
                if (j + 1 == text.size()) pending_cr_ = true;
                else if (text[j + 1] == '\n') ++j;
            }
            i = j + 1;
            first = false;
            if (lf != std::string_view::npos && lf < i) lf = text.find('\n', i);
            if (cr != std::string_view::npos && cr < i) cr = text.find('\r', i);
        }
        const bool open_may_hit = may_hit || (first && line_may_hit_);
        // What is left is the open line; a part of it too long to wait is searched as a piece.
        i = cut(text, i, text.size(), open_may_hit, true);
        line_.assign(text.substr(i));
        line_may_hit_ = open_may_hit && !line_.empty();
    }

    // Takes the line text[from, to) (with `open`, what of it is longer than a line may wait) in
    // pieces of at most most_ bytes; returns where the part left waiting begins.
    std::size_t cut(std::string_view text, std::size_t from, std::size_t to, bool search, bool open) {
        while (to - from > most_ || (!open && from <= to)) {
            std::size_t take = to - from;
            bool piece = false;
            if (take > most_) {
                take = most_;
                while (take > 0 && (static_cast<unsigned char>(text[from + take]) & 0xC0) == 0x80) --take;
                if (take == 0) take = most_;
                piece = true;
            }
            line(text.substr(from, take), piece, search && holds_point(from, from + take));
            from += take;
            if (!piece) return from;
        }
        return from;
    }

    // Whether text[from, to) may hold a hit; always so without the prefilter.
    bool holds_point(std::size_t from, std::size_t to) { return !prefilter_ || point_in(from, to); }
    bool point_in(std::size_t from, std::size_t to) {
        while (next_point_ < points_.size() && points_[next_point_] < from) ++next_point_;
        return next_point_ < points_.size() && points_[next_point_] < to;
    }

    // One line, or one piece of a long line that goes on under the same number.
    void line(std::string_view text, bool piece, bool search) {
        if (search) {
            const Spans hits = all_spans(matcher_, text);
            if (!hits.empty()) {
                out_.hits += hits.size();
                if (last_matching_ != number_) {
                    ++out_.matching_lines;
                    last_matching_ = number_;
                }
                if (out_.lines.size() < max_lines_) {
                    ShownLine shown = shown_line(number_, text, hits);
                    HitLine hit{number_,
                                piece_chars_ + char_count(text.substr(0, hits.front().first)) + 1,
                                std::move(shown.text),
                                {}};
                    for (const auto& [a, b] : shown.hits)
                        hit.spans.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
                    out_.lines.push_back(std::move(hit));
                }
            }
        }
        if (piece) {
            piece_chars_ += char_count(text);
        } else {
            ++number_;
            piece_chars_ = 0;
        }
    }

    const ContentMatcher& matcher_;
    const std::size_t max_lines_;
    const std::size_t most_;
    StreamDecoder decoder_;
    bool prefilter_ = true;
    FileHits out_;
    bool placed_ = true;  // every term has places a hit needs (no expression)
    std::string decoded_, joined_, line_, line_text_;
    bool line_may_hit_ = false;
    bool pending_cr_ = false;
    std::vector<std::size_t> points_;
    std::size_t next_point_ = 0;
    std::uint64_t number_ = 1;
    std::uint64_t last_matching_ = 0;
    std::uint64_t piece_chars_ = 0;
};

// Hex hits in the raw bytes, each listed on its own by its offset. The bytes kept between reads
// are the matcher's carry-over, which a hit straddling two reads needs.
class HitCounter::Hex {
public:
    Hex(const ContentMatcher& matcher, std::size_t max_lines) : matcher_(matcher), max_lines_(max_lines) {}

    void feed(std::string_view read, bool may_hit) {
        buf_.append(read);
        // Searched on from the end of the last hit, as a search of the whole stream goes on.
        if (may_hit) {
            const std::size_t from = counted_to_ > base_ ? static_cast<std::size_t>(counted_to_ - base_) : 0;
            for (const auto& [a, b] : all_spans(matcher_, std::string_view(buf_).substr(from))) add(from + a, from + b);
        }
        const std::size_t keep = std::min(buf_.size(), matcher_.carry_over());
        base_ += buf_.size() - keep;
        buf_.erase(0, buf_.size() - keep);
    }

    FileHits finish() { return std::move(out_); }

private:
    void add(std::size_t a, std::size_t b) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        ++out_.hits;
        ++out_.matching_lines;
        counted_to_ = base_ + b;
        if (out_.lines.size() >= max_lines_) return;
        HitLine hit{base_ + a, 0, {}, {}};
        for (std::size_t i = a; i < b; ++i) {
            const auto c = static_cast<unsigned char>(buf_[i]);
            if (i > a) hit.text += ' ';
            hit.text += kDigits[c >> 4];
            hit.text += kDigits[c & 15];
        }
        hit.spans.emplace_back(0, static_cast<std::uint32_t>(hit.text.size()));
        out_.lines.push_back(std::move(hit));
    }

    const ContentMatcher& matcher_;
    const std::size_t max_lines_;
    FileHits out_;
    std::string buf_;
    std::uint64_t base_ = 0;        // offset of buf_[0] in the stream
    std::uint64_t counted_to_ = 0;  // end of the last hit counted
};

HitCounter::HitCounter(const ContentMatcher& matcher, std::size_t max_lines, std::size_t max_line_bytes) {
    if (matcher.options().hex) hex_ = std::make_unique<Hex>(matcher, max_lines);
    else text_ = std::make_unique<Text>(matcher, max_lines, max_line_bytes);
}

HitCounter::~HitCounter() = default;

void HitCounter::feed(std::string_view read, bool may_hit) {
    if (hex_) hex_->feed(read, may_hit);
    else text_->feed(read, may_hit);
}

FileHits HitCounter::finish() { return hex_ ? hex_->finish() : text_->finish(); }

HitListing list_hits(ByteStream& stream, const ContentMatcher& matcher, const HitListOptions& options,
                     const StopFlag* stop) {
    HitListing out;
    const ContentOptions& content = matcher.options();
    TextLister text(matcher, options, out);
    HexLister hex(matcher, options, out);
    StreamDecoder decoder(content.encoding, content.auto_code_page);
    std::string block(std::max<std::size_t>(1, options.read_size), '\0');
    std::string decoded;
    std::optional<bool> as_hex;  // settled on the first read
    for (;;) {
        if (stop && stop->is_set()) {
            out.failed = true;
            return out;
        }
        // One whole read, so that Auto settles on the same first read as the content test.
        std::size_t got = 0;
        bool at_end = false;
        while (got < block.size()) {
            const long long r = stream.read(block.data() + got, block.size() - got);
            if (r < 0) {
                out.failed = true;
                return out;
            }
            if (r == 0) {
                at_end = true;
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        const std::string_view bytes(block.data(), got);
        if (!as_hex) out.hex_rows = *(as_hex = content.hex || (options.binary_as_hex && looks_binary(bytes, content)));
        bool more;
        if (*as_hex) {
            more = hex.feed(bytes);
        } else {
            decoded.clear();
            decoder.decode(bytes, decoded);
            if (at_end) decoder.finish(decoded);
            more = text.feed(decoded);
        }
        if (!more) break;
        if (at_end) {
            if (*as_hex) hex.finish();
            else text.finish();
            break;
        }
    }
    return out;
}

HitListing list_file_hits(const std::string& path, const ContentMatcher& matcher, const HitListOptions& options,
                          const StopFlag* stop, std::string* error) {
    // Lets list_hits read an open file as a ByteStream; it only refers to the file, which must
    // outlive it.
    struct FileBytes final : ByteStream {
        platform::InputFile& file;
        explicit FileBytes(platform::InputFile& f) : file(f) {}
        long long read(char* buf, std::size_t n) override { return file.read(buf, n); }
    };
    auto file = platform::InputFile::open(path);
    if (!file) {
        if (error) *error = platform::last_error_text();
        HitListing failed;
        failed.failed = true;
        return failed;
    }
    FileBytes bytes(*file);
    HitListing listing = list_hits(bytes, matcher, options, stop);
    // A stop also marks the listing failed, but there is no system error to report for it.
    if (listing.failed && error && !(stop && stop->is_set())) *error = platform::last_error_text();
    return listing;
}

}  // namespace qm
