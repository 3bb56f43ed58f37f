#include "engine/cache/content_summary.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <mutex>

#include "engine/cache/summary_format.h"
#include "engine/content/case_map.h"
#include "engine/content/regex_literals.h"
#include "engine/content/text_codecs.h"
#include "text/ascii_case.h"

// The query's side. An occurrence of a term in the text a window decodes to lies in a span of the
// file's bytes; when the span's bytes are known up to case (a "form" of the term), P(span) is a
// run of P(file), so every kept n-gram of P(form) is in the set. A form is made per way the text
// can come to be:
//
// - UTF-8, the code pages and ASCII ("narrow"): every byte a decoder drops is a high byte, and so
//   is every byte of a non-ASCII character; an ASCII character is its own byte. So P(span) is the
//   term's ASCII characters, side by side, whatever else stood between them. In a file of ASCII
//   bytes only, a non-ASCII character of the term cannot occur at all.
// - UTF-16: the units of the term's characters, exactly; only when the file has no byte that
//   could be half of a surrogate (D8..DF), since a lone surrogate is dropped and could stand
//   between two characters. Auto can pick UTF-16 only for a file with a zero byte or a high one.
// - Case ignored: an ASCII letter of the term may come from a non-ASCII character whose case
//   mapping gives it (the Kelvin sign lower-cases to k). Which letters can, and which non-ASCII
//   characters have an ASCII letter among their case relatives, is read from ICU at run time
//   (case_escapes). Where the file has high bytes, such a letter is tried with and without it
//   in the narrow forms (the character it came from is left out of P); in UTF-16 it ends a run,
//   since any two bytes make a character there. Other non-ASCII characters of a case-blind term
//   come from non-ASCII characters: left out in the narrow forms, the end of a run in UTF-16
//   (their units vary with case). The plain search compares lower-case forms, so its characters
//   are those of the lower-cased term; the whole-word pattern compares one character with one,
//   so its are the term's own.
//
// The whole-word rule only narrows what matches, so the forms ignore it. A regular expression
// is checked by the literals one of which every match holds (regex_literals.h): they are plain
// ASCII text in the decoded text, so each has the forms of a keyword, and the pattern cannot
// match where none of them can stand.

namespace qm::cache {

namespace {

using namespace summary_format;

// Case relatives from ICU: the ASCII characters that a non-ASCII character can turn into
// (simple or full lower case, case folding), and those non-ASCII characters. Only characters
// that change under some case mapping can, so the walk covers ICU's sets of those.
struct CaseEscapes {
    bool usable = false;  // ICU agreed on ASCII and every lower-case form is a character or more
    std::array<bool, 128> escapable{};
    std::vector<char32_t> related;  // sorted
};

CaseEscapes derive_case_escapes() {
    CaseEscapes e;
    UErrorCode err = U_ZERO_ERROR;
    static const UChar kPattern[] =
        u"[[:Changes_When_Lowercased:][:Changes_When_Casefolded:][:Changes_When_Casemapped:]]";
    USet* set = uset_openPattern(kPattern, -1, &err);
    if (set == nullptr || U_FAILURE(err)) return e;
    bool usable = true;
    std::string one, lowered;
    auto note = [&](char32_t c, char32_t a) {
        if (a < 0x80) {
            e.escapable[a] = true;
            e.related.push_back(c);
        }
    };
    for (int32_t i = 0, n = uset_getItemCount(set); i < n; ++i) {
        UChar32 first = 0, last = 0;
        UErrorCode item_err = U_ZERO_ERROR;
        if (uset_getItem(set, i, &first, &last, nullptr, 0, &item_err) != 0 || U_FAILURE(item_err)) continue;
        for (UChar32 c = first; c <= last; ++c) {
            if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) continue;
            const auto cp = static_cast<char32_t>(c);
            note(cp, static_cast<char32_t>(u_tolower(c)));
            note(cp, static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
            one.clear();
            append_utf8(cp, one);
            lower_full(one, lowered);
            if (lowered.empty()) usable = false;
            for (char ch : lowered) note(cp, static_cast<unsigned char>(ch));
        }
    }
    uset_close(set);
    // The summary folds A..Z and nothing else; the matcher's case rules must do the same.
    for (UChar32 a = 0; a < 0x80; ++a) {
        const auto f = text::lower_ascii(static_cast<unsigned char>(a));
        if (u_tolower(a) != f || u_foldCase(a, U_FOLD_CASE_DEFAULT) != f) usable = false;
    }
    std::sort(e.related.begin(), e.related.end());
    e.related.erase(std::unique(e.related.begin(), e.related.end()), e.related.end());
    e.usable = usable;
    return e;
}

const CaseEscapes& case_escapes() {
    static const CaseEscapes escapes = derive_case_escapes();
    return escapes;
}

// What an occurrence's bytes must hold: runs of P(bytes), each with its alternatives (a letter
// that may come from a character that P leaves out gives two: with the letter, without it).
struct Form {
    bool impossible = false;  // no occurrence can exist in this form
    bool unknown = false;     // not worked out: proves nothing
    std::vector<std::vector<std::string>> runs;
};

class FormWriter {
public:
    static constexpr std::size_t kMaxAlternatives = 64;

