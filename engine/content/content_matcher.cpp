#include "engine/content/content_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <thread>

#include "engine/content/byte_scan.h"
#include "engine/content/case_map.h"
#include "engine/content/hit_list.h"
#include "engine/content/regex_term.h"
#include "engine/content/window_pool.h"
#include "platform/processors.h"
#include "platform/regular_file.h"

// How a text term is tested against a window, fastest first. Every route ends in the same answer
// as the plain path (decode, then search as typed / lower-cased / with the pattern); the
// differential test holds them to it.
//
// - A literal: the term as typed (case kept), or its lower-case form compared with ASCII letters
//   caseless when that form is all ASCII. Where the literal alone decides (plain search), a hit
//   is the answer; where it only prefilters (whole words), the pattern runs on the text.
// - UTF-8 windows are searched raw: an ASCII byte, and the bytes of a well-formed character,
//   decode to themselves wherever they stand. A raw miss is final for well-formed windows; for
//   others (binary data) a gapped search tells whether dropped bytes could have hidden an
//   occurrence, and only then is the window decoded.
// - UTF-16 windows are searched raw for the term's units at unit-aligned places; without
//   surrogates every unit is a character of its own.
// - "Escapes" are the non-ASCII characters that lower-case (or, for the pattern, case-fold) into
//   one of the term's ASCII letters, such as the Kelvin sign for k. A window holding one cannot
//   trust a raw miss; each escape is settled on the few characters around it.
// - Terms with other characters use anchors: one character of the term for which every character
//   that can turn into it is known (lower_sources / fold_class). A window with none of those is a
//   miss; otherwise each anchor is settled on its neighbourhood, or the whole window goes the
//   plain way (whole words, and the sigmas whose lower case depends on context).

namespace qm {

namespace {

struct PatternDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

struct MatchDataDeleter {
    void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

// Per-thread buffers, reused by every test the thread runs. The read buffer holds the carry-over
// and kOwnRead bytes, which most files fit whole; a read that fills it moves to a full-size
// buffer lent by the run's WindowPool, together with its decoded buffer (`lent_decoded`).
struct Scratch {
    std::unique_ptr<char[]> read;  // carry-over + kOwnRead
    std::size_t read_size = 0;
    std::unique_ptr<char[]> decoded;  // UTF-8 text of a UTF-8 window, never longer than the window
    std::size_t decoded_size = 0;
    char* lent_decoded = nullptr;  // the decoded buffer of the lent pair, while the test holds one
    std::size_t lent_decoded_size = 0;
    std::string wide_decoded;  // text of windows in other encodings
    std::string local_text;    // a few characters around an escape
    std::string chunk_text;    // a run of whole lines of a UTF-8 window, decoded
    std::string local_lowered;
    std::string lowered;
    std::vector<char> found;
    std::vector<char> undecided;         // the expression of the term gave up in some window
    std::vector<std::uint64_t> budgets;  // what each term's expression may still spend
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

pcre2_match_data* match_data() {
    Scratch& s = scratch();
    if (!s.match_data) s.match_data.reset(pcre2_match_data_create(1, nullptr));
    return s.match_data.get();
}

bool all_ascii(std::u32string_view cps) {
    return std::all_of(cps.begin(), cps.end(), [](char32_t c) { return c < 0x80; });
}

std::string utf8_of(char32_t cp) {
    std::string s;
    append_utf8(cp, s);
    return s;
}

// Word characters: letters, numbers, underscore. Spelled out rather than \w so that the meaning
// does not depend on the library version (newer ones count combining marks as word characters).
constexpr const char* kWordBoundary =
    "(?:(?<=[\\p{L}\\p{N}_])(?![\\p{L}\\p{N}_])|(?<![\\p{L}\\p{N}_])(?=[\\p{L}\\p{N}_]))";

std::string whole_word_pattern(std::string_view term) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string p = kWordBoundary;
    for (char ch : term) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            p += "\\x{";
            p += kHex[c >> 4];
            p += kHex[c & 15];
            p += '}';
        } else if (c < 0x80 && !std::isalnum(c)) {
            p += '\\';
            p += ch;
        } else {
            p += ch;
        }
    }
    p += kWordBoundary;
    return p;
}

// A file on disk as a byte stream. A short read that reaches the size the file had when it was
// opened is its end, so the read that would only confirm it is not made. A file reporting size
// 0 (as the kernel's own files do) is read until a read gives nothing.
class FileStream final : public ByteStream {
public:
    FileStream(platform::InputFile& file, const std::function<void(std::string_view)>& seen)
        : file_(file), seen_(seen) {}
    long long read(char* buf, std::size_t n) override {
        if (ended_) return 0;
        const long long r = file_.read(buf, n);
        if (r > 0) {
            if (seen_) seen_(std::string_view(buf, static_cast<std::size_t>(r)));
            total_ += static_cast<std::uint64_t>(r);
            if (static_cast<std::size_t>(r) < n && file_.size() > 0 && total_ >= file_.size()) ended_ = true;
        }
        return r;
    }

private:
    platform::InputFile& file_;
    const std::function<void(std::string_view)>& seen_;
    std::uint64_t total_ = 0;
    bool ended_ = false;
};

}  // namespace

