/*
 * Checks the compiled-in language tables from two sides. The first test reads the table functions
 * directly and compares keys and texts with English, because a LangManager answers a missing key
 * with the English text and would hide the gap. The other two look texts up through a LangManager
 * whose file path does not exist, so that the built-in tables answer; they pin chosen texts and
 * the layout of the longer About text. Language names must match the manager's spelling exactly,
 * since an unknown name also falls back to English.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/builtin_tables.h"
#include "i18n/lang_manager.h"

namespace qm {
namespace {

// A table whose has_about is false must carry none of these keys, because the expected key set is
// compared for equality. about_version is not among them, so it is demanded of every table.
const std::set<std::string> kAboutKeys = {
    "tab_about",       "about_author", "about_web",    "about_license", "btn_open_license", "about_manifesto_title",
    "about_manifesto", "about_donate", "about_qr_err",
};

std::map<std::string, std::string> as_map(std::span<const i18n::TableEntry> entries) {
    std::map<std::string, std::string> m;
    for (const auto& e : entries) {
        // emplace keeps the first text and returns false for a repeated key. Without the check the
        // map would swallow the second entry and its text would never be compared.
        bool inserted = m.emplace(e.key, e.text).second;
        EXPECT_TRUE(inserted) << "duplicate key " << e.key;
    }
    return m;
}

std::set<std::string> keys_of(const std::map<std::string, std::string>& m) {
    std::set<std::string> keys;
    for (const auto& [k, v] : m) keys.insert(k);
    return keys;
}

struct Translation {
    const char* name;
    // Held as a function and called inside the test, so no table is read while static objects are
    // being set up.
    std::span<const i18n::TableEntry> (*table)();
    bool has_about;
    // Texts that are rightly the same as the English ones.
    std::set<std::string> same_as_english;
};

const std::vector<Translation> kTranslations = {
    {"Čeština", i18n::table_cs, true, {}},
    {"Español", i18n::table_es, true, {}},
    {"Deutsch", i18n::table_de, true, {"btn_start", "col_name", "about_version"}},
    {"中文", i18n::table_zh, true, {}},
};

TEST(BuiltinTables, EveryLanguageCarriesItsKeysWithRealTranslations) {
    const auto english = as_map(i18n::table_en());
    // Counts distinct keys. Adding or removing an English key means changing this number, and each
    // translation must follow or the key comparison below fails.
    ASSERT_EQ(english.size(), 230u);
    const auto all_keys = keys_of(english);
    // A name that English lacks would match nothing in the filter below and so exclude nothing,
    // without any sign of it.
    for (const auto& key : kAboutKeys) ASSERT_TRUE(all_keys.count(key)) << key;

    for (const auto& t : kTranslations) {
        SCOPED_TRACE(t.name);
        const auto table = as_map(t.table());
        std::set<std::string> expected_keys;
        for (const auto& key : all_keys) {
            if (t.has_about || !kAboutKeys.count(key)) expected_keys.insert(key);
        }
        // Equality catches a key the translation lacks as well as one that English does not have.
        EXPECT_EQ(keys_of(table), expected_keys);

        std::set<std::string> copies;
        for (const auto& [key, text] : table) {
            EXPECT_FALSE(text.empty()) << key;
            if (english.at(key) == text) copies.insert(key);
        }
        // Works in both directions. German btn_start is START as in English, so it lands in copies
        // and has to be listed; once its text differs, the listed name fails the test until it is
        // taken out.
        EXPECT_EQ(copies, t.same_as_english);
    }
}

TEST(BuiltinTables, FixedTextsInEachLanguage) {
    struct Row {
        const char* lang;
        const char* key;
        const char* expected;
    };
    const Row rows[] = {
        {"English", "btn_theme", "Theme ☀/☾"},
        {"English", "report_found", "Found"},
        {"English", "tab_about", "About / Help"},
        {"English", "about_manifesto_title", "Why Quillmere?"},
        {"Čeština", "btn_theme", "☀/☾ Motiv"},
        {"Čeština", "btn_start", "SPUSTIT"},
        {"Čeština", "btn_stop", "ZASTAVIT"},
        {"Čeština", "status_ready", "Připraveno."},
        {"Čeština", "report_header", "VÝSLEDEK HLEDÁNÍ"},
        {"Čeština", "chk_skip_hidden", "Přeskočit skryté soubory"},
        {"Čeština", "grp_email", "Nastavení Emailu (SMTP)"},
        {"Čeština", "ctx_no_match", "Nenalezeno."},
        {"Čeština", "tab_about", "O aplikaci / Nápověda"},
        {"Čeština", "btn_open_license", "Otevřít LICENSE.txt"},
        {"Español", "btn_theme", "☀/☾ Tema"},
        {"Español", "btn_start", "INICIAR"},
        {"Español", "btn_stop", "DETENER"},
        {"Español", "status_ready", "Listo."},
        {"Español", "report_header", "REPORTE"},
        {"Español", "chk_skip_hidden", "Saltar archivos ocultos"},
        {"Español", "grp_email", "Configuración SMTP"},
        {"Español", "ctx_no_match", "No se encontró texto."},
        {"Deutsch", "btn_theme", "☀/☾ Thema"},
        {"Deutsch", "btn_start", "START"},
        {"Deutsch", "btn_stop", "STOPP"},
        {"Deutsch", "status_ready", "Bereit."},
        {"Deutsch", "report_header", "BERICHT"},
        {"Deutsch", "chk_skip_hidden", "Versteckte Dateien überspr."},
        {"Deutsch", "grp_email", "SMTP Einstellungen"},
        {"Deutsch", "ctx_no_match", "Kein Text gefunden."},
        {"中文", "btn_theme", "☀/☾ 主题"},
        {"中文", "btn_start", "开始"},
        {"中文", "btn_stop", "停止"},
        {"中文", "status_ready", "就绪."},
        {"中文", "report_header", "报告"},
        {"中文", "chk_skip_hidden", "跳过隐藏文件"},
        {"中文", "grp_email", "SMTP 设置"},
        {"中文", "ctx_no_match", "未找到文本."},
        // The About tab in every language.
        {"Español", "tab_about", "Acerca de / Ayuda"},
        {"Deutsch", "about_license", "Lizenz:"},
        {"中文", "btn_open_license", "打开 LICENSE.txt"},
    };
    LangManager lm("/nonexistent/lang.json");
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.lang) + " " + r.key);
        // get answers for the current language, so the switch comes before each look-up. German
        // btn_stop giving STOPP, not STOP, shows that the German table answered and not the
        // English fallback.
        lm.set_current_lang(r.lang);
        EXPECT_EQ(lm.get(r.key), r.expected);
    }
}

// Keeps empty lines between others, but a final newline adds no line: "a\n" and "a" both give one.
// The caller therefore checks the end of the text separately.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST(BuiltinTables, AboutTextsOfEnglishAndCzech) {
    LangManager lm("/nonexistent/lang.json");
    for (const char* lang : {"English", "Čeština"}) {
        SCOPED_TRACE(lang);
        lm.set_current_lang(lang);
        // The credits name the project's developers, no person; the address itself comes from
        // the release data, so the label holds none.
        EXPECT_NE(lm.get("about_author").find("Quillmere"), std::string::npos);
        EXPECT_EQ(lm.get("about_web").find("https://"), std::string::npos);

        const std::string manifesto = lm.get("about_manifesto");
        // Must stop the test here, as back() on an empty string is undefined.
        ASSERT_FALSE(manifesto.empty());
        EXPECT_NE(manifesto.back(), '\n');
        const auto lines = split_lines(manifesto);
        // Fatal because the checks below index up to lines[6]. The layout is an opening line, a
        // blank, three dashed points, a blank and a closing line.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_TRUE(lines[1].empty());
        EXPECT_TRUE(lines[5].empty());
        for (int i : {2, 3, 4}) EXPECT_TRUE(lines[i].starts_with("- ")) << lines[i];
        // size() counts bytes, so an accented Czech letter counts as two towards the 20.
        for (int i : {0, 6}) EXPECT_GT(lines[i].size(), 20u) << lines[i];
    }
    // Czech is a translation, not the English texts again.
    lm.set_current_lang("English");
    // Both English texts are copied before the switch, since the same calls answer in Czech
    // afterwards.
    const std::string english_author = lm.get("about_author");
    const std::string english_manifesto = lm.get("about_manifesto");
    lm.set_current_lang("Čeština");
    EXPECT_NE(lm.get("about_author"), english_author);
    EXPECT_NE(lm.get("about_manifesto"), english_manifesto);
}

}  // namespace
}  // namespace qm
