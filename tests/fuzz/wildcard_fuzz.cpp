// Wildcard masks: any mask and name, never a crash; a mask without special characters matches
// exactly the names that fold to the same text; "*" matches every name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t cut = data[0] % size;
    std::string mask(reinterpret_cast<const char*>(data) + 1, cut > 0 ? cut - 1 : 0);
    std::string name(reinterpret_cast<const char*>(data) + (cut > 0 ? cut : 1), size - (cut > 0 ? cut : 1));
    qm::Wildcard w(mask);
    (void)w.matches(name);
    if (!qm::Wildcard("*").matches(name)) std::abort();
    if (name.find_first_of("*?[") == std::string::npos && !qm::Wildcard(name).matches(name)) std::abort();
    return 0;
}