struct ContentMatcher::Term {
    std::string bytes;  // hex: the bytes; text: the keyword as typed (UTF-8)
    bool usable = true;
    std::string lowered;             // full lower-case form (case ignored, plain)
    std::size_t lowered_length = 0;  // in characters
    bool local_lowering = false;     // lower-casing its characters needs no context (no sigma)
    LiteralFinder slow_literal;      // finds `lowered` in lower-cased text
    bool has_literal = false;
    bool literal_ascii = false;
    LiteralFinder literal;
    GappedFinder gapped;                          // the ASCII literal with dropped bytes allowed between its characters
    LiteralFinder utf16_literal[2];               // the ASCII literal in UTF-16, little / big-endian
    std::vector<LiteralFinder> utf16_escapes[2];  // the escapes in UTF-16, little / big-endian
    bool literal_decides = false;
    std::vector<LiteralFinder> escapes;
    std::vector<char32_t> escape_chars;
    std::vector<LiteralFinder> anchors;
    std::unique_ptr<pcre2_code, PatternDeleter> pattern;
    std::unique_ptr<RegexTerm> regex;
};

// One scan window and the views of it that the terms need, each made at most once.
class ContentMatcher::Window {
public:
    // `carried`: how many leading bytes the previous window ended with (none: the window is the
    // stream's first); `final`: no more of the stream follows, so that `keep` (the bytes the next
    // window starts with) does not matter. `effort` is the test's, for its expressions.
    Window(std::string_view raw, Encoding encoding, RegexEffort& effort, std::size_t carried = 0, bool final = true,
           std::size_t keep = 0)
        : raw_(raw), encoding_(encoding), effort_(effort), carried_(carried), final_(final), keep_(keep) {}

    std::string_view raw() const { return raw_; }
    Encoding encoding() const { return encoding_; }
    RegexEffort& effort() const { return effort_; }
    std::size_t carried() const { return carried_; }
    bool final() const { return final_; }
    std::size_t keep() const { return keep_; }
    bool utf16() const { return encoding_ == Encoding::Utf16 || encoding_ == Encoding::Utf16Be; }
    // Where a UTF-16 byte-order mark may stand: at the stream's start only.
    bool may_hold_mark() const { return carried_ == 0; }

    // The text of `bytes`, a part of the window that begins at its start or not.
    void decode(std::string_view bytes, bool at_start, std::string& out) const {
        if (utf16() && !(at_start && may_hold_mark()))
            decode_utf16_inside(bytes, encoding_ == Encoding::Utf16Be, Undecodable::Drop, out);
        else decode_text(bytes, encoding_, Undecodable::Drop, out);
    }

    // What a check of the UTF-8 window already made says, so that it is not made again.
    void know_utf8_part(Utf8Part part) {
        have_valid_ = true;
        valid_ = part == Utf8Part::kWellFormed;
        edges_only_ = part != Utf8Part::kIllFormed;
    }
    // Whether the raw window already is its own text: well-formed UTF-8 in UTF-8 mode, pure ASCII
    // in the single-byte encodings. UTF-16 windows are always decoded.
    bool raw_is_text() {
        if (!have_valid_) {
            have_valid_ = true;
            if (encoding_ == Encoding::Utf8) valid_ = is_valid_utf8(raw_);
            else if (!utf16()) valid_ = is_ascii(raw_);
        }
        return valid_;
    }
    // Whether decoding drops no byte between two characters of the text: the raw window is its
    // text, or a UTF-8 window is known to be cut only at its edges (a character begun before it,
    // one cut at its end). An ASCII run is then in the text exactly when it is in the raw bytes.
    bool drops_only_at_edges() { return raw_is_text() || edges_only_; }

    std::string_view text() {
        if (!have_text_) {
            have_text_ = true;
            if (raw_is_text()) {
                text_ = raw_;
            } else if (encoding_ == Encoding::Utf8) {
                Scratch& s = scratch();
                char* out = s.lent_decoded;
                if (out == nullptr || s.lent_decoded_size < raw_.size()) {
                    if (s.decoded_size < raw_.size()) {
                        s.decoded_size = std::max(raw_.size(), kCarryOver + kOwnRead);
                        s.decoded = std::make_unique_for_overwrite<char[]>(s.decoded_size);
                    }
                    out = s.decoded.get();
                }
                text_ = std::string_view(out, decode_utf8_dropping(raw_, out));
            } else {
                std::string& buf = scratch().wide_decoded;
                decode(raw_, true, buf);
                text_ = buf;
            }
        }
        return text_;
    }

    std::string_view lowered() {
        if (!have_lowered_) {
            have_lowered_ = true;
            std::string& buf = scratch().lowered;
            lower_full(text(), buf);
            lowered_ = buf;
        }
        return lowered_;
    }

private:
    std::string_view raw_;
    Encoding encoding_;
    RegexEffort& effort_;
    std::size_t carried_;
    bool final_;
    std::size_t keep_;
    bool have_valid_ = false;
    bool valid_ = false;
    bool edges_only_ = false;
    bool have_text_ = false;
    bool have_lowered_ = false;
    std::string_view text_;
    std::string_view lowered_;
};

