// LangManager: the string tables and the lookup by key. It holds the five built-in tables, merges
// the optional external language file into them once at construction, and answers get(key) from
// the current language, then the built-in English table, then the key itself.
//
// Threads: the tables never change after construction and are read without a lock. The current
// language is the only mutable state; set_current_lang() (UI thread) and get()/current_lang()
// (any thread) are safe against each other, and each get() uses one value of it throughout.
//
// LM() is the process-wide instance, built on first use from "lang.json" in the settings folder
// (the one that also holds config.ini: see platform::settings_folder).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm {

// One language: string key -> text. `valid` is false when the external file gave this language
// something other than an object; every lookup in such a language yields the key itself.
struct LangTable {
    std::unordered_map<std::string, std::string> texts;
    bool valid = true;
};

// Language name -> table, in display order.
using LangTables = std::vector<std::pair<std::string, LangTable>>;

class LangManager {
public:
    // `filename` names the external language file; a relative name is taken from the settings
    // folder, an absolute path as it is. A missing or malformed file is ignored; a UTF-8
    // byte-order mark at its start is skipped.
    explicit LangManager(std::string filename = "lang.json");
    LangManager(const LangManager&) = delete;
    LangManager& operator=(const LangManager&) = delete;

    // Names of `translations` in order: the built-in five, then those only the file brings.
    std::vector<std::string> get_available_langs() const;
    // The text for `key` in the current language; never fails, never empty for a non-empty key.
    std::string get(const std::string& key) const;

    std::string current_lang() const;
    // Any text is accepted, also a name no table has (lookups then give English).
    void set_current_lang(const std::string& lang);

    const std::string& filename() const { return filename_; }
    // The built-in tables (English, Čeština, Español, Deutsch, 中文).
    const LangTables& internal_data() const { return internal_data_; }
    // The tables in use: the built-in ones with the external file merged in.
    const LangTables& translations() const { return translations_; }

private:
    // Merges the external file into translations_; on any failure translations_ is unchanged.
    void load_external_languages();

    std::string filename_;
    LangTables internal_data_;
    LangTables translations_;
    mutable std::mutex lang_mutex_;
    std::string current_lang_ = "English";
};

LangManager& LM();

}  // namespace qm
