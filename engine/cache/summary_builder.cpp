// The builder's side of content_summary.h. It runs on every byte a content search reads with the
// cache on, so its two loops have vector forms: staging (the token stream, 32 bytes at a time
// where none is high or zero) and hashing (32 n-grams of 4 bytes at a time, the kept buckets
// packed to the front and then set). The plain forms give the same set for any parameters.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/cache/content_summary.h"
#include "engine/cache/summary_format.h"
#include "engine/content/byte_scan.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QM_HAVE_AVX2_DISPATCH 1
#endif

namespace qm::cache {

using namespace summary_format;

namespace {

constexpr std::size_t kStage = 4096;
constexpr std::size_t kHistory = 8;  // staged bytes kept before the next ones: an n-gram's start
constexpr std::size_t kBlock = 32;

// The n-grams are read as little-endian words, as the query spells them out.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

constexpr std::uint64_t zero_byte_in(std::uint64_t w) { return (w - kOnes) & ~w & kHigh; }

// A..Z to a..z in a word of ASCII bytes, all eight at once.
constexpr std::uint64_t fold_ascii_word(std::uint64_t w) {
    const std::uint64_t from_a = w + kOnes * (0x80 - 'A');
    const std::uint64_t past_z = w + kOnes * (0x80 - 'Z' - 1);
    return w | ((from_a & ~past_z & kHigh) >> 2);
}

constexpr std::array<unsigned char, 256> kTokenByte = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = token_byte(static_cast<unsigned char>(b));
    return t;
}();

// token_byte for eight bytes, none of them high or zero.
constexpr std::uint64_t token_bytes(std::uint64_t w) {
    const std::uint64_t f = fold_ascii_word(w);
    auto in = [f](unsigned char lo, unsigned char hi) {
        return (f + kOnes * (0x80 - lo)) & ~(f + kOnes * (0x7F - hi)) & kHigh;
    };
    const std::uint64_t keep = (in('0', '9') | in('a', 'z')) >> 7;
    return f & (keep * 0xFF);
}

std::uint64_t load_word(const void* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Sets the bucket of every n-gram that ends at data[from..end), each read with the bytes before
// it (data is preceded by the last bytes hashed before). One is kept when none of its bytes is a
// gap (the others are letters and digits, so subtracting one from each byte sets a top bit only
// for a gap) and the hash samples it; the rest go to the spare bucket past the set, so that the
// loop has no branch to mispredict.
template <unsigned N>
void hash_grams(const unsigned char* data, std::size_t from, std::size_t end, std::uint64_t* buckets, unsigned sample,
                unsigned bits_log2) {
    constexpr unsigned kShift = 64 - 8 * N;
    constexpr std::uint64_t kGramOnes = kOnes >> kShift, kGramHigh = kHigh >> kShift;
    const std::size_t spare = std::size_t{1} << bits_log2;
#pragma GCC unroll 8
    for (std::size_t at = from; at < end; ++at) {
        const std::uint64_t gram = load_word(data + at - 7) >> kShift;
        const std::uint32_t hash = gram_hash(gram, N);
        const bool keep = ((gram - kGramOnes) & kGramHigh) == 0 && sampled(hash, sample);
        const std::size_t b = keep ? bucket_of(hash, sample, bits_log2) : spare;
        buckets[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
}

void hash_grams(unsigned n, const unsigned char* data, std::size_t from, std::size_t end, std::uint64_t* buckets,
                unsigned sample, unsigned bits_log2) {
    switch (n) {
        case 3: hash_grams<3>(data, from, end, buckets, sample, bits_log2); break;
        case 4: hash_grams<4>(data, from, end, buckets, sample, bits_log2); break;
        case 5: hash_grams<5>(data, from, end, buckets, sample, bits_log2); break;
        case 6: hash_grams<6>(data, from, end, buckets, sample, bits_log2); break;
        case 7: hash_grams<7>(data, from, end, buckets, sample, bits_log2); break;
        default: hash_grams<8>(data, from, end, buckets, sample, bits_log2); break;
    }
}

#if QM_HAVE_AVX2_DISPATCH

// What the staging saw of the bytes it leaves out: any bit set means "some".
struct StageSeen {
    unsigned high = 0, zero = 0, surrogate = 0;
};

// For each 8-bit mask, the places of its set bits, first to last: the order that moves the kept
// lanes (or bytes) of a vector to its front.
constexpr std::array<std::uint64_t, 256> kPackOrder = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (m & (1u << lane)) t[m] |= std::uint64_t{lane} << (8 * k++);
    }
    return t;
}();

// The 4-byte n-grams that end at data[0..end), 32 at a time: lane k of the load at data + off - 3
// is the n-gram that ends at off + 4k. Returns where it stopped (a multiple of 32). Without
// sampling (the default) the sampling test and shift drop out.
template <bool Sampled>
__attribute__((target("avx2,popcnt"))) std::size_t hash_grams4_avx2(const unsigned char* data, std::size_t end,
                                                                    std::uint64_t* buckets, unsigned sample,
                                                                    unsigned bits_log2) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi32(static_cast<int>(kHash32));
    const __m128i sample_shift = _mm_cvtsi32_si128(static_cast<int>(32 - sample));
    const __m128i up = _mm_cvtsi32_si128(static_cast<int>(sample));
    const __m128i down = _mm_cvtsi32_si128(static_cast<int>(32 - bits_log2));
    // The kept buckets of the whole stretch are gathered first and set in one loop after: a loop
    // per block, of a length that changes from block to block, would mispredict its end each time.
    alignas(32) std::uint32_t packed[kStage + kBlock + 8];
    std::size_t count = 0;
    std::size_t at = 0;
    for (; at + kBlock <= end && at + kBlock <= kStage + kBlock; at += kBlock) {
        for (unsigned off = 0; off < 4; ++off) {
            const __m256i gram = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + off - 3));
            __m256i keep = _mm256_cmpeq_epi32(_mm256_cmpeq_epi8(gram, zero), zero);  // no gap in it
            __m256i hash = _mm256_mullo_epi32(gram, factor);
            if constexpr (Sampled) {
                keep = _mm256_and_si256(keep, _mm256_cmpeq_epi32(_mm256_srl_epi32(hash, sample_shift), zero));
                hash = _mm256_sll_epi32(hash, up);
            }
            const __m256i bucket = _mm256_srl_epi32(hash, down);
            const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
            const __m256i order =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPackOrder[mask])));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + count), _mm256_permutevar8x32_epi32(bucket, order));
            count += static_cast<unsigned>(std::popcount(mask));
        }
    }
    for (std::size_t i = 0; i < count; ++i) buckets[packed[i] >> 6] |= std::uint64_t{1} << (packed[i] & 63);
    return at;
}