ContentMatcher::ContentMatcher(std::vector<std::string> terms, ContentOptions options) : options_(options) {
    terms_.resize(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
        Term& t = terms_[i];
        t.bytes = std::move(terms[i]);
        if (options_.hex) {
            t.has_literal = true;
            t.literal = LiteralFinder(t.bytes, false);
            t.literal_decides = true;
            continue;
        }
        t.usable = is_valid_utf8(t.bytes);
        if (!t.usable) continue;
        if (options_.regex) {
            t.regex = RegexTerm::compile(t.bytes, {options_.case_sensitive, options_.whole_words}, nullptr);
            t.usable = t.regex != nullptr;
            carry_ = std::max(carry_, kRegexCarry);
            continue;
        }
        const std::u32string cps = utf8_code_points(t.bytes);
        if (options_.whole_words) {
            int err = 0;
            PCRE2_SIZE offset = 0;
            const std::string pattern = whole_word_pattern(t.bytes);
            const uint32_t flags =
                PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK | (options_.case_sensitive ? 0u : PCRE2_CASELESS);
            t.pattern.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &err,
                                          &offset, nullptr));
            if (!t.pattern) {
                t.usable = false;
                continue;
            }
            pcre2_jit_compile(t.pattern.get(), PCRE2_JIT_COMPLETE);
        }
        if (options_.case_sensitive) {
            // Exact substring of well-formed UTF-8 in well-formed UTF-8: bytes decide.
            t.has_literal = true;
            t.literal = LiteralFinder(t.bytes, false);
            t.literal_decides = !options_.whole_words;
            t.literal_ascii = all_ascii(cps);
            if (t.literal_ascii) t.gapped = GappedFinder(t.bytes, false);
            continue;
        }
        // Case ignored: the plain search compares lower-case forms, the pattern simple folds.
        const bool plain = !options_.whole_words;
        if (plain) {
            t.lowered = lower_full(t.bytes);
            t.slow_literal = LiteralFinder(t.lowered, false);
        }
        const std::u32string key = plain ? utf8_code_points(t.lowered) : cps;
        if (plain) {
            t.lowered_length = key.size();
            t.local_lowering = key.find_first_of(U"\u03C3\u03C2") == std::u32string::npos;
        }
        auto sources = [plain](char32_t c) { return plain ? lower_sources(c) : fold_class(c); };
        if (all_ascii(key)) {
            t.has_literal = true;
            t.literal = LiteralFinder(plain ? t.lowered : t.bytes, true);
            t.literal_decides = plain;
            t.literal_ascii = true;
            t.gapped = GappedFinder(plain ? t.lowered : t.bytes, true);
            std::vector<char32_t> escapes;
            for (char32_t c : key)
                for (char32_t s : sources(c))
                    if (s >= 0x80) escapes.push_back(s);
            std::sort(escapes.begin(), escapes.end());
            escapes.erase(std::unique(escapes.begin(), escapes.end()), escapes.end());
            for (char32_t s : escapes) t.escapes.emplace_back(utf8_of(s), false);
            t.escape_chars = escapes;
        } else {
            // Anchor on the non-ASCII character with the fewest sources.
            std::vector<char32_t> best;
            for (char32_t c : key) {
                if (c < 0x80) continue;
                std::vector<char32_t> s = sources(c);
                if (best.empty() || s.size() < best.size()) best = std::move(s);
            }
            for (char32_t s : best) t.anchors.emplace_back(utf8_of(s), false);
        }
    }
    if (!options_.hex && (options_.encoding == Encoding::Utf16 || options_.encoding == Encoding::Auto))
        for (Term& t : terms_)
            if (t.usable && t.has_literal && t.literal_ascii) prepare_utf16(t);
    for (const Term& t : terms_) carry_ = std::max(carry_, longest_encoded_form(t));
    full_windows_ =
        std::make_unique<WindowPool>(carry_ + kReadSize, WindowPool::limit_for(platform::usable_processors()));
}

// The most bytes an occurrence of the term can take in the stream, so that the carry-over keeps
// every occurrence that straddles a read whole. Hex terms are their bytes. A text occurrence has
// at most as many characters as the longer of the term and its lower-case form (every character
// of the text lowers to at least one), plus one on each side for the word boundaries; each
// character takes at most 4 bytes in UTF-8 and UTF-16, 1 in the single-byte encodings. Rounded up
// to 4 so that the UTF-16 windows keep their 2-byte alignment.
std::size_t ContentMatcher::longest_encoded_form(const Term& t) const {
    if (options_.hex) return t.bytes.empty() ? 0 : t.bytes.size() - 1;
    if (!t.usable || t.regex) return 0;
    const std::size_t characters =
        std::max(utf8_code_points(t.bytes).size(), utf8_code_points(lower_full(t.bytes)).size()) + 2;
    const bool single_byte = options_.encoding == Encoding::Cp1250 || options_.encoding == Encoding::Ascii ||
        options_.encoding == Encoding::Latin1;
    const std::size_t bytes = characters * (single_byte ? 1 : 4);
    return (bytes + 3) / 4 * 4;
}

ContentMatcher::~ContentMatcher() = default;

void ContentMatcher::prepare_utf16(Term& t) {
    auto utf16 = [](std::string_view utf8, bool big_endian) {
        std::string out;
        for (char32_t c : utf8_code_points(utf8)) append_utf16(c, big_endian, out);
        return out;
    };
    const std::string& ascii = t.literal_decides && !options_.case_sensitive ? t.lowered : t.bytes;
    for (int be = 0; be < 2; ++be) {
        // Only the ASCII bytes may differ in case; the zero bytes must match exactly.
        t.utf16_literal[be] = LiteralFinder(utf16(ascii, be), !options_.case_sensitive);
        for (char32_t e : t.escape_chars) t.utf16_escapes[be].emplace_back(utf16(utf8_of(e), be), false);
    }
}

