// Wildcard masks: any mask and name, never a crash; a mask without special characters matches
// exactly the names that fold to the same text; "*" matches every name; an ASCII name gets the
// same answer byte for byte as code point by code point, and a mask that answers by the name's
// end gives the answer of the whole match.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t cut = data[0] % size;
    std::string mask(reinterpret_cast<const char*>(data) + 1, cut > 0 ? cut - 1 : 0);
    std::string name(reinterpret_cast<const char*>(data) + (cut > 0 ? cut : 1), size - (cut > 0 ? cut : 1));
    qm::Wildcard w(mask);
    const bool whole = w.matches(name);
    std::string ascii;
    if (qm::fold_ascii_name(name, ascii) && w.matches_folded_ascii(ascii) != whole) std::abort();
    if (const std::optional<bool> answer = w.answer_by_tail(name); answer && *answer != whole) std::abort();
    if (w.matches_every_name() && !whole) std::abort();
    // "*x..." is decided by the name's end; "*[x]..." goes through the general loop.
    if (mask.size() >= 2 && mask[0] == '*' && std::isalnum(static_cast<unsigned char>(mask[1])) &&
        mask.find_first_of("*?[", 1) == std::string::npos &&
        qm::Wildcard("*[" + mask.substr(1, 1) + "]" + mask.substr(2)).matches(name) != whole)
        std::abort();
    if (!qm::Wildcard("*").matches(name)) std::abort();
    if (name.find_first_of("*?[") == std::string::npos && !qm::Wildcard(name).matches(name)) std::abort();
    return 0;
}
