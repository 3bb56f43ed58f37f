#include "engine/content/case_map.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>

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
bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }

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

}  // namespace

void lower_full(std::string_view utf8, std::string& out) {
    out.clear();
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
    UErrorCode err = U_ZERO_ERROR;
    // "" is the root locale; a null locale would mean the process default.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                              err);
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
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto n = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        if (c >= 0) out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace qm