std::size_t ContentMatcher::term_count() const { return terms_.size(); }

bool ContentMatcher::slow_path(const Term& term, Window& window, std::size_t start) const {
    if (term.pattern) {
        const std::string_view text = window.text();
        return pcre2_match(term.pattern.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                           PCRE2_NO_UTF_CHECK, match_data(), nullptr) >= 0;
    }
    return term.slow_literal.occurs_in(window.lowered());
}

Encoding ContentMatcher::resolve(std::string_view head) const {
    if (options_.encoding == Encoding::Auto) return detect_encoding(head, options_.auto_code_page);
    if (options_.encoding == Encoding::Utf16 && head.starts_with("\xFE\xFF")) return Encoding::Utf16Be;
    return options_.encoding;
}

bool ContentMatcher::term_in_window(std::size_t index, std::string_view raw, bool* undecided) const {
    RegexEffort effort;
    Window window(raw, resolve(raw), effort);
    const bool hit = term_hits(terms_[index], window);
    if (undecided) *undecided = !hit && effort.undecided();
    return hit;
}

bool ContentMatcher::term_hits(const Term& t, Window& window) const {
    if (options_.hex) return t.literal.occurs_in(window.raw());
    if (!t.usable) return false;
    if (t.regex) return regex_hits(t, window);
    if (window.encoding() == Encoding::Utf8) {
        // In UTF-8 the raw window can stand in for its text more often than not: an ASCII byte
        // always decodes to itself, and the bytes of a well-formed character always decode to
        // that character, wherever they stand (no ill-formed piece can swallow a lead byte).
        if (t.has_literal && t.literal_ascii) return ascii_literal_in_utf8(t, window);
        if (!t.has_literal && !t.anchors.empty()) {
            const std::string_view raw = window.raw();
            if (t.local_lowering) {
                // Every occurrence holds a character that lower-cases into the anchor.
                for (const LiteralFinder& a : t.anchors)
                    for (std::size_t at = a.find(raw); at != LiteralFinder::npos; at = a.find(raw, at + 1))
                        if (neighbourhood_hits(t, raw, at, a.size())) return true;
                return false;
            }
            if (std::none_of(t.anchors.begin(), t.anchors.end(),
                             [&](const LiteralFinder& a) { return a.occurs_in(raw); }))
                return false;
            return slow_path(t, window, 0);
        }
    }
    if (window.utf16() && t.has_literal && t.literal_ascii) return ascii_literal_in_utf16(t, window);
    return term_in_text(t, window);
}

bool ContentMatcher::regex_hits(const Term& t, Window& window) const {
    const RegexTerm& re = *t.regex;
    const std::string_view raw = window.raw();
    const Encoding encoding = window.encoding();
    if (!re.literals().empty() && !window.utf16()) {
        // An ASCII literal is the same bytes raw and decoded in UTF-8 and the single-byte
        // encodings; where bytes are dropped in decoding, it may have gaps of them.
        const bool whole = window.drops_only_at_edges();
        if (whole ? std::none_of(re.literals().begin(), re.literals().end(),
                                 [&](const LiteralFinder& l) { return l.occurs_in(raw); })
                  : std::none_of(re.gapped_literals().begin(), re.gapped_literals().end(),
                                 [&](const GappedFinder& g) { return g.may_occur(raw); }))
            return false;
    }
    if (encoding == Encoding::Utf8 && re.line_local() && !window.raw_is_text()) return regex_in_utf8_chunks(t, window);
    const std::string_view text = window.text();
    // The raw offsets where the search starts (after the carried bytes that only give the
    // look-behind its context) and where the next window's search will start, as text offsets.
    const bool same = encoding == Encoding::Utf8 && window.raw_is_text();
    std::string& part = scratch().local_text;
    auto decoded_prefix = [&](std::size_t n) {
        if (same) return n;
        window.decode(raw.substr(0, n), true, part);
        return part.size();
    };
    auto decoded_from = [&](std::size_t n) {
        if (same) return n;
        window.decode(raw.substr(n), false, part);
        return text.size() - std::min(text.size(), part.size());
    };
    std::size_t start = 0;
    if (window.carried() > 0) {
        start = decoded_prefix(std::min(window.carried(), re.lookbehind_bytes()));
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    }
    std::size_t repeat_from = text.size();
    if (!window.final() && window.keep() > re.lookbehind_bytes())
        repeat_from = decoded_from(raw.size() - window.keep() + re.lookbehind_bytes());
    return re.search_with_literals(text, start, !window.final(), repeat_from, window.effort());
}

