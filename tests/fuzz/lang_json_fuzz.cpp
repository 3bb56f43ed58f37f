// External language file: any bytes are either merged or ignored, never a crash, and the
// built-in languages always stay listed first with a text for every lookup.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "i18n/lang_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/qm-fuzz-lang-" + std::to_string(::getpid()) + ".json";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    qm::LangManager lm(path);
    auto langs = lm.get_available_langs();
    if (langs.size() < 5 || langs[0] != "English") std::abort();
    for (const auto& l : langs) {
        lm.set_current_lang(l);
        if (lm.get("report_found").empty()) std::abort();
    }
    return 0;
}
