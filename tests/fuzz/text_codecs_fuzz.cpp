// Text codecs: every encoding in both modes gives valid UTF-8, and the dropping mode never
// gives more text than the replacing mode keeps apart from its replacement characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/content/text_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto enc :
         {qm::Encoding::Utf8, qm::Encoding::Utf16, qm::Encoding::Cp1250, qm::Encoding::Ascii, qm::Encoding::Latin1}) {
        std::string dropped = qm::decode_text(bytes, enc, qm::Undecodable::Drop);
        std::string replaced = qm::decode_text(bytes, enc, qm::Undecodable::Replace);
        if (!qm::is_valid_utf8(dropped) || !qm::is_valid_utf8(replaced)) std::abort();
        // Removing the replacement characters from the replacing mode's text gives the
        // dropping mode's text, unless the input itself held U+FFFD.
        std::string stripped;
        const std::string fffd = "\xEF\xBF\xBD";
        for (std::size_t i = 0; i < replaced.size();) {
            if (replaced.compare(i, 3, fffd) == 0) {
                i += 3;
                continue;
            }
            stripped += replaced[i++];
        }
        if (dropped.find(fffd) == std::string::npos && stripped != dropped) std::abort();
    }
    return 0;
}