    void bytes(std::string_view b) {
        for (char ch : b) {
            const auto c = static_cast<unsigned char>(ch);
            if (!kept(c)) continue;
            for (std::string& v : run_) v += static_cast<char>(token_byte(c));
        }
    }
    // A letter that is there, or that came from a character P leaves out; past a number of
    // alternatives, the run ends there instead.
    void letter_or_nothing(std::string_view b) {
        if (run_.size() * 2 > kMaxAlternatives) {
            split();
            return;
        }
        std::vector<std::string> without = run_;
        bytes(b);
        run_.insert(run_.end(), without.begin(), without.end());
    }
    void split() {
        if (std::any_of(run_.begin(), run_.end(), [](const std::string& v) { return !v.empty(); }))
            form_.runs.push_back(std::move(run_));
        run_.assign(1, std::string());
    }
    void impossible() { form_.impossible = true; }
    Form take() {
        split();
        return std::move(form_);
    }

private:
    Form form_;
    std::vector<std::string> run_{std::string()};
};

std::string utf16_of(char32_t c, bool big_endian) {
    std::string out;
    append_utf16(c, big_endian, out);
    return out;
}

// Whether n-gram i of a run (bytes i..i+n-1) is one the builder keeps, wherever the run stands:
// every byte a letter or a digit.
bool whole_token(const std::string& run, std::size_t i, unsigned n) {
    for (unsigned j = 0; j < n; ++j)
        if (run[i + j] == 0) return false;
    return true;
}

std::uint64_t gram_at(const std::string& run, std::size_t i, unsigned n) {
    std::uint64_t gram = 0;
    for (unsigned j = 0; j < n; ++j) gram |= std::uint64_t{static_cast<unsigned char>(run[i + j])} << (8 * j);
    return gram;
}

// Whether a run has an n-gram that a builder with these parameters keeps wherever the run stands.
bool run_provable(const std::string& run, unsigned n, unsigned sample) {
    for (std::size_t i = 0; i + n <= run.size(); ++i)
        if (whole_token(run, i, n) && sampled(gram_hash(gram_at(run, i, n), n), sample)) return true;
    return false;
}

// Whether some summary with the default parameters could show this form absent.
bool provable(const Form& f) {
    if (f.impossible) return true;
    if (f.unknown) return false;
    const SummaryTuning d;
    return std::any_of(f.runs.begin(), f.runs.end(), [&](const std::vector<std::string>& run) {
        return std::all_of(run.begin(), run.end(),
                           [&](const std::string& v) { return run_provable(v, d.gram, d.sample); });
    });
}

// A summary's header and bits, checked to be one the builder makes.
struct View {
    unsigned gram = 0;
    unsigned sample = 0;
    unsigned bits_log2 = 0;
    unsigned char flags = 0;
    const unsigned char* bits = nullptr;
};

bool parse(std::string_view s, View& v) {
    if (s.size() < kHeader || static_cast<unsigned char>(s[0]) != kMagic) return false;
    v.gram = static_cast<unsigned char>(s[1]);
    v.sample = static_cast<unsigned char>(s[2]);
    v.flags = static_cast<unsigned char>(s[3]);
    v.bits_log2 = static_cast<unsigned char>(s[4]);
    if ((v.flags & ~(kAscii | kZero | kSurrogate | kEmpty)) != 0) return false;
    if (v.flags & kEmpty)
        return v.flags == (kEmpty | kAscii) && v.gram == 0 && v.sample == 0 && v.bits_log2 == 0 && s.size() == kHeader;
    if (v.gram < kMinGram || v.gram > kMaxGram) return false;
    if (v.sample > kMaxSample) return false;
    if (v.bits_log2 < kMinLog2 || v.bits_log2 > kMaxLog2) return false;
    if ((v.flags & kAscii) && (v.flags & kSurrogate)) return false;
    if (s.size() != kHeader + (std::size_t{1} << (v.bits_log2 - 3))) return false;
    v.bits = reinterpret_cast<const unsigned char*>(s.data()) + kHeader;
    return true;
}

// Whether the summary shows that a run cannot stand anywhere: one of its n-grams that the
// builder kept is missing.
bool run_absent(const std::string& run, const View& v) {
    const unsigned n = v.gram;
    for (std::size_t i = 0; i + n <= run.size(); ++i) {
        if (!whole_token(run, i, n)) continue;
        const std::uint32_t hash = gram_hash(gram_at(run, i, n), n);
        if (!sampled(hash, v.sample)) continue;
        const std::size_t b = bucket_of(hash, v.sample, v.bits_log2);
        if (((v.bits[b >> 3] >> (b & 7)) & 1) == 0) return true;
    }
    return false;
}

// Whether no occurrence has this form: some run is absent in every one of its alternatives.
bool form_absent(const Form& f, const View& v) {
    if (f.impossible) return true;
    if (f.unknown) return false;
    return std::any_of(f.runs.begin(), f.runs.end(), [&](const std::vector<std::string>& run) {
        return std::all_of(run.begin(), run.end(), [&](const std::string& alt) { return run_absent(alt, v); });
    });
}

}  // namespace

// ---- query ----

struct SummaryQuery::Term {
    Form narrow[2];  // a file of ASCII bytes only; any other
    Form utf16[2];   // little-endian, big-endian
    // A regular expression: the literals one of which every match holds, each as a term of its
    // own. The pattern cannot match where none of them occurs.
    std::vector<Term> any_of;
};

struct SummaryQuery::Lazy {
    std::once_flag once;
    std::vector<Term> terms;  // with the case relatives, for the forms that need them
};

namespace {

// The forms of one term. `escapes` is null when ICU has not been asked: the forms that depend
// on case relatives are then left unknown.
SummaryQuery::Term prepare(const std::string& term, const ContentOptions& o, const CaseEscapes* escapes) {
    SummaryQuery::Term t;
    if (o.hex) {
        FormWriter w;
        w.bytes(term);
        t.narrow[0] = w.take();
        t.narrow[1] = t.narrow[0];
        return t;
    }
    if (!is_valid_utf8(term)) {
        // The content test never finds such a term.
        for (Form* f : {&t.narrow[0], &t.narrow[1], &t.utf16[0], &t.utf16[1]}) f->impossible = true;
        return t;
    }
    const bool caseless = !o.case_sensitive;
    const std::u32string key = utf8_code_points(caseless && !o.whole_words ? lower_full(term) : term);
    const bool relatives_known = escapes != nullptr && escapes->usable;
    // The whole-word pattern keeps the term's case, so its capitals are checked as small letters.
    auto escapable = [&](char32_t a) { return escapes->escapable[text::lower_ascii(static_cast<unsigned char>(a))]; };
    auto related = [&](char32_t c) { return std::binary_search(escapes->related.begin(), escapes->related.end(), c); };
    FormWriter ascii_file, other_file, utf16[2];
    bool ascii_unknown = false;
    std::string utf8;
    for (char32_t c : key) {
        utf8.clear();
        append_utf8(c, utf8);
        if (!caseless) {
            if (c >= 0x80) ascii_file.impossible();
            ascii_file.bytes(utf8);
            other_file.bytes(utf8);
            for (int be = 0; be < 2; ++be) utf16[be].bytes(utf16_of(c, be == 1));
            continue;
        }
        if (c < 0x80) {
            ascii_file.bytes(utf8);
            if (!relatives_known) continue;
            if (escapable(c)) {
                // In the narrow encodings the character it may come from is high bytes, all left
                // out; in UTF-16 its units take the letter's place.
                other_file.letter_or_nothing(utf8);
                for (FormWriter& u : utf16) u.split();
            } else {
                other_file.bytes(utf8);
                for (int be = 0; be < 2; ++be) utf16[be].bytes(utf16_of(c, be == 1));
            }
            continue;
        }
        for (FormWriter& u : utf16) u.split();
        if (!o.whole_words) {
            // A lower-cased ASCII character is ASCII: this one came from a non-ASCII one.
            ascii_file.impossible();
        } else if (!relatives_known) {
            ascii_unknown = true;
        } else if (related(c)) {
            ascii_file.split();
            other_file.split();
        } else {
            ascii_file.impossible();
        }
    }
    t.narrow[0] = ascii_file.take();
    t.narrow[0].unknown = ascii_unknown && !t.narrow[0].impossible;
    t.narrow[1] = other_file.take();
    t.utf16[0] = utf16[0].take();
    t.utf16[1] = utf16[1].take();
    if (caseless && !relatives_known) {
        t.narrow[1] = Form{};
        t.narrow[1].unknown = true;
        t.utf16[0] = t.utf16[1] = t.narrow[1];
    }
    return t;
}

// A term as the content test takes it. A regular expression's literals are plain text in the
// text the pattern runs on, whatever the encoding, so each gets the forms of a keyword; the
// whole-word rule only narrows what the pattern matches. A pattern without literals (or one the
// analysis does not understand) proves nothing.
SummaryQuery::Term prepare_term(const std::string& term, const ContentOptions& o, const CaseEscapes* escapes) {
    if (!o.regex || o.hex) return prepare(term, o, escapes);
    SummaryQuery::Term t;
    const RegexLiterals analysis = is_valid_utf8(term) ? analyse_regex(term, !o.case_sensitive) : RegexLiterals{};
    if (analysis.literals.empty()) {
        for (Form* f : {&t.narrow[0], &t.narrow[1], &t.utf16[0], &t.utf16[1]}) f->unknown = true;
        return t;
    }
    ContentOptions plain = o;
    plain.regex = false;
    plain.whole_words = false;
    for (const std::string& literal : analysis.literals) t.any_of.push_back(prepare(literal, plain, escapes));
    return t;
}

bool has_non_ascii(const std::string& s) { return !is_ascii(s); }

}  // namespace

SummaryQuery::SummaryQuery(const std::vector<std::string>& terms, const ContentOptions& options)
    : options_(options), terms_(terms), lazy_(std::make_unique<Lazy>()) {
    if (terms_.empty()) return;
    const bool caseless_text = !options_.hex && !options_.case_sensitive;
    // A term with other letters than ASCII asks ICU anyway (the content test lower-cases it).
    const bool now = caseless_text && std::any_of(terms_.begin(), terms_.end(), has_non_ascii);
    const CaseEscapes* escapes = now ? &case_escapes() : nullptr;
    for (const std::string& t : terms_) prepared_.push_back(prepare_term(t, options_, escapes));
    pending_ = caseless_text && !now;
    std::function<bool(const Term&)> term_provable = [&](const Term& t) {
        if (!t.any_of.empty()) return std::all_of(t.any_of.begin(), t.any_of.end(), term_provable);
        if (options_.hex) return provable(t.narrow[0]);
        if (options_.encoding == Encoding::Utf16 || options_.encoding == Encoding::Utf16Be) {
            // Case-blind UTF-16 forms wait for ICU; two ASCII characters make a 4-byte run.
            if (t.utf16[0].unknown) return true;
            return provable(t.utf16[0]) && provable(t.utf16[1]);
        }
        return provable(t.narrow[0]);
    };
    useful_ = options_.all_terms ? std::any_of(prepared_.begin(), prepared_.end(), term_provable)
                                 : std::all_of(prepared_.begin(), prepared_.end(), term_provable);
}

SummaryQuery::~SummaryQuery() = default;

bool SummaryQuery::useful() const { return useful_; }

const SummaryQuery::Lazy& SummaryQuery::lazy() const {
    std::call_once(lazy_->once, [this] {
        const CaseEscapes& escapes = case_escapes();
        for (const std::string& t : terms_) lazy_->terms.push_back(prepare_term(t, options_, &escapes));
    });
    return *lazy_;
}

bool SummaryQuery::term_absent(const Term& t, std::string_view summary) const {
    if (!t.any_of.empty())
        return std::all_of(t.any_of.begin(), t.any_of.end(), [&](const Term& l) { return term_absent(l, summary); });
    View v;
    if (!parse(summary, v)) return false;
    if (options_.hex) return form_absent(t.narrow[0], v);
    const bool ascii = (v.flags & kAscii) != 0;
    bool narrow = false, utf16 = false;
    switch (options_.encoding) {
        case Encoding::Utf16:
        case Encoding::Utf16Be: utf16 = true; break;
        case Encoding::Auto:
            narrow = true;
            // Auto reads UTF-16 only after a byte-order mark (high bytes) or with zero bytes.
            utf16 = !ascii || (v.flags & kZero) != 0;
            break;
        default: narrow = true; break;
    }
    if (narrow && !form_absent(t.narrow[ascii ? 0 : 1], v)) return false;
    if (utf16) {
        if (v.flags & kSurrogate) return false;
        if (!form_absent(t.utf16[0], v) || !form_absent(t.utf16[1], v)) return false;
    }
    return true;
}

bool SummaryQuery::proves_no_match(std::string_view summary) const {
    View v;
    if (!parse(summary, v)) return false;
    // The content test finds nothing in an empty file, whatever it looks for.
    if (v.flags & kEmpty) return true;
    if (prepared_.empty()) return false;
    // Only the forms for files of ASCII bytes read as narrow text do without the case relatives.
    const bool narrow_ascii_only = (v.flags & kAscii) != 0 && options_.encoding != Encoding::Utf16 &&
        options_.encoding != Encoding::Utf16Be && (options_.encoding != Encoding::Auto || (v.flags & kZero) == 0);
    const std::vector<Term>& terms = pending_ && !narrow_ascii_only ? lazy().terms : prepared_;
    if (options_.all_terms)
        return std::any_of(terms.begin(), terms.end(), [&](const Term& t) { return term_absent(t, summary); });
    return std::all_of(terms.begin(), terms.end(), [&](const Term& t) { return term_absent(t, summary); });
}

}  // namespace qm::cache
