// INI reader: never crashes on any text, and whatever it accepts writes back to a text that
// reads back to the same document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/ini_file.h"

namespace {
bool same(const qm::settings::IniDocument& a, const qm::settings::IniDocument& b) {
    if (a.sections.size() != b.sections.size()) return false;
    for (std::size_t i = 0; i < a.sections.size(); ++i) {
        if (a.sections[i].name != b.sections[i].name) return false;
        if (a.sections[i].entries != b.sections[i].entries) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = qm::settings::parse_ini(text);
    if (!doc) return 0;
    auto again = qm::settings::parse_ini(qm::settings::format_ini(*doc));
    if (!again || !same(*doc, *again)) std::abort();
    return 0;
}