bool ContentMatcher::regex_in_utf8_chunks(const Term& t, Window& window) const {
    // A line feed is never part of a multi-byte character, so decoding a run of whole lines
    // gives exactly that run's part of the decoded window. A line-local pattern sees nothing
    // beyond its line and the characters beside it, so it runs on each run of lines (with the
    // line feed before it) in turn: no decoded copy of the whole window, and runs in which no
    // literal can occur are not decoded at all. A line longer than a run makes its run longer.
    const RegexTerm& re = *t.regex;
    const std::string_view raw = window.raw();
    const std::size_t start_raw = window.carried() > 0 ? std::min(window.carried(), re.lookbehind_bytes()) : 0;
    const bool more = !window.final();
    const std::size_t repeat_raw =
        more && window.keep() > re.lookbehind_bytes() ? raw.size() - window.keep() + re.lookbehind_bytes() : raw.size();
    std::size_t begin = 0;
    if (re.searches_around_literals()) {
        // Binary data holds short literals ("-") on nearly every line; the few characters
        // around each occurrence settle it for far less than decoding its lines.
        std::size_t undecided = 0;
        if (re.search_around_literals(raw, start_raw, more, &undecided, window.effort())) return true;
        if (undecided == raw.size()) return false;
        const std::size_t before = undecided == 0 ? std::string_view::npos : raw.rfind('\n', undecided - 1);
        begin = before == std::string_view::npos ? 0 : before + 1;
    }
    Scratch& s = scratch();
    for (std::size_t pos = begin; pos < raw.size();) {
        std::size_t end = raw.size();
        if (raw.size() - pos > kLineRun) {
            const std::size_t last = raw.substr(pos, kLineRun).rfind('\n');
            const std::size_t next = last != std::string_view::npos ? pos + last : raw.find('\n', pos + kLineRun);
            if (next != std::string_view::npos) end = next + 1;
        }
        const std::size_t from = pos;
        pos = end;
        if (end <= start_raw) continue;
        const std::string_view lines = raw.substr(from, end - from);
        if (std::none_of(re.gapped_literals().begin(), re.gapped_literals().end(),
                         [&](const GappedFinder& g) { return g.may_occur(lines); }))
            continue;
        const std::size_t context = from == 0 ? 0 : from - 1;
        decode_text(raw.substr(context, end - context), Encoding::Utf8, Undecodable::Drop, s.chunk_text);
        const std::string_view text = s.chunk_text;
        std::size_t start = from == 0 ? 0 : 1;
        if (start_raw > from) {
            decode_text(raw.substr(context, start_raw - context), Encoding::Utf8, Undecodable::Drop, s.local_text);
            start = s.local_text.size();
            while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        }
        const bool open = more && end == raw.size();
        std::size_t repeat_from = text.size();
        if (open) {
            decode_text(raw.substr(std::max(repeat_raw, context)), Encoding::Utf8, Undecodable::Drop, s.local_text);
            repeat_from = text.size() - std::min(text.size(), s.local_text.size());
        }
        if (re.search_with_literals(text, start, open, repeat_from, window.effort())) return true;
    }
    return false;
}

bool ContentMatcher::ascii_literal_in_utf16(const Term& t, Window& window) const {
    // Every unit below D800 or above DFFF is a character of its own, so an occurrence of an
    // ASCII term at an even distance from where the units begin is an occurrence in the text;
    // and without surrogates and escapes there is no other kind.
    // The stream's encoding already follows the mark at its start.
    const std::string_view raw = window.raw();
    const bool big_endian = window.encoding() == Encoding::Utf16Be;
    const std::size_t start =
        window.may_hold_mark() && (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) ? 2 : 0;
    const LiteralFinder& literal = t.utf16_literal[big_endian];
    for (std::size_t at = literal.find(raw, start); at != LiteralFinder::npos; at = literal.find(raw, at + 1))
        if ((at - start) % 2 == 0) return t.literal_decides || term_in_text(t, window);
    for (const LiteralFinder& e : t.utf16_escapes[big_endian])
        if (e.occurs_in(raw)) return term_in_text(t, window);
    if (has_surrogate_unit(raw, start, big_endian)) return term_in_text(t, window);
    return false;
}

bool ContentMatcher::ascii_literal_in_utf8(const Term& t, Window& window) const {
    const std::string_view raw = window.raw();
    const std::size_t at = t.literal.find(raw);
    if (at != LiteralFinder::npos) {
        // The run of ASCII bytes is in the text too.
        if (t.literal_decides) return true;
        const bool same = window.raw_is_text() && t.escapes.empty();
        return slow_path(t, window, same ? at : 0);
    }
    if (t.literal_decides) {
        // Lower-case search: an occurrence that owes a letter to an escape (capital I with dot,
        // Kelvin sign) lies within a few characters of it. Escapes turn up at random in binary
        // data, so each is settled on its neighbourhood instead of on the whole window.
        for (const LiteralFinder& e : t.escapes)
            for (std::size_t at = e.find(raw); at != LiteralFinder::npos; at = e.find(raw, at + 1))
                if (neighbourhood_hits(t, raw, at, e.size())) return true;
    } else {
        for (const LiteralFinder& e : t.escapes)
            if (e.occurs_in(raw)) return term_in_text(t, window);
    }
    // No occurrence in the raw bytes: the text can only hold one where dropped bytes stood
    // between its characters.
    if (window.drops_only_at_edges() || !t.gapped.may_occur(raw)) return false;
    return term_in_text(t, window);
}

