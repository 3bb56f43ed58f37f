#include "engine/wildcard.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "text/ascii_case.h"
#include "text/utf8.h"

namespace qm {

namespace {

char32_t fold_char(char32_t c) {
    if (c == U'/') return U'\\';
    if (c < 0x80) return text::lower_ascii(c);
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

}  // namespace

void fold_name(std::string_view utf8, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(fold_char(c));
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t len = text::decode_utf8(utf8, i, cp);
        if (len == 0) {
            out.push_back(0xDC80 + c);
            ++i;
        } else {
            out.push_back(fold_char(cp));
            i += len;
        }
    }
}

bool fold_ascii_name(std::string_view name, std::string& out) {
    out.resize(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) return false;
        out[i] = static_cast<char>(fold_char(c));
    }
    return true;
}

bool Wildcard::CharSet::contains(char32_t c) const {
    bool in = false;
    for (const auto& [lo, hi] : ranges)
        if (c >= lo && c <= hi) {
            in = true;
            break;
        }
    return in != negated;
}

Wildcard::Wildcard(std::string_view mask) {
    std::u32string pat;
    fold_name(mask, pat);
    const std::size_t n = pat.size();
    std::size_t i = 0;
    while (i < n) {
        char32_t c = pat[i++];
        if (c == U'*') {
            if (tokens_.empty() || tokens_.back().kind != Token::Kind::AnyRun) tokens_.push_back({Token::Kind::AnyRun});
        } else if (c == U'?') {
            tokens_.push_back({Token::Kind::AnyOne});
        } else if (c == U'[') {
            std::size_t j = i;
            if (j < n && pat[j] == U'!') ++j;
            if (j < n && pat[j] == U']') ++j;
            while (j < n && pat[j] != U']') ++j;
            if (j >= n) {
                tokens_.push_back({Token::Kind::Literal, U'['});
            } else {
                parse_set(pat, i, j);
                i = j + 1;
            }
        } else {
            tokens_.push_back({Token::Kind::Literal, c});
        }
    }
    // "*" and then characters alone, the commonest mask ("*.log"): a name matches when it ends
    // in those characters, which is checked without the general loop.
    if (tokens_.size() >= 2 && tokens_[0].kind == Token::Kind::AnyRun &&
        std::all_of(tokens_.begin() + 1, tokens_.end(),
                    [](const Token& t) { return t.kind == Token::Kind::Literal; })) {
        for (auto t = tokens_.begin() + 1; t != tokens_.end(); ++t) tail_.push_back(t->ch);
        ends_with_tail_ = true;
        ascii_tail_ = std::all_of(tail_.begin(), tail_.end(), [](char32_t c) { return c < 0x80; });
    }
}

