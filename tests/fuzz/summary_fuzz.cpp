// Content summaries: whenever a summary proves a keyword absent, the content test on the same
// bytes must find nothing. The input picks the options (regular expressions among them), one to
// three terms, the bytes (with a term planted in some encoding and case, so that hits are common)
// and how the bytes reach the builder.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/cache/content_summary.h"
#include "engine/content/text_codecs.h"

namespace {

// Characters chosen for their case relatives and their encodings: ASCII letters with escapes
// (k, s, i), the escapes themselves, letters that lower-case with context or into two
// characters, and characters outside the code pages and outside the BMP.
constexpr char32_t kAlphabet[] = {U'a',      U'b',          U'k',      U'K',      U's',      U'S',      U'i',
                                  U'I',      U'e',          U'r',      U' ',      U'-',      U'0',      U'_',
                                  U'\n',     U'\0',         U'\u212A', U'\u0130', U'\u017F', U'\u0131', U'\u00DF',
                                  U'\u1E9E', U'\u03A3',     U'\u03C3', U'\u03C2', U'\u0159', U'\u0158', U'\u00E9',
                                  U'\u4E2D', U'\U0001F600', U'\u0307', U'\u00CF'};
constexpr std::size_t kAlphabetSize = sizeof kAlphabet / sizeof kAlphabet[0];

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    unsigned take() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// The term's characters in one of the encodings, with some letters in the other case or
// replaced by a character that case-maps into them.
std::string plant(const std::u32string& term, unsigned how, Input& in) {
    std::string out;
    const unsigned encoding = how % 5;
    for (char32_t c : term) {
        const unsigned change = in.take() % 4;
        if (change == 1 && c < 0x80) c = (c >= 'a' && c <= 'z') ? c - 32 : (c >= 'A' && c <= 'Z') ? c + 32 : c;
        if (change == 2 && (c == 'k' || c == 'K')) c = U'\u212A';
        if (change == 2 && (c == 's' || c == 'S')) c = U'\u017F';
        if (change == 2 && (c == 'i' || c == 'I')) c = U'\u0130';
        switch (encoding) {
            case 0: qm::append_utf8(c, out); break;
            case 1: qm::append_utf16(c, false, out); break;
            case 2: qm::append_utf16(c, true, out); break;
            case 3:
                for (unsigned b = 0; b < 256; ++b)
                    if (qm::cp1250_char(static_cast<unsigned char>(b)) == c && (b != 0 || c == 0)) {
                        out += static_cast<char>(b);
                        break;
                    }
                break;
            default:
                if (c < 0x100) out += static_cast<char>(c);
                break;
        }
        if (change == 3) out += static_cast<char>(0x80 + in.take() % 0x80);  // a byte a decoder may drop
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const unsigned sel = in.take();
    qm::ContentOptions opt;
    opt.hex = (sel & 1) != 0;
    opt.case_sensitive = (sel & 2) != 0;
    opt.whole_words = (sel & 4) != 0;
    opt.all_terms = (sel & 8) != 0;
    static const qm::Encoding kEnc[] = {qm::Encoding::Utf8,  qm::Encoding::Utf16,  qm::Encoding::Cp1250,
                                        qm::Encoding::Ascii, qm::Encoding::Latin1, qm::Encoding::Auto};
    opt.encoding = kEnc[(sel >> 4) % 6];
    if (sel >= 0xC0) opt.auto_code_page = qm::Encoding::Latin1;

    std::vector<std::string> terms;
    std::vector<std::u32string> chars;
    const unsigned count_byte = in.take();
    const unsigned count = 1 + count_byte % 3;
    // Regular expressions: the alphabet's characters with some of the syntax between them.
    opt.regex = !opt.hex && count_byte >= 0xC0;
    static const char* const kSyntax[] = {".",   "*",   "?", "+", "|",   "(",   ")",   "[a-k]",
                                          "\\d", "\\w", "^", "$", "\\b", "{2}", "\\s", "(?:"};
    for (unsigned t = 0; t < count; ++t) {
        const unsigned length = in.take() % 10;
        std::string term;
        std::u32string cps;
        for (unsigned i = 0; i < length; ++i) {
            const unsigned b = in.take();
            if (opt.hex) {
                term += static_cast<char>(b);
                cps += static_cast<char32_t>(b);
            } else if (opt.regex && b % 4 == 0) {
                term += kSyntax[b / 4 % 16];
            } else {
                cps += kAlphabet[b % kAlphabetSize];
                qm::append_utf8(cps.back(), term);
            }
        }
        terms.push_back(std::move(term));
        chars.push_back(std::move(cps));
    }

    const unsigned how = in.take();
    const unsigned where = in.take();
    const unsigned splits = in.take();
    std::string bytes(reinterpret_cast<const char*>(in.p), in.n);
    if ((how & 0x40) && !chars.empty()) {
        Input rest{data, size};
        const std::string planted = opt.hex ? terms[0] : plant(chars[how % chars.size()], how >> 3, rest);
        bytes.insert(std::min<std::size_t>(where * 7 % (bytes.size() + 1), bytes.size()), planted);
    }

    qm::cache::SummaryBuilder builder(bytes.size());
    std::size_t at = 0;
    unsigned step = splits | 1;
    while (at < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, step % 37 == 0 ? 4096 : 1 + step % 23);
        builder.add(std::string_view(bytes).substr(at, piece));
        at += piece;
        step = step * 1103515245u + 12345u;
    }
    const std::string summary = builder.finish();

    const qm::cache::SummaryQuery query(terms, opt);
    if (!query.proves_no_match(summary)) return 0;
    qm::ContentMatcher matcher(terms, opt);
    qm::MemoryStream stream(bytes);
    if (matcher.test_stream(stream, qm::StopFlag{})) std::abort();
    return 0;
}
