#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "i18n/lang_manager.h"
#include "tests/support/temp_tree.h"

namespace qm {
namespace {

TEST(Lookup, FallsBackToEnglishThenToTheKey) {
    struct Row {
        const char* name;
        const char* lang;
        const char* key;
        const char* expected;
    };
    const Row rows[] = {
        {"current language has the key", "Deutsch", "report_found", "Gefunden"},
        {"unknown language gives English", "Klingon", "report_found", "Found"},
        {"empty language name gives English", "", "status_ready", "Ready."},
        {"language names are exact", "deutsch", "btn_stop", "STOP"},
        {"key no table has comes back unchanged", "Čeština", "no_such_key", "no_such_key"},
        {"unknown key in an unknown language", "Klingon", "lbl_nothing", "lbl_nothing"},
        {"About keys in Spanish", "Español", "tab_about", "Acerca de / Ayuda"},
        {"About keys in Chinese", "中文", "about_license", "许可证："},
    };
    LangManager lm("/nonexistent/lang.json");
    EXPECT_EQ(lm.current_lang(), "English");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        lm.set_current_lang(r.lang);
        EXPECT_EQ(lm.current_lang(), r.lang);
        EXPECT_EQ(lm.get(r.key), r.expected);
    }
}

// The UI thread switches the language while other threads word their texts: every lookup must
// see one whole language name, never a torn one (which would fall back to English or crash). The
// long name lives on the heap, where an unguarded string would be freed under a reader.
TEST(Lookup, LanguageSwitchWhileOtherThreadsLookUp) {
    const std::string long_name = "Português do Brasil (variante longa para o teste)";
    test::TempTree tree({{"lang.json", "{\"" + long_name + "\": {\"btn_stop\": \"PARAR\"}}"}});
    LangManager lm(tree.path("lang.json"));
    ASSERT_EQ(lm.get_available_langs().back(), long_name);
    lm.set_current_lang("Deutsch");

    std::atomic<bool> done{false};
    std::atomic<long> bad{0};
    std::atomic<long> seen_long{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::string text = lm.get("btn_stop");
                if (text == "PARAR") ++seen_long;
                else if (text != "STOPP") ++bad;
                const std::string lang = lm.current_lang();
                if (lang != "Deutsch" && lang != long_name) ++bad;
            }
        });
    }
    for (int i = 0; i < 50000 || seen_long.load() == 0; ++i) {
        lm.set_current_lang(i % 2 ? std::string("Deutsch") : long_name);
    }
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace qm
