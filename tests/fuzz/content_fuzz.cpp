// Content test: for every option set, the fast paths give the plain decode-and-compare answer
// on every window. The first input byte picks the options and the term's length; the term is
// taken from the input too, so that hits are common.
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/content/content_matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const unsigned char sel = data[0];
    const std::size_t term_len = 1 + data[1] % 12;
    if (size < 2 + term_len) return 0;
    std::string term(reinterpret_cast<const char*>(data) + 2, term_len);
    std::string_view window(reinterpret_cast<const char*>(data) + 2 + term_len, size - 2 - term_len);

    qm::ContentOptions opt;
    opt.hex = (sel & 1) != 0;
    opt.case_sensitive = (sel & 2) != 0;
    opt.whole_words = (sel & 4) != 0;
    static const qm::Encoding kEnc[] = {qm::Encoding::Utf8, qm::Encoding::Utf16, qm::Encoding::Cp1250,
                                        qm::Encoding::Ascii, qm::Encoding::Latin1};
    opt.encoding = kEnc[(sel >> 3) % 5];
    // Text terms are typed text: keep them well-formed UTF-8 by decoding them as Latin-1.
    if (!opt.hex) term = qm::decode_text(term, qm::Encoding::Latin1, qm::Undecodable::Drop);

    qm::ContentMatcher m({term}, opt);
    if (m.term_in_window(0, window) != m.term_in_window_plain(0, window)) std::abort();
    return 0;
}
