// The Auto encoding: any bytes get an encoding that is never Auto, and decoding them as Auto
// gives exactly the text of that encoding, well-formed UTF-8, in one piece or block by block.
#include <cstdlib>

#include "engine/content/text_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (qm::Encoding code_page : {qm::Encoding::Cp1250, qm::Encoding::Latin1}) {
        const qm::Encoding e = qm::detect_encoding(bytes, code_page);
        if (e == qm::Encoding::Auto) std::abort();
        const std::string whole = qm::decode_text(bytes, e, qm::Undecodable::Replace);
        if (!qm::is_valid_utf8(whole)) std::abort();
        if (code_page == qm::Encoding::Cp1250 &&
            qm::decode_text(bytes, qm::Encoding::Auto, qm::Undecodable::Replace) != whole)
            std::abort();
        // Block by block: the first block decides, so it is the whole input here.
        qm::StreamDecoder stream(qm::Encoding::Auto, code_page);
        std::string out;
        stream.decode(bytes, out);
        stream.finish(out);
        if (out != whole) std::abort();
    }
    return 0;
}
