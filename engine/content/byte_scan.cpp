/*
 * Scans raw bytes with vector instructions where the build and the processor offer them, and byte
 * by byte for what is left over. It measures a leading ASCII run, looks for UTF-16 surrogates,
 * finds a literal, and finds ASCII characters in order with bytes from 0x80 up allowed between
 * them. Each finder's constructor turns its pattern into a value and a mask, so that a byte
 * matches when (byte | mask) == value, and picks the rarest positions from a frequency table. A
 * literal search filters starts by two such positions before comparing in full; a gapped search
 * finds its one rarest character that way, then extends in both directions.
 */
#include "engine/content/byte_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QM_HAVE_SSE2 1
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
// The AVX2 functions carry their own target attribute, so the rest of the build need not assume
// AVX2; cpu_has_avx2() decides at run time.
#define QM_HAVE_AVX2_DISPATCH 1
#endif

namespace qm {

namespace {

// Rough frequency of each byte in text and source code (higher is more common); used only to
// pick the two pattern bytes that give the fewest false candidates.
constexpr std::array<std::uint8_t, 256> make_byte_frequency() {
    std::array<std::uint8_t, 256> f{};
    for (int b = 0; b < 256; ++b) f[b] = b >= 0x80 ? 8 : 20;
    f[0] = 60;
    f[0xFF] = 30;
    const char* letters = "etaoinsrhldcumfpgwybvkxjqz";
    for (int i = 0; letters[i]; ++i) {
        // Runs from 250 for 'e' down to 25 for 'z', so it fits a byte; the capital gets a third,
        // 83 for 'E' and 8 for 'Z'.
        const int v = 250 - i * 9;
        f[static_cast<unsigned char>(letters[i])] = static_cast<std::uint8_t>(v);
        f[static_cast<unsigned char>(letters[i] - 32)] = static_cast<std::uint8_t>(v / 3);
    }
    f[' '] = 255;
    f['\n'] = 200;
    f['\t'] = 120;
    f['\r'] = 50;
    for (char c = '0'; c <= '9'; ++c) f[static_cast<unsigned char>(c)] = c <= '2' ? 120 : 90;
    const char* punct = "_.,()=;-*/\"#:{}'[]<>&+\\%!?|@$^~`";
    // With 32 characters the last one gets 150 - 31 * 4 = 26, so the value stays positive.
    for (int i = 0; punct[i]; ++i) f[static_cast<unsigned char>(punct[i])] = static_cast<std::uint8_t>(150 - i * 4);
    return f;
}

constexpr auto kByteFrequency = make_byte_frequency();

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

#if QM_HAVE_AVX2_DISPATCH
// May run only after cpu_has_avx2() said yes, since another processor would fault on these
// instructions.
__attribute__((target("avx2"))) std::size_t ascii_prefix_avx2(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        // The sign bits tell only that one of the 64 bytes is 0x80 or more; the 32-byte loop below
        // then starts at the same block and finds which.
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) break;
    }
    for (; i + 32 <= n; i += 32) {
        const int m = _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}
#endif

}  // namespace

bool cpu_has_avx2() {
#if QM_HAVE_AVX2_DISPATCH
    // Asked once and kept, as the searches call this every time.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Returns the index of the first byte of 0x80 or more, or n when there is none.
std::size_t ascii_prefix_length(const std::uint8_t* p, std::size_t n) {
#if QM_HAVE_AVX2_DISPATCH
    if (cpu_has_avx2()) return ascii_prefix_avx2(p, n);
#endif
    std::size_t i = 0;
#if QM_HAVE_SSE2
    for (; i + 16 <= n; i += 16) {
        const int m = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        // A set bit proves that a byte of 0x80 or more lies within these 16, so the inner loop
        // needs no bound check.
        if (m != 0) {
            while (p[i] < 0x80) ++i;
            return i;
        }
    }
#endif
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

// A surrogate unit is 0xD800 to 0xDFFF, so its high byte has 0xD8 in the top five bits: 0xDE &
// 0xF8 is 0xD8, while 0xE0 & 0xF8 is 0xE0. Units are counted from `start`, and a last odd byte is
// ignored.
bool has_surrogate_unit(std::string_view bytes, std::size_t start, bool big_endian) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = start;
#if QM_HAVE_SSE2
    // The high byte of each unit sits at odd offsets from `start` (little-endian) or even ones.
    const int lanes = big_endian ? 0x5555 : 0xAAAA;
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xF8));
    const __m128i surrogate = _mm_set1_epi8(static_cast<char>(0xD8));
    // Steps of 16 keep `i` on a unit boundary, so the same lanes hold the high bytes in every
    // block.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), surrogate)) & lanes) return true;
    }
#endif
    for (; i + 1 < n; i += 2)
        if ((p[big_endian ? i : i + 1] & 0xF8) == 0xD8) return true;
    return false;
}