// Stages 32-byte blocks as token bytes until the input has less than a block left or `room`
// has not a block's; returns the input bytes used. A block with high or zero bytes has them
// left out (the rest moved to the front, 8 bytes at a time) and noted in `seen`.
__attribute__((target("avx2,popcnt"))) std::size_t stage_blocks_avx2(const char* p, std::size_t size,
                                                                     unsigned char* out, std::size_t room,
                                                                     std::size_t& written, StageSeen& seen) {
    const __m256i zero = _mm256_setzero_si256();
    // Signed compares: a high byte is below all of these and becomes a gap, then is left out.
    const __m256i before_a = _mm256_set1_epi8('A' - 1), after_z = _mm256_set1_epi8('Z' + 1);
    const __m256i before_0 = _mm256_set1_epi8('0' - 1), after_9 = _mm256_set1_epi8('9' + 1);
    const __m256i before_sa = _mm256_set1_epi8('a' - 1), after_sz = _mm256_set1_epi8('z' + 1);
    const __m256i case_bit = _mm256_set1_epi8(0x20);
    const __m256i surrogate_mask = _mm256_set1_epi8(static_cast<char>(0xF8));
    const __m256i surrogate_bits = _mm256_set1_epi8(static_cast<char>(0xD8));
    std::size_t done = 0;
    for (; done + kBlock <= size && written + kBlock <= room; done += kBlock) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + done));
        const __m256i capital = _mm256_and_si256(_mm256_cmpgt_epi8(v, before_a), _mm256_cmpgt_epi8(after_z, v));
        const __m256i folded = _mm256_or_si256(v, _mm256_and_si256(capital, case_bit));
        const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(folded, before_0), _mm256_cmpgt_epi8(after_9, folded));
        const __m256i small =
            _mm256_and_si256(_mm256_cmpgt_epi8(folded, before_sa), _mm256_cmpgt_epi8(after_sz, folded));
        const __m256i token = _mm256_and_si256(folded, _mm256_or_si256(digit, small));
        const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
        const auto zeros = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero)));
        if ((high | zeros) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), token);
            written += kBlock;
            continue;
        }
        seen.high |= high;
        seen.zero |= zeros;
        seen.surrogate |= static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(v, surrogate_mask), surrogate_bits)));
        const unsigned kept_bytes = ~(high | zeros);
        const __m128i halves[2] = {_mm256_castsi256_si128(token), _mm256_extracti128_si256(token, 1)};
        for (unsigned g = 0; g < 4; ++g) {
            const unsigned mask = (kept_bytes >> (8 * g)) & 0xFF;
            const __m128i group = g % 2 == 0 ? halves[g / 2] : _mm_srli_si128(halves[g / 2], 8);
            const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPackOrder[mask]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(group, order));
            written += static_cast<unsigned>(std::popcount(mask));
        }
    }
    return done;
}

