#include "engine/cache/content_summary.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include "engine/content/case_map.h"
#include "engine/content/text_codecs.h"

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
// The whole-word rule only narrows what matches, so the forms ignore it.

namespace qm::cache {

namespace {

constexpr unsigned char kMagic = 'q';
constexpr std::size_t kHeader = 5;  // magic, n, stride, flags, log2 of the bits
constexpr unsigned char kAscii = 1;
constexpr unsigned char kZero = 2;
constexpr unsigned char kSurrogate = 4;
constexpr unsigned char kEmpty = 8;
constexpr unsigned kMinGram = 3;
constexpr unsigned kMaxGram = 8;
constexpr unsigned kMinLog2 = 6;
constexpr unsigned kMaxLog2 = 30;
constexpr std::size_t kStage = 4096;
constexpr std::size_t kHistory = 8;  // staged bytes kept before the next ones: an n-gram's start

// The n-grams are read as little-endian words, as the query spells them out.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kHashFactor = 0x9E3779B97F4A7C15ULL;

constexpr std::uint64_t zero_byte_in(std::uint64_t w) { return (w - kOnes) & ~w & kHigh; }

// A..Z to a..z in a word of ASCII bytes, all eight at once.
constexpr std::uint64_t fold_ascii_word(std::uint64_t w) {
    const std::uint64_t from_a = w + kOnes * (0x80 - 'A');
    const std::uint64_t past_z = w + kOnes * (0x80 - 'Z' - 1);
    return w | ((from_a & ~past_z & kHigh) >> 2);
}

constexpr unsigned char fold_ascii(unsigned char b) {
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

constexpr bool token_char(unsigned char b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z'); }

// The bytes of the token stream: what is left of the file without its high and zero bytes, A..Z
// folded, every other byte but a letter or a digit made 0 (a gap between tokens).
constexpr bool kept(unsigned char b) { return b != 0 && b < 0x80; }

constexpr std::array<unsigned char, 256> kTokenByte = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char f = fold_ascii(static_cast<unsigned char>(b));
        t[b] = token_char(f) ? f : 0;
    }
    return t;
}();

// The same for eight bytes, none of them high or zero.
constexpr std::uint64_t token_bytes(std::uint64_t w) {
    const std::uint64_t f = fold_ascii_word(w);
    auto in = [f](unsigned char lo, unsigned char hi) {
        return (f + kOnes * (0x80 - lo)) & ~(f + kOnes * (0x7F - hi)) & kHigh;
    };
    const std::uint64_t keep = (in('0', '9') | in('a', 'z')) >> 7;
    return f & (keep * 0xFF);
}

// The top bit of each byte that is not zero.
constexpr std::uint64_t nonzero_bytes(std::uint64_t w) { return (((w & ~kHigh) + ~kHigh) | w) & kHigh; }

constexpr std::size_t bucket_of(std::uint64_t gram, unsigned bits_log2) {
    return static_cast<std::size_t>((gram * kHashFactor) >> (64 - bits_log2));
}

std::uint64_t load_word(const void* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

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
        const auto f = fold_ascii(static_cast<unsigned char>(a));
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
            for (std::string& v : run_) v += static_cast<char>(kTokenByte[c]);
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

// Whether a run has a kept n-gram at every place it may stand relative to the stride.
bool run_provable(const std::string& run, unsigned n, unsigned stride) {
    for (unsigned a = 0; a < stride; ++a) {
        bool any = false;
        for (std::size_t i = 0; i + n <= run.size() && !any; ++i)
            any = (a + i + n) % stride == 0 && whole_token(run, i, n);
        if (!any) return false;
    }
    return true;
}

// Whether some summary with the default parameters could show this form absent.
bool provable(const Form& f) {
    if (f.impossible) return true;
    if (f.unknown) return false;
    const SummaryTuning d;
    return std::any_of(f.runs.begin(), f.runs.end(), [&](const std::vector<std::string>& run) {
        return std::all_of(run.begin(), run.end(),
                           [&](const std::string& v) { return run_provable(v, d.gram, d.stride); });
    });
}

// A summary's header and bits, checked to be one the builder makes.
struct View {
    unsigned gram = 0;
    unsigned stride = 0;
    unsigned bits_log2 = 0;
    unsigned char flags = 0;
    const unsigned char* bits = nullptr;
};

bool parse(std::string_view s, View& v) {
    if (s.size() < kHeader || static_cast<unsigned char>(s[0]) != kMagic) return false;
    v.gram = static_cast<unsigned char>(s[1]);
    v.stride = static_cast<unsigned char>(s[2]);
    v.flags = static_cast<unsigned char>(s[3]);
    v.bits_log2 = static_cast<unsigned char>(s[4]);
    if ((v.flags & ~(kAscii | kZero | kSurrogate | kEmpty)) != 0) return false;
    if (v.flags & kEmpty)
        return v.flags == (kEmpty | kAscii) && v.gram == 0 && v.stride == 0 && v.bits_log2 == 0 && s.size() == kHeader;
    if (v.gram < kMinGram || v.gram > kMaxGram) return false;
    if (v.stride == 0 || v.stride > 8 || 8 % v.stride != 0) return false;
    if (v.bits_log2 < kMinLog2 || v.bits_log2 > kMaxLog2) return false;
    if ((v.flags & kAscii) && (v.flags & kSurrogate)) return false;
    if (s.size() != kHeader + (std::size_t{1} << (v.bits_log2 - 3))) return false;
    v.bits = reinterpret_cast<const unsigned char*>(s.data()) + kHeader;
    return true;
}

// Whether the summary shows that a run cannot stand anywhere: wherever it stands relative to the
// stride, one of the n-grams kept there is missing.
bool run_absent(const std::string& run, const View& v) {
    const unsigned n = v.gram;
    for (unsigned a = 0; a < v.stride; ++a) {
        bool missing = false;
        for (std::size_t i = 0; i + n <= run.size() && !missing; ++i) {
            if ((a + i + n) % v.stride != 0 || !whole_token(run, i, n)) continue;
            std::uint64_t gram = 0;
            for (unsigned j = 0; j < n; ++j) gram |= std::uint64_t{static_cast<unsigned char>(run[i + j])} << (8 * j);
            const std::size_t b = bucket_of(gram, v.bits_log2);
            missing = ((v.bits[b >> 3] >> (b & 7)) & 1) == 0;
        }
        if (!missing) return false;
    }
    return true;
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

// ---- builder ----

SummaryBuilder::SummaryBuilder(std::uint64_t expected_size) : SummaryBuilder(expected_size, SummaryTuning{}) {}

SummaryBuilder::SummaryBuilder(std::uint64_t expected_size, const SummaryTuning& tuning)
    : tuning_(tuning), expected_(expected_size) {
    tuning_.gram = std::clamp(tuning_.gram, kMinGram, kMaxGram);
    if (tuning_.stride == 0 || tuning_.stride > 8 || (8 % tuning_.stride) != 0) tuning_.stride = 1;
    const std::uint64_t kib = expected_size / 1024, rest = expected_size % 1024;
    const std::uint64_t bits = kib * tuning_.cap_bits_per_kib + rest * tuning_.cap_bits_per_kib / 1024;
    tuning_.min_bits_log2 = std::clamp(tuning_.min_bits_log2, kMinLog2, kMaxLog2);
    tuning_.max_bits_log2 = std::clamp(tuning_.max_bits_log2, tuning_.min_bits_log2, kMaxLog2);
    bits_log2_ = std::clamp(bits == 0 ? 0u : static_cast<unsigned>(std::bit_width(bits) - 1), tuning_.min_bits_log2,
                            tuning_.max_bits_log2);
    buckets_ = std::make_unique<unsigned char[]>(std::size_t{1} << bits_log2_);
    staged_ = std::make_unique<unsigned char[]>(kHistory + kStage + 8);
}

SummaryBuilder::~SummaryBuilder() = default;

std::size_t SummaryBuilder::stage_odd_word(std::uint64_t w, unsigned char* out) {
    high_bits_ |= w & kHigh;
    zero_bytes_ |= zero_byte_in(w);
    surrogate_bytes_ |= zero_byte_in((w & (kOnes * 0xF8)) ^ (kOnes * 0xD8));
    // Keep the other bytes in order; a left-out byte is written and then overwritten.
    std::size_t k = 0;
    for (int j = 0; j < 8; ++j) {
        const auto b = static_cast<unsigned char>(w >> (8 * j));
        out[k] = kTokenByte[b];
        k += kept(b);
    }
    return k;
}

void SummaryBuilder::add(std::string_view bytes) {
    added_ += bytes.size();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    unsigned char* const data = staged_.get() + kHistory;
    for (; end - p >= 8; p += 8) {
        const std::uint64_t w = load_word(p);
        if (((w & kHigh) | zero_byte_in(w)) == 0) {
            const std::uint64_t t = token_bytes(w);
            std::memcpy(data + staged_size_, &t, 8);
            staged_size_ += 8;
        } else {
            staged_size_ += stage_odd_word(w, data + staged_size_);
        }
        if (staged_size_ >= kStage) hash_staged(false);
    }
    for (; p < end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        high_bits_ |= b & 0x80;
        zero_bytes_ |= b == 0 ? 0x80 : 0;
        surrogate_bytes_ |= (b & 0xF8) == 0xD8 ? 1 : 0;
        data[staged_size_] = kTokenByte[b];
        staged_size_ += kept(b);
        if (staged_size_ >= kStage) hash_staged(false);
    }
}

namespace {

// Sets the bucket of every n-gram that ends at data[0..end), each read with the bytes before it
// (data is preceded by the last bytes hashed before). One is kept when none of its bytes is a
// gap: the others are letters and digits, so subtracting one from each byte sets a top bit only
// for a gap. The rest go to bucket 0, which is as if it were always set; the bucket is worked
// out for every n-gram alike, so that the loop has no branch to mispredict.
template <unsigned N, unsigned Stride>
void hash_grams(const unsigned char* data, std::size_t end, unsigned char* buckets, unsigned bits_log2) {
    constexpr unsigned kShift = 64 - 8 * N;
    constexpr std::uint64_t kGramOnes = kOnes >> kShift, kGramHigh = kHigh >> kShift;
#pragma GCC unroll 8
    for (std::size_t at = Stride - 1; at < end; at += Stride) {
        const std::uint64_t gram = load_word(data + at - 7) >> kShift;
        const std::uint64_t keep = (((gram - kGramOnes) & kGramHigh) == 0) ? ~std::uint64_t{0} : 0;
        buckets[bucket_of(gram, bits_log2) & keep] = 1;
    }
}

template <unsigned N>
void hash_grams(unsigned stride, const unsigned char* data, std::size_t end, unsigned char* buckets, unsigned k) {
    switch (stride) {
        case 1: hash_grams<N, 1>(data, end, buckets, k); break;
        case 2: hash_grams<N, 2>(data, end, buckets, k); break;
        case 4: hash_grams<N, 4>(data, end, buckets, k); break;
        default: hash_grams<N, 8>(data, end, buckets, k); break;
    }
}

}  // namespace

void SummaryBuilder::hash_staged(bool all) {
    unsigned char* const data = staged_.get() + kHistory;
    // Only whole words wait for the next bytes, so that the stride's places stay where the
    // token stream's words begin; the last bytes are hashed by finish().
    const std::size_t end = all ? staged_size_ : staged_size_ / 8 * 8;
    unsigned char* const b = buckets_.get();
    const unsigned s = tuning_.stride, k = bits_log2_;
    switch (tuning_.gram) {
        case 3: hash_grams<3>(s, data, end, b, k); break;
        case 4: hash_grams<4>(s, data, end, b, k); break;
        case 5: hash_grams<5>(s, data, end, b, k); break;
        case 6: hash_grams<6>(s, data, end, b, k); break;
        case 7: hash_grams<7>(s, data, end, b, k); break;
        default: hash_grams<8>(s, data, end, b, k); break;
    }
    std::memmove(staged_.get(), data + end - kHistory, kHistory + staged_size_ - end);
    staged_size_ -= end;
}

std::string SummaryBuilder::finish() {
    if (added_ != expected_) return {};
    if (added_ == 0) return std::string{static_cast<char>(kMagic), 0, 0, static_cast<char>(kEmpty | kAscii), 0};
    hash_staged(true);
    unsigned char flags = 0;
    if ((high_bits_ & kHigh) == 0) flags |= kAscii;
    if (zero_bytes_ != 0) flags |= kZero;
    if (surrogate_bytes_ != 0) flags |= kSurrogate;
    // Halve the set (bucket 2i and 2i+1 become i: the hash's top bits less one) while it stays
    // sparse enough; a file with few distinct n-grams gets a small summary.
    unsigned char* b = buckets_.get();
    std::size_t n = std::size_t{1} << bits_log2_;
    for (; bits_log2_ > tuning_.min_bits_log2; --bits_log2_) {
        std::size_t set = 0;
        for (std::size_t i = 0; i < n / 2; ++i) set += b[2 * i] | b[2 * i + 1];
        if (set * 100 > n / 2 * tuning_.fill_percent) break;
        for (std::size_t i = 0; i < n / 2; ++i) b[i] = b[2 * i] | b[2 * i + 1];
        n /= 2;
    }
    std::string out(kHeader + n / 8, '\0');
    out[0] = static_cast<char>(kMagic);
    out[1] = static_cast<char>(tuning_.gram);
    out[2] = static_cast<char>(tuning_.stride);
    out[3] = static_cast<char>(flags);
    out[4] = static_cast<char>(bits_log2_);
    for (std::size_t i = 0; i < n / 8; ++i) {
        unsigned byte = 0;
        for (unsigned j = 0; j < 8; ++j) byte |= unsigned{b[8 * i + j]} << j;
        out[kHeader + i] = static_cast<char>(byte);
    }
    return out;
}

// ---- query ----

struct SummaryQuery::Term {
    Form narrow[2];  // a file of ASCII bytes only; any other
    Form utf16[2];   // little-endian, big-endian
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
    auto escapable = [&](char32_t a) { return escapes->escapable[fold_ascii(static_cast<unsigned char>(a))]; };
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

bool has_non_ascii(const std::string& s) { return !is_ascii(s); }

}  // namespace

SummaryQuery::SummaryQuery(const std::vector<std::string>& terms, const ContentOptions& options)
    : options_(options), terms_(terms), lazy_(std::make_unique<Lazy>()) {
    if (options_.regex || terms_.empty()) return;
    const bool caseless_text = !options_.hex && !options_.case_sensitive;
    // A term with other letters than ASCII asks ICU anyway (the content test lower-cases it).
    const bool now = caseless_text && std::any_of(terms_.begin(), terms_.end(), has_non_ascii);
    const CaseEscapes* escapes = now ? &case_escapes() : nullptr;
    for (const std::string& t : terms_) prepared_.push_back(prepare(t, options_, escapes));
    pending_ = caseless_text && !now;
    auto term_provable = [&](const Term& t) {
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
        for (const std::string& t : terms_) lazy_->terms.push_back(prepare(t, options_, &escapes));
    });
    return *lazy_;
}

bool SummaryQuery::term_absent(const Term& t, std::string_view summary) const {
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
    if (options_.regex || prepared_.empty()) return false;
    // Only the forms for files of ASCII bytes read as narrow text do without the case relatives.
    const bool narrow_ascii_only = (v.flags & kAscii) != 0 && options_.encoding != Encoding::Utf16 &&
        options_.encoding != Encoding::Utf16Be && (options_.encoding != Encoding::Auto || (v.flags & kZero) == 0);
    const std::vector<Term>& terms = pending_ && !narrow_ascii_only ? lazy().terms : prepared_;
    if (options_.all_terms)
        return std::any_of(terms.begin(), terms.end(), [&](const Term& t) { return term_absent(t, summary); });
    return std::all_of(terms.begin(), terms.end(), [&](const Term& t) { return term_absent(t, summary); });
}

}  // namespace qm::cache