LiteralFinder::LiteralFinder(std::string_view pattern, bool ascii_caseless)
    : value_(pattern), mask_(pattern.size(), '\0') {
    for (std::size_t i = 0; i < value_.size(); ++i) {
        const auto c = static_cast<unsigned char>(value_[i]);
        // Only letters get the mask: on '@' (0x40) it would make '`' (0x60) match too. For 'K',
        // 0x4B | 0x20 gives 0x6B, the stored 'k'.
        if (ascii_caseless && is_ascii_letter(c)) {
            value_[i] = static_cast<char>(c | 0x20);
            mask_[i] = 0x20;
        }
    }
    auto weight = [&](std::size_t i) {
        const auto c = static_cast<unsigned char>(value_[i]);
        int w = kByteFrequency[c];
        // A caseless letter is met in both cases, so both frequencies count: 250 + 83 for 'e'.
        if (mask_[i]) w += kByteFrequency[c & ~0x20u];
        return w;
    };
    // Leaves before size() - 1 below could wrap around; find() handles the empty pattern itself.
    if (value_.empty()) return;
    rare1_ = 0;
    for (std::size_t i = 1; i < value_.size(); ++i)
        if (weight(i) < weight(rare1_)) rare1_ = i;
    // Starts at a position other than rare1_, which a one-byte pattern does not have: there both
    // stay 0. For "the" the weights are 241, 178 and 250, so rare1_ is 1 and rare2_ is 0.
    rare2_ = rare1_ == 0 ? value_.size() - 1 : 0;
    for (std::size_t i = 0; i < value_.size(); ++i)
        if (i != rare1_ && weight(i) < weight(rare2_)) rare2_ = i;
}

namespace {

struct Needle {
    const std::uint8_t* value;
    const std::uint8_t* mask;
    std::size_t len;
    std::size_t rare1;
    std::size_t rare2;
};

// The caller must make sure that nd.len bytes can be read at `p`.
inline bool needle_at(const Needle& nd, const std::uint8_t* p) {
    for (std::size_t k = 0; k < nd.len; ++k)
        if ((p[k] | nd.mask[k]) != nd.value[k]) return false;
    return true;
}

// `bits` must not be 0: the builtin is undefined for it and the loop would find no bit to stop at.
inline unsigned lowest_bit(unsigned bits) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctz(bits));
#else
    unsigned bit = 0;
    while (((bits >> bit) & 1u) == 0) ++bit;
    return bit;
#endif
}

// Each vector scan tests the candidate starts [*next, ...) for which a whole vector can be
// loaded at both rare offsets; it returns a match or npos and leaves in *next the first start it
// did not test, for the scalar tail.
#if QM_HAVE_AVX2_DISPATCH
__attribute__((target("avx2"))) std::size_t scan_avx2(const Needle& nd, const std::uint8_t* h, std::size_t n,
                                                      std::size_t* next) {
    const __m256i v1 = _mm256_set1_epi8(static_cast<char>(nd.value[nd.rare1]));
    const __m256i m1 = _mm256_set1_epi8(static_cast<char>(nd.mask[nd.rare1]));
    const __m256i v2 = _mm256_set1_epi8(static_cast<char>(nd.value[nd.rare2]));
    const __m256i m2 = _mm256_set1_epi8(static_cast<char>(nd.mask[nd.rare2]));
    std::size_t i = *next;
    // The last start of the block, i + 31, needs len bytes, and both loads end within the same
    // bound because the rare offsets are below len. With len 5 and n 40, one block tests starts 0
    // to 31 and the tail gets 32 to 35.
    for (; i + nd.len + 31 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + nd.rare1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + nd.rare2));
        const __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, m1), v1),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(b, m2), v2));
        auto bits = static_cast<unsigned>(_mm256_movemask_epi8(eq));
        while (bits != 0) {
            const std::size_t at = i + lowest_bit(bits);
            if (needle_at(nd, h + at)) return at;
            // Clears the lowest bit, so candidates are tried from left to right and the first
            // match is the leftmost.
            bits &= bits - 1;
        }
    }
    *next = i;
    return LiteralFinder::npos;
}
#endif

#if QM_HAVE_SSE2
// The same scan as scan_avx2() with 16 starts to a block, hence the 15 in the loop's bound.
std::size_t scan_sse2(const Needle& nd, const std::uint8_t* h, std::size_t n, std::size_t* next) {
    const __m128i v1 = _mm_set1_epi8(static_cast<char>(nd.value[nd.rare1]));
    const __m128i m1 = _mm_set1_epi8(static_cast<char>(nd.mask[nd.rare1]));
    const __m128i v2 = _mm_set1_epi8(static_cast<char>(nd.value[nd.rare2]));
    const __m128i m2 = _mm_set1_epi8(static_cast<char>(nd.mask[nd.rare2]));
    std::size_t i = *next;
    for (; i + nd.len + 15 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + nd.rare1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + nd.rare2));
        const __m128i eq =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, m1), v1), _mm_cmpeq_epi8(_mm_or_si128(b, m2), v2));
        auto bits = static_cast<unsigned>(_mm_movemask_epi8(eq));
        while (bits != 0) {
            const std::size_t at = i + lowest_bit(bits);
            if (needle_at(nd, h + at)) return at;
            bits &= bits - 1;
        }
    }
    *next = i;
    return LiteralFinder::npos;
}
#endif

}  // namespace