bool ContentMatcher::neighbourhood_hits(const Term& t, std::string_view raw, std::size_t at, std::size_t length) const {
    // An occurrence that uses the character at `at` spans at most as many characters of the text
    // on either side as the lower-cased term has. Every character of the text starts at an ASCII
    // byte or at a lead byte of a well-formed sequence, and decoding from such a byte (or up to
    // one) gives exactly what decoding the whole window gives there; dropped bytes in between
    // are skipped without being counted.
    const char* base = raw.data();
    const char* end_of_raw = base + raw.size();
    auto starts_char = [&](std::size_t i) { return utf8_char_length(base + i, end_of_raw) > 0; };
    const std::size_t reach = t.lowered_length + 1;
    std::size_t begin = at;
    for (std::size_t chars = 0; begin > 0 && chars < reach;)
        if (starts_char(--begin)) ++chars;
    std::size_t end = at + length;
    for (std::size_t chars = 0; end < raw.size(); ++end)
        if (starts_char(end) && ++chars > reach) break;
    Scratch& s = scratch();
    decode_text(raw.substr(begin, end - begin), Encoding::Utf8, Undecodable::Drop, s.local_text);
    lower_full(s.local_text, s.local_lowered);
    return t.slow_literal.occurs_in(s.local_lowered);
}

bool ContentMatcher::term_in_text(const Term& t, Window& window) const {
    const std::string_view text = window.text();
    if (t.has_literal) {
        const std::size_t at = t.literal.find(text);
        if (at != LiteralFinder::npos) return t.literal_decides || slow_path(t, window, t.escapes.empty() ? at : 0);
        for (const LiteralFinder& e : t.escapes)
            if (e.occurs_in(text)) return slow_path(t, window, 0);
        return false;
    }
    if (!t.anchors.empty() &&
        std::none_of(t.anchors.begin(), t.anchors.end(), [&](const LiteralFinder& a) { return a.occurs_in(text); }))
        return false;
    return slow_path(t, window, 0);
}

bool ContentMatcher::term_in_window_plain(std::size_t index, std::string_view raw, bool* undecided) const {
    const Term& t = terms_[index];
    if (undecided) *undecided = false;
    if (options_.hex) return raw.find(t.bytes) != std::string_view::npos;
    if (!t.usable) return false;
    const std::string text = decode_text(raw, resolve(raw), Undecodable::Drop);
    if (t.regex) return t.regex->matches_plain(text, undecided);
    if (options_.whole_words) {
        pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
        const int rc =
            pcre2_match(t.pattern.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr);
        pcre2_match_data_free(md);
        return rc >= 0;
    }
    if (options_.case_sensitive) return text.find(t.bytes) != std::string::npos;
    return lower_full(text).find(lower_full(t.bytes)) != std::string::npos;
}

