// The one UTF-8 decoder. Well-formed means what Unicode says (its table of well-formed byte
// sequences): no overlong forms, no surrogates, nothing past U+10FFFF. Everything that reads
// UTF-8 a character at a time decodes with these; whole-text validation and conversion, built
// on utf8_step, are in engine/content/text_codecs.h.
// Inline: the content matcher's decoders and the name-mask fold run them per character.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm::text {

// The length of the well-formed sequence at p (2..4), or minus the length of the maximal
// ill-formed subpart that starts there (the lead byte and the continuation bytes that could
// still have led to a character; -1 for a byte that leads nothing). p < end, *p >= 0x80.
inline int utf8_step(const unsigned char* p, const unsigned char* end) {
    const unsigned char b0 = p[0];
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
        need = 2;
    } else if (b0 == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (b0 == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
        need = 3;
    } else if (b0 == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else {
        return -1;
    }
    if (end - p < 2 || p[1] < lo || p[1] > hi) return -1;
    for (int i = 2; i <= need; ++i)
        if (end - p <= i || (p[i] & 0xC0) != 0x80) return -i;
    return need + 1;
}

// Decodes the character that starts at `text[pos]` (pos < text.size()). Returns its length in
// bytes and stores its code point; returns 0, leaving `cp` unspecified, when the bytes there
// are not a well-formed character.
inline std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = begin + pos;
    if (p[0] < 0x80) {
        cp = p[0];
        return 1;
    }
    const int step = utf8_step(p, begin + text.size());
    if (step <= 0) return 0;
    cp = p[0] & (0x7F >> step);
    for (int i = 1; i < step; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    return static_cast<std::size_t>(step);
}

}  // namespace qm::text
