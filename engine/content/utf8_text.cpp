#include "engine/content/utf8_text.h"

#include "text/utf8.h"

namespace qm {

bool is_white_space(char32_t cp) {
    // The ASCII information separators 0x1C-0x1F count as white space too.
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F) || cp == 0x85 || cp == 0xA0 ||
        cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
        cp == 0x205F || cp == 0x3000;
}

std::size_t leading_white_space(std::string_view text) {
    std::size_t count = 0;
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        const std::size_t len = text::decode_utf8(text, pos, cp);
        if (len == 0 || !is_white_space(cp)) break;
        pos += len;
    }
    return count;
}

std::string_view trim_white_space(std::string_view text) {
    char32_t cp = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = text::decode_utf8(text, begin, cp);
        if (len == 0 || !is_white_space(cp)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character: at most 4 bytes, skipping continuations.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::size_t len = text::decode_utf8(text, start, cp);
        if (len != end - start || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace qm