namespace {

// Where a stream test reads into: the worker's own buffer, or a full-size pair lent by the run
// once the stream goes on past what the own buffer holds.
struct ReadBuffers {
    char* buf;
    std::size_t room;  // bytes of a read that `buf` holds after the carry-over
    WindowPool::Lease full;
    WindowPool& pool;
};

// One read of up to kReadSize bytes after the `carry` bytes carried over, made of as many stream
// reads as it takes. A short one means the stream has ended, so the next "read" is known to give
// nothing. False when a read fails.
bool fill_read(ByteStream& stream, ReadBuffers& reads, std::size_t carry, std::size_t& got, bool& at_end) {
    Scratch& s = scratch();
    while (!at_end && got < ContentMatcher::kReadSize) {
        if (got == reads.room) {
            // The rest of this read, and the reads after it, go to a full-size pair.
            reads.full = reads.pool.take();
            std::memcpy(reads.full.read(), reads.buf, carry + got);
            reads.buf = reads.full.read();
            reads.room = ContentMatcher::kReadSize;
            s.lent_decoded = reads.full.decoded();
            s.lent_decoded_size = reads.pool.bytes();
        }
        const long long r = stream.read(reads.buf + carry + got, reads.room - got);
        if (r < 0) return false;
        if (r == 0) at_end = true;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Without a match, the answer is known only when no term that was not found is undecided; with
// every term required, one that surely does not occur is enough.
bool undecided(const Scratch& s, std::size_t required, bool all_terms) {
    bool any = false, absent = false;
    for (std::size_t i = 0; i < required; ++i) {
        if (s.found[i]) continue;
        if (s.undecided[i]) any = true;
        else absent = true;
    }
    return any && !(all_terms && absent);
}

// The query's value by the terms found so far; at the end (`ended`), a term not found is absent
// unless its expression gave up somewhere.
ContentQuery::Value query_value(const ContentQuery& query, const Scratch& s, bool ended) {
    return query.evaluate([&](std::size_t i) {
        if (s.found[i]) return ContentQuery::Value::kTrue;
        return ended && !s.undecided[i] ? ContentQuery::Value::kFalse : ContentQuery::Value::kUnknown;
    });
}

// No term left to find can be searched any more.
bool all_spent(const Scratch& s, std::size_t required) {
    for (std::size_t i = 0; i < required; ++i)
        if (!s.found[i] && s.budgets[i] > 0) return false;
    return true;
}

// The stream passes: the read that told it and the rest of the stream go to the counter. The
// answer stands even if the stop flag ends the count; a read that fails ends the test as it
// would have before the answer was known.
bool count_on(ByteStream& stream, ReadBuffers& reads, std::string_view read, bool at_end, const StopFlag& stop,
              HitCounter& hits) {
    hits.feed(read, true);
    while (!at_end && !stop.is_set()) {
        std::size_t got = 0;
        if (!fill_read(stream, reads, 0, got, at_end)) return false;
        if (got > 0) hits.feed(std::string_view(reads.buf, got), true);
        if (reads.full) {
            // As between the test's reads: a long stream does not keep the full-size pair.
            Scratch& s = scratch();
            s.lent_decoded = nullptr;
            s.lent_decoded_size = 0;
            reads.full = WindowPool::Lease();
            reads.buf = s.read.get();
            reads.room = ContentMatcher::kOwnRead;
        }
    }
    return true;
}

// Moves the last `keep` bytes of the `filled` bytes read to the start of the worker's own buffer,
// where the next read is made after them. The full-size window goes back between reads, so that
// one long stream does not keep it from the other workers.
void carry_end(Scratch& s, ReadBuffers& reads, std::size_t filled, std::size_t keep) {
    char* const own = s.read.get();
    std::memmove(own, reads.buf + filled - keep, keep);
    if (!reads.full) return;
    s.lent_decoded = nullptr;
    s.lent_decoded_size = 0;
    reads.full = WindowPool::Lease();
    reads.buf = own;
    reads.room = ContentMatcher::kOwnRead;
}

// The answer of a stream read to its end without deciding it: a term not found is absent then,
// unless its expression gave up, which leaves no answer at all.
bool answer_at_end(const ContentQuery* query, const Scratch& s, std::size_t required, const ContentOptions& options,
                   bool* too_complex) {
    if (query) {
        const ContentQuery::Value v = query_value(*query, s, true);
        if (v == ContentQuery::Value::kUnknown) {
            if (too_complex) *too_complex = true;
            return false;
        }
        // The counter, when there is one, has had every read.
        return (v == ContentQuery::Value::kTrue) != options.invert;
    }
    if (undecided(s, required, options.all_terms)) {
        if (too_complex) *too_complex = true;
        return false;
    }
    return options.invert;
}

}  // namespace

bool ContentMatcher::test_stream(ByteStream& stream, const StopFlag& stop, bool* too_complex, HitCounter* hits) const {
    Scratch& s = scratch();
    if (s.read_size < carry_ + kOwnRead) {
        s.read_size = carry_ + kOwnRead;
        s.read = std::make_unique_for_overwrite<char[]>(s.read_size);
    }
    ReadBuffers reads{s.read.get(), kOwnRead, {}, *full_windows_};
    struct Unlend {
        Scratch& s;
        ~Unlend() {
            s.lent_decoded = nullptr;
            s.lent_decoded_size = 0;
        }
    } unlend{s};
    const std::size_t required = terms_.size();
    const ContentQuery* const query = options_.query.get();
    s.found.assign(required, 0);
    s.undecided.assign(required, 0);
    s.budgets.assign(required, RegexEffort::kBudget);
    std::size_t found = 0;
    std::size_t carry = 0;
    bool at_end = false;
    bool resolved = false;
    Encoding encoding = options_.encoding;
    // Auto's UTF-8 for a first read without ill-formed bytes, which a later read may still hold.
    bool utf8_so_far = false;
    RegexEffort effort(&stop);
    for (;;) {
        if (stop.is_set()) return false;
        std::size_t got = 0;
        if (!fill_read(stream, reads, carry, got, at_end)) return false;
        char* const buf = reads.buf;
        // A stream that ends exactly at a read: regular expressions still owe the carried end
        // the search that treats it as the end of the text.
        if (got == 0 && (!options_.regex || carry == 0)) break;
        const std::string_view raw(buf, carry + got);
        std::optional<Utf8Part> form;
        if (!resolved) {
            resolved = true;
            const std::string_view head(buf, got);
            encoding = resolve(head);
            utf8_so_far =
                options_.encoding == Encoding::Auto && encoding == Encoding::Utf8 && !head.starts_with("\xEF\xBB\xBF");
        } else if (utf8_so_far && (form = utf8_part(raw)) == Utf8Part::kIllFormed) {
            // The file is no UTF-8 after all. What was read before was ASCII, or well-formed
            // UTF-8 whose search stands; from here on it is the code page's text.
            encoding = options_.auto_code_page;
            utf8_so_far = false;
        }
        const std::size_t keep = std::min(carry_, got);
        Window window(raw, encoding, effort, carry, at_end, keep);
        // The check just made tells the window what it would check again.
        if (form && encoding == Encoding::Utf8) window.know_utf8_part(*form);
        bool passes = false;
        for (std::size_t i = 0; i < required && !passes; ++i) {
            if (s.found[i]) continue;
            effort.begin_term(s.budgets[i]);
            if (term_hits(terms_[i], window)) {
                s.found[i] = 1;
                ++found;
                passes = !options_.all_terms && !query;
            } else if (effort.undecided()) {
                s.undecided[i] = 1;
            }
        }
        if (query) {
            // Decided as soon as no way the terms not found yet could turn out changes it.
            const ContentQuery::Value v = query_value(*query, s, false);
            if (v == ContentQuery::Value::kFalse) return options_.invert;
            passes = v == ContentQuery::Value::kTrue;
        }
        if (passes || (!query && found == required)) {
            if (options_.invert) return false;
            return !hits || count_on(stream, reads, std::string_view(buf + carry, got), at_end, stop, *hits);
        }
        // The counter takes every read but the last of a stream that fails (most streams are
        // one read: those cost nothing); one without a hit so far only for its lines.
        if (hits && got > 0 && (!at_end || (query && query_value(*query, s, true) == ContentQuery::Value::kTrue)))
            hits->feed(std::string_view(buf + carry, got), found > 0);
        // With every budget spent no later window can find a term: the answer stays undecided.
        if (all_spent(s, required)) break;
        if (got == 0) break;
        carry_end(s, reads, carry + got, keep);
        carry = keep;
    }
    // A search cut short by the stop flag decides nothing either.
    if (stop.is_set()) return false;
    return answer_at_end(query, s, required, options_, too_complex);
}

bool ContentMatcher::test_file(const std::string& path, const StopFlag& stop, platform::ListFailure* why,
                               bool* too_complex) const {
    return test_file(path, stop, why, {}, too_complex);
}

bool ContentMatcher::test_file(const std::string& path, const StopFlag& stop, platform::ListFailure* why,
                               const ReadWatch& watch, bool* too_complex, HitCounter* hits) const {
    auto file = platform::InputFile::open(path, why);
    if (!file) return false;
    if (watch.opened) watch.opened(*file);
    FileStream stream(*file, watch.seen);
    const bool passes = test_stream(stream, stop, too_complex, hits);
    if (why) *why = file->read_failure();  // a failed read ends the test at once, with false
    return passes;
}

bool ContentMatcher::term_candidates(std::size_t index, std::string_view text, std::vector<std::size_t>& out) const {
    const Term& t = terms_[index];
    if (!t.usable || t.regex || t.bytes.empty()) return !t.regex;
    auto all_of = [&](const LiteralFinder& f) {
        for (std::size_t at = f.find(text); at != LiteralFinder::npos; at = f.find(text, at + 1)) out.push_back(at);
    };
    if (options_.hex || t.has_literal) {
        if (options_.hex) {
            for (std::size_t at = text.find(t.bytes); at != std::string_view::npos; at = text.find(t.bytes, at + 1))
                out.push_back(at);
            return true;
        }
        all_of(t.literal);
        for (const LiteralFinder& e : t.escapes) all_of(e);
        return true;
    }
    if (t.anchors.empty()) return false;
    for (const LiteralFinder& a : t.anchors) all_of(a);
    return true;
}

std::vector<std::pair<std::size_t, std::size_t>> ContentMatcher::term_spans(std::size_t index,
                                                                            std::string_view text) const {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const Term& t = terms_[index];
    auto literal_spans = [&](std::string_view hay, std::string_view needle) {
        for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + needle.size()))
            spans.emplace_back(at, at + needle.size());
    };
    if (options_.hex) {
        if (!t.bytes.empty()) literal_spans(text, t.bytes);
        return spans;
    }
    if (!t.usable || t.bytes.empty()) return spans;
    if (t.regex) return t.regex->all_matches(text);
    if (options_.whole_words) {
        pcre2_match_data* md = match_data();
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        for (std::size_t start = 0; start < text.size();) {
            if (pcre2_match(t.pattern.get(), subject, text.size(), start, PCRE2_NO_UTF_CHECK, md, nullptr) < 0) break;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            if (ov[1] <= ov[0]) break;  // a whole-word term is never empty
            spans.emplace_back(ov[0], ov[1]);
            start = ov[1];
        }
        return spans;
    }
    if (options_.case_sensitive) {
        literal_spans(text, t.bytes);
        return spans;
    }
    if (t.literal_ascii && t.literal_decides &&
        std::none_of(t.escapes.begin(), t.escapes.end(), [&](const LiteralFinder& e) { return e.occurs_in(text); })) {
        // Without a character that lowers into one of its letters, an occurrence is the ASCII
        // term itself, its letters in any case.
        const std::size_t n = t.literal.size();
        for (std::size_t at = t.literal.find(text); at != LiteralFinder::npos; at = t.literal.find(text, at + n))
            spans.emplace_back(at, at + n);
        return spans;
    }
    // Lower-cased on both sides, as the plain path compares. The lower-case form may be longer
    // than the text (capital I with dot above), so hits are mapped back character by character;
    // lowering one character alone gives the length it takes in context (only the sigmas depend
    // on context, and both small sigmas take two bytes).
    const std::string lowered = lower_full(text);
    literal_spans(lowered, t.lowered);
    if (spans.empty() || lowered.size() == text.size()) return spans;
    std::vector<std::size_t> low_at, raw_at;  // where each character starts on either side
    std::string one;
    for (std::size_t i = 0, low = 0; i < text.size();) {
        const int n = std::max(1, utf8_char_length(text.data() + i, text.data() + text.size()));
        low_at.push_back(low);
        raw_at.push_back(i);
        lower_full(text.substr(i, static_cast<std::size_t>(n)), one);
        low += one.size();
        i += static_cast<std::size_t>(n);
    }
    low_at.push_back(lowered.size());
    raw_at.push_back(text.size());
    auto char_of = [&](std::size_t low) {
        return static_cast<std::size_t>(std::upper_bound(low_at.begin(), low_at.end(), low) - low_at.begin()) - 1;
    };
    for (auto& [first, second] : spans) {
        first = raw_at[char_of(first)];
        second = raw_at[char_of(second - 1) + 1];
    }
    return spans;
}

}  // namespace qm