#endif

// The even bits of a word's pairs, OR-ed (bucket 2i or 2i+1), packed into its low half.
constexpr std::uint64_t halve_word(std::uint64_t w) {
    std::uint64_t x = (w | (w >> 1)) & 0x5555555555555555ULL;
    x = (x | (x >> 1)) & 0x3333333333333333ULL;
    x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | (x >> 4)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
    return (x | (x >> 16)) & 0x00000000FFFFFFFFULL;
}

// The buckets set once the set is halved; inlined into each caller, so that it counts with the
// caller's instructions.
[[gnu::always_inline]] inline std::size_t count_halved(const std::uint64_t* words, std::size_t count) {
    std::size_t set = 0;
    for (std::size_t w = 0; w < count; ++w)
        set += static_cast<std::size_t>(std::popcount((words[w] | (words[w] >> 1)) & 0x5555555555555555ULL));
    return set;
}

#if QM_HAVE_AVX2_DISPATCH
__attribute__((target("popcnt"))) std::size_t halved_count_popcnt(const std::uint64_t* words, std::size_t count) {
    return count_halved(words, count);
}
#endif

std::size_t halved_count(const std::uint64_t* words, std::size_t count) {
#if QM_HAVE_AVX2_DISPATCH
    if (cpu_has_avx2()) return halved_count_popcnt(words, count);
#endif
    return count_halved(words, count);
}

// A builder's buffers, left for the thread's next one.
struct ThreadBuffers {
    std::unique_ptr<std::uint64_t[]> buckets;
    std::size_t bucket_words = 0;
    std::unique_ptr<unsigned char[]> staged;
};

ThreadBuffers& thread_buffers() {
    thread_local ThreadBuffers buffers;
    return buffers;
}

constexpr std::size_t kKeptWords = (std::size_t{1} << (20 - 6)) + 1;

}  // namespace

SummaryBuilder::SummaryBuilder(std::uint64_t expected_size) : SummaryBuilder(expected_size, SummaryTuning{}) {}

SummaryBuilder::SummaryBuilder(std::uint64_t expected_size, const SummaryTuning& tuning)
    : tuning_(tuning), expected_(expected_size), vector_(tuning.vector_loops && cpu_has_avx2()) {
    tuning_.gram = std::clamp(tuning_.gram, kMinGram, kMaxGram);
    tuning_.sample = std::min(tuning_.sample, kMaxSample);
    const std::uint64_t kib = expected_size / 1024, rest = expected_size % 1024;
    const std::uint64_t bits = kib * tuning_.cap_bits_per_kib + rest * tuning_.cap_bits_per_kib / 1024;
    tuning_.min_bits_log2 = std::clamp(tuning_.min_bits_log2, kMinLog2, kMaxLog2);
    tuning_.max_bits_log2 = std::clamp(tuning_.max_bits_log2, tuning_.min_bits_log2, kMaxLog2);
    bits_log2_ = std::clamp(bits == 0 ? 0u : static_cast<unsigned>(std::bit_width(bits) - 1), tuning_.min_bits_log2,
                            tuning_.max_bits_log2);
    const std::size_t words = (std::size_t{1} << (bits_log2_ - 6)) + 1;  // and the spare one
    ThreadBuffers& spare = thread_buffers();
    if (spare.staged) {
        buckets_ = std::move(spare.buckets);
        bucket_words_ = std::exchange(spare.bucket_words, 0);
        staged_ = std::move(spare.staged);
    } else {
        staged_ = std::make_unique<unsigned char[]>(kHistory + kStage + kBlock);
    }
    if (bucket_words_ < words) {
        buckets_ = std::make_unique<std::uint64_t[]>(words);
        bucket_words_ = words;
    } else {
        std::fill_n(buckets_.get(), words, 0);
    }
    std::fill_n(staged_.get(), kHistory, 0);
}

