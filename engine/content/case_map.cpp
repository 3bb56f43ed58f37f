#include "engine/content/case_map.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "engine/content/text_codecs.h"
#include "text/ascii_case.h"
#include "text/utf8.h"

namespace qm {

namespace {

constexpr char32_t kCapitalIWithDot = 0x130;
constexpr char32_t kCombiningDotAbove = 0x307;
constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kLongS = 0x17F;
constexpr char32_t kKelvinSign = 0x212A;

struct ReverseCase {
    std::unordered_map<char32_t, std::vector<char32_t>> lower;  // l -> {c != l : tolower(c) == l}
    std::unordered_map<char32_t, std::vector<char32_t>> fold;   // f -> {c != f : fold(c) == f}
};

const ReverseCase& reverse_case() {
    static const ReverseCase table = [] {
        ReverseCase t;
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const UChar32 l = u_tolower(c);
            if (l != c) t.lower[static_cast<char32_t>(l)].push_back(static_cast<char32_t>(c));
            const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (f != c) t.fold[static_cast<char32_t>(f)].push_back(static_cast<char32_t>(c));
        }
        return t;
    }();
    return table;
}

void add_from(const std::unordered_map<char32_t, std::vector<char32_t>>& map, char32_t key,
              std::vector<char32_t>& out) {
    if (auto it = map.find(key); it != map.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

std::vector<char32_t> sorted_unique(std::vector<char32_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// ASCII targets are the common case; their answers are fixed, so the full tables are only built
// for keywords with other characters.
using text::is_ascii_lower;
using text::is_ascii_upper;

std::vector<char32_t> ascii_lower_sources(char32_t target) {
    if (is_ascii_upper(target)) return {};
    std::vector<char32_t> out{target};
    if (is_ascii_lower(target)) out.push_back(target - 0x20);
    if (target == 'i') out.push_back(kCapitalIWithDot);
    if (target == 'k') out.push_back(kKelvinSign);
    return sorted_unique(std::move(out));
}

std::vector<char32_t> ascii_fold_class(char32_t c) {
    std::vector<char32_t> out{c};
    if (is_ascii_lower(c) || is_ascii_upper(c)) {
        out = {c | 0x20, c & ~char32_t{0x20}};
        if ((c | 0x20) == 's') out.push_back(kLongS);
        if ((c | 0x20) == 'k') out.push_back(kKelvinSign);
    }
    return sorted_unique(std::move(out));
}

// The root locale's mapping ("", not null: null would mean the process default), shared by
// every thread: a const UCaseMap is safe to use from several at once.
const UCaseMap* root_case_map() {
    static const UCaseMap* const map = [] {
        UErrorCode err = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &err);
        if (U_FAILURE(err))
            throw std::runtime_error("case mapping failed, ICU error " + std::to_string(static_cast<int>(err)));
        return m;
    }();
    return map;
}

}  // namespace

void lower_full(std::string_view utf8, std::string& out) {
    // ASCII text lower-cases letter by letter; ICU is only asked (and only loaded) for the rest.
    if (is_ascii(utf8)) {
        out.assign(utf8);
        for (char& c : out) c = text::lower_ascii(c);
        return;
    }
    // A lower-case form takes at most one and a half times the bytes (capital I with dot above:
    // two bytes become three); a longer one, should a later Unicode bring it, is measured first.
    out.resize(utf8.size() + utf8.size() / 2 + 4);
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                               utf8.data(), static_cast<int32_t>(utf8.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        if (U_FAILURE(err))
            throw std::runtime_error("case mapping failed, ICU error " + std::to_string(static_cast<int>(err)));
        out.resize(static_cast<std::size_t>(n));
        return;
    }
}

std::string lower_full(std::string_view utf8) {
    std::string out;
    lower_full(utf8, out);
    return out;
}

std::vector<char32_t> lower_sources(char32_t target) {
    if (target < 0x80) return ascii_lower_sources(target);
    std::vector<char32_t> out;
    if (static_cast<char32_t>(u_tolower(static_cast<UChar32>(target))) == target) out.push_back(target);
    add_from(reverse_case().lower, target, out);
    if (target == kCombiningDotAbove) out.push_back(kCapitalIWithDot);
    if (target == kFinalSigma) out.push_back(kCapitalSigma);
    return sorted_unique(std::move(out));
}

std::vector<char32_t> fold_class(char32_t c) {
    if (c < 0x80) return ascii_fold_class(c);
    const auto f = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    std::vector<char32_t> out{f, c};
    add_from(reverse_case().fold, f, out);
    return sorted_unique(std::move(out));
}

std::u32string utf8_code_points(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t len = text::decode_utf8(utf8, i, c);
        if (len != 0) out.push_back(c);
        i += len != 0 ? len : 1;
    }
    return out;
}

}  // namespace qm