std::size_t LiteralFinder::find(std::string_view hay, std::size_t from) const {
    const auto* h = reinterpret_cast<const std::uint8_t*>(hay.data());
    const std::size_t n = hay.size();
    const std::size_t len = value_.size();
    if (from > n) return npos;
    if (len == 0) return from;
    // Subtracting is sound only after the check that `from` is not past the end; it also avoids a
    // sum that could overflow.
    if (len > n - from) return npos;
    const Needle nd{reinterpret_cast<const std::uint8_t*>(value_.data()),
                    reinterpret_cast<const std::uint8_t*>(mask_.data()), len, rare1_, rare2_};
    std::size_t i = from;
    std::size_t found = npos;
#if QM_HAVE_AVX2_DISPATCH
    if (cpu_has_avx2()) found = scan_avx2(nd, h, n, &i);
    else
#endif
#if QM_HAVE_SSE2
        found = scan_sse2(nd, h, n, &i);
#endif
    if (found != npos) return found;
    // Goes on at the first start the vector scan left untested, or at `from` where no vector scan
    // was built.
    for (; i + len <= n; ++i)
        if (needle_at(nd, h + i)) return i;
    return npos;
}

GappedFinder::GappedFinder(std::string_view ascii_pattern, bool ascii_caseless)
    : value_(ascii_pattern), mask_(ascii_pattern.size(), '\0') {
    for (std::size_t i = 0; i < value_.size(); ++i) {
        const auto c = static_cast<unsigned char>(value_[i]);
        if (ascii_caseless && is_ascii_letter(c)) {
            value_[i] = static_cast<char>(c | 0x20);
            mask_[i] = 0x20;
        }
    }
    if (value_.empty()) return;
    auto weight = [&](std::size_t i) {
        const auto c = static_cast<unsigned char>(value_[i]);
        return kByteFrequency[c] + (mask_[i] ? kByteFrequency[c & ~0x20u] : 0);
    };
    for (std::size_t i = 1; i < value_.size(); ++i)
        if (weight(i) < weight(rare_)) rare_ = i;
    // value_ is already folded here, so the mask is what tells the one-byte finder to accept both
    // cases.
    rare_finder_ = LiteralFinder(value_.substr(rare_, 1), mask_[rare_] != 0);
}

// Takes h[at] as pattern position `k` without checking it, then matches the earlier positions
// backwards and the later ones forwards. Bytes of 0x80 or more are stepped over in any number;
// running off either end means no match.
bool GappedFinder::extends(const std::uint8_t* h, std::size_t n, std::size_t at, std::size_t k) const {
    auto fits = [&](std::uint8_t b, std::size_t j) {
        return (b | static_cast<std::uint8_t>(mask_[j])) == static_cast<std::uint8_t>(value_[j]);
    };
    std::size_t p = at;
    for (std::size_t j = k; j-- > 0;) {
        do {
            if (p == 0) return false;
            --p;
        } while (h[p] >= 0x80);
        if (!fits(h[p], j)) return false;
    }
    p = at;
    for (std::size_t j = k + 1; j < value_.size(); ++j) {
        do {
            if (++p >= n) return false;
        } while (h[p] >= 0x80);
        if (!fits(h[p], j)) return false;
    }
    return true;
}

// Returns where the rare character lies, not where the match begins: "abc" in the bytes a, 0x80,
// b, c gives 2, the place of 'b'. `from` bounds only that character, so the match may begin before
// it.
std::size_t GappedFinder::find(std::string_view hay, std::size_t from) const {
    if (value_.empty()) return from <= hay.size() ? from : LiteralFinder::npos;
    const auto* h = reinterpret_cast<const std::uint8_t*>(hay.data());
    const std::size_t n = hay.size();
    for (std::size_t at = rare_finder_.find(hay, from); at != LiteralFinder::npos;
         at = rare_finder_.find(hay, at + 1)) {
        // The byte may stand for any pattern position that holds the same character.
        for (std::size_t k = 0; k < value_.size(); ++k)
            if (value_[k] == value_[rare_] && mask_[k] == mask_[rare_] && extends(h, n, at, k)) return at;
    }
    return LiteralFinder::npos;
}

}  // namespace qm
