// Hex keywords: whatever parses writes back (as upper-case pairs with blanks) to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/content/hex_keyword.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = qm::parse_hex_keyword(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bytes) return 0;
    std::string text;
    char pair[4];
    for (unsigned char b : *bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", b);
        text += pair;
    }
    auto again = qm::parse_hex_keyword(text);
    if (!again || *again != *bytes) std::abort();
    return 0;
}