// The set between pat[open] and pat[close] (the "]"). Hyphens split the set into chunks; the
// last character of one chunk and the first of the next form a range. A hyphen right at the
// start (after any "!") or at the end is an ordinary character, and backward ranges are
// dropped together with their ends.
void Wildcard::parse_set(const std::u32string& pat, std::size_t open, std::size_t close) {
    std::vector<std::u32string> chunks;
    std::u32string body = pat.substr(open, close - open);
    if (body.find(U'-') == std::u32string::npos) {
        chunks.push_back(body);
    } else {
        std::size_t start = 0;
        std::size_t k = body[0] == U'!' ? 2 : 1;
        for (;;) {
            k = k < body.size() ? body.find(U'-', k) : std::u32string::npos;
            if (k == std::u32string::npos) break;
            chunks.push_back(body.substr(start, k - start));
            start = k + 1;
            k += 3;
        }
        std::u32string last = body.substr(start);
        if (!last.empty()) chunks.push_back(last);
        else chunks.back().push_back(U'-');
        for (std::size_t m = chunks.size() - 1; m > 0; --m) {
            if (chunks[m - 1].back() > chunks[m].front()) {
                chunks[m - 1].pop_back();
                chunks[m - 1].append(chunks[m], 1);
                chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(m));
            }
        }
    }
    if (chunks.size() == 1 && chunks[0].empty()) {
        tokens_.push_back({Token::Kind::Never});
        return;
    }
    if (chunks.size() == 1 && chunks[0] == U"!") {
        tokens_.push_back({Token::Kind::AnyOne});
        return;
    }
    CharSet set;
    if (chunks[0].front() == U'!') {
        set.negated = true;
        chunks[0].erase(0, 1);
    }
    // Flatten into characters with a range marker at every chunk boundary, then read it left to
    // right: a character followed by a marker and another character is a range; a marker met
    // where a character is expected is a plain "-".
    constexpr char32_t kMark = 0xFFFFFFFF;
    std::u32string seq;
    for (std::size_t m = 0; m < chunks.size(); ++m) {
        if (m > 0) seq.push_back(kMark);
        seq += chunks[m];
    }
    auto plain = [&](char32_t c) { return c == kMark ? U'-' : c; };
    for (std::size_t p = 0; p < seq.size();) {
        char32_t lo = plain(seq[p++]);
        if (p + 1 < seq.size() && seq[p] == kMark) {
            char32_t hi = plain(seq[p + 1]);
            p += 2;
            if (lo <= hi) set.ranges.emplace_back(lo, hi);
        } else if (p < seq.size() && seq[p] == kMark) {
            set.ranges.emplace_back(lo, lo);
            set.ranges.emplace_back(U'-', U'-');
            ++p;
        } else {
            set.ranges.emplace_back(lo, lo);
        }
    }
    sets_.push_back(std::move(set));
    tokens_.push_back({Token::Kind::Set, 0, sets_.size() - 1});
}

bool Wildcard::token_matches(const Token& t, char32_t c) const {
    switch (t.kind) {
        case Token::Kind::Literal: return t.ch == c;
        case Token::Kind::AnyOne: return true;
        case Token::Kind::Set: return sets_[t.set].contains(c);
        default: return false;
    }
}

bool Wildcard::matches(std::string_view name) const {
    thread_local std::u32string folded;
    fold_name(name, folded);
    return matches_folded(folded);
}

bool Wildcard::matches_folded(std::u32string_view folded) const { return matches_text(folded); }

bool Wildcard::matches_folded_ascii(std::string_view folded) const { return matches_text(folded); }

template <class Text>
bool Wildcard::matches_text(Text folded) const {
    if (ends_with_tail_) {
        if (folded.size() < tail_.size()) return false;
        const std::size_t from = folded.size() - tail_.size();
        for (std::size_t k = 0; k < tail_.size(); ++k)
            if (static_cast<char32_t>(folded[from + k]) != tail_[k]) return false;
        return true;
    }
    const std::size_t nt = tokens_.size();
    std::size_t t = 0, c = 0;
    std::size_t star = SIZE_MAX, resume = 0;
    // Every token but "*" takes exactly one character, so retrying from the last "*" suffices.
    while (c < folded.size()) {
        if (t < nt && tokens_[t].kind == Token::Kind::AnyRun) {
            star = t++;
            resume = c;
        } else if (t < nt && token_matches(tokens_[t], static_cast<char32_t>(folded[c]))) {
            ++t;
            ++c;
        } else if (star != SIZE_MAX) {
            t = star + 1;
            c = ++resume;
        } else {
            return false;
        }
    }
    while (t < nt && tokens_[t].kind == Token::Kind::AnyRun) ++t;
    return t == nt;
}

std::optional<bool> Wildcard::answer_by_tail(std::string_view name) const {
    if (!ascii_tail_) return std::nullopt;
    if (name.size() < tail_.size()) return false;  // fewer bytes, fewer characters
    const std::string_view last = name.substr(name.size() - tail_.size());
    // An ASCII byte is a character of its own even after a broken sequence.
    if (std::any_of(last.begin(), last.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; }))
        return std::nullopt;
    for (std::size_t k = 0; k < last.size(); ++k)
        if (fold_char(static_cast<unsigned char>(last[k])) != tail_[k]) return false;
    return true;
}

bool Wildcard::matches_every_name() const {
    return std::all_of(tokens_.begin(), tokens_.end(), [](const Token& t) { return t.kind == Token::Kind::AnyRun; }) &&
        !tokens_.empty();
}

}  // namespace qm