SummaryBuilder::~SummaryBuilder() {
    // The largest set is kept, up to the largest size a summary starts at by default.
    ThreadBuffers& spare = thread_buffers();
    if (!staged_ || (spare.staged && spare.bucket_words >= bucket_words_) || bucket_words_ > kKeptWords) return;
    spare.buckets = std::move(buckets_);
    spare.bucket_words = bucket_words_;
    spare.staged = std::move(staged_);
}

void SummaryBuilder::stage_word(std::uint64_t w) {
    unsigned char* const out = staged_.get() + kHistory + staged_size_;
    if (((w & kHigh) | zero_byte_in(w)) == 0) {
        const std::uint64_t t = token_bytes(w);
        std::memcpy(out, &t, 8);
        staged_size_ += 8;
        return;
    }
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
    staged_size_ += k;
}

void SummaryBuilder::add(std::string_view bytes) {
    added_ += bytes.size();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    unsigned char* const data = staged_.get() + kHistory;
#if QM_HAVE_AVX2_DISPATCH
    if (vector_) {
        StageSeen seen;
        while (end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
            p += stage_blocks_avx2(p, static_cast<std::size_t>(end - p), data, kStage + kBlock, staged_size_, seen);
            if (staged_size_ >= kStage) hash_staged(false);
        }
        high_bits_ |= seen.high != 0 ? 0x80 : 0;
        zero_bytes_ |= seen.zero;
        surrogate_bytes_ |= seen.surrogate;
    }
#endif
    for (; end - p >= 8; p += 8) {
        stage_word(load_word(p));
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

void SummaryBuilder::hash_staged(bool all) {
    unsigned char* const data = staged_.get() + kHistory;
    // The last bytes wait for the next ones unless this is the end, so that the vector loop gets
    // whole blocks; they are hashed by finish() at the latest.
    const std::size_t end = all ? staged_size_ : staged_size_ / kBlock * kBlock;
    std::uint64_t* const b = buckets_.get();
    std::size_t from = 0;
#if QM_HAVE_AVX2_DISPATCH
    if (vector_ && tuning_.gram == 4)
        from = tuning_.sample == 0 ? hash_grams4_avx2<false>(data, end, b, 0, bits_log2_)
                                   : hash_grams4_avx2<true>(data, end, b, tuning_.sample, bits_log2_);
#endif
    hash_grams(tuning_.gram, data, from, end, b, tuning_.sample, bits_log2_);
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
    std::size_t n = std::size_t{1} << bits_log2_;
    std::uint64_t* const words = buckets_.get();
    std::size_t count = n / 64;
    // Halve the set (bucket 2i and 2i+1 become i: the hash's bits less one) while it stays sparse
    // enough; a file with few distinct n-grams gets a small summary.
    for (; bits_log2_ > tuning_.min_bits_log2; --bits_log2_) {
        const std::size_t set = halved_count(words, count);
        if (set * 100 > n / 2 * tuning_.fill_percent) break;
        for (std::size_t w = 0; w < count / 2; ++w)
            words[w] = halve_word(words[2 * w]) | (halve_word(words[2 * w + 1]) << 32);
        count /= 2;
        n /= 2;
    }
    std::string out(kHeader + n / 8, '\0');
    out[0] = static_cast<char>(kMagic);
    out[1] = static_cast<char>(tuning_.gram);
    out[2] = static_cast<char>(tuning_.sample);
    out[3] = static_cast<char>(flags);
    out[4] = static_cast<char>(bits_log2_);
    std::memcpy(out.data() + kHeader, words, n / 8);
    return out;
}

}  // namespace qm::cache
