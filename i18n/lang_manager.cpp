#include "i18n/lang_manager.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "i18n/builtin_tables.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace qm {
namespace {

LangTable to_table(std::span<const i18n::TableEntry> entries) {
    LangTable t;
    t.texts.reserve(entries.size());
    for (const auto& e : entries) t.texts.emplace(e.key, e.text);
    return t;
}

LangTables builtin_tables() {
    LangTables tables;
    tables.emplace_back("English", to_table(i18n::table_en()));
    tables.emplace_back("Čeština", to_table(i18n::table_cs()));
    tables.emplace_back("Español", to_table(i18n::table_es()));
    tables.emplace_back("Deutsch", to_table(i18n::table_de()));
    tables.emplace_back("中文", to_table(i18n::table_zh()));
    return tables;
}

// Paths are UTF-8 text throughout the program; std::filesystem is told so explicitly, since it
// would otherwise take a narrow string in the system's code page on some platforms.
std::string in_settings_folder(const std::string& name) {
    auto as_path = [](const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); };
    const std::u8string joined = (as_path(platform::settings_folder().path) / as_path(name)).u8string();
    return std::string(joined.begin(), joined.end());
}

std::optional<std::string> read_whole_file(const std::string& path) {
    auto file = platform::InputFile::open(path);
    if (!file) return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
        long long n = file->read(buf, sizeof buf);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

// A language value that is not an object is kept (so the name is offered) but marked invalid.
// Inside an object only text values count; any other value is treated as absent, so the lookup
// falls back to English for that key.
LangTable parse_language(const nlohmann::ordered_json& value) {
    LangTable t;
    if (!value.is_object()) {
        t.valid = false;
        return t;
    }
    for (const auto& [key, text] : value.items()) {
        if (text.is_string()) t.texts.emplace(key, text.get<std::string>());
    }
    return t;
}

const LangTable* find_table(const LangTables& tables, const std::string& name) {
    for (const auto& [lang, table] : tables) {
        if (lang == name) return &table;
    }
    return nullptr;
}

}  // namespace

LangManager::LangManager(std::string filename)
    : filename_(std::move(filename)), internal_data_(builtin_tables()), translations_(internal_data_) {
    load_external_languages();
}

void LangManager::load_external_languages() {
    try {
        auto data = read_whole_file(in_settings_folder(filename_));
        if (!data) return;
        // A UTF-8 byte-order mark at the start (Windows editors long saved one) is skipped by the
        // JSON reader itself, once; a second one is a parse error like any stray byte.
        auto doc = nlohmann::ordered_json::parse(*data);
        if (!doc.is_object()) return;

        LangTables merged = translations_;
        for (const auto& [name, value] : doc.items()) {
            LangTable table = parse_language(value);
            const std::string& lang = name;
            auto it =
                std::find_if(merged.begin(), merged.end(), [&](const auto& entry) { return entry.first == lang; });
            if (it != merged.end()) {
                it->second = std::move(table);
            } else {
                merged.emplace_back(name, std::move(table));
            }
        }
        translations_ = std::move(merged);
    } catch (const std::exception&) {
        // A broken external file leaves the built-in tables in use.
    }
}

std::vector<std::string> LangManager::get_available_langs() const {
    std::vector<std::string> names;
    names.reserve(translations_.size());
    for (const auto& entry : translations_) names.push_back(entry.first);
    return names;
}

std::string LangManager::get(const std::string& key) const {
    try {
        const std::string lang = current_lang();
        if (const LangTable* table = find_table(translations_, lang)) {
            if (!table->valid) return key;
            auto it = table->texts.find(key);
            if (it != table->texts.end() && !it->second.empty()) return it->second;
        }
        const LangTable& english = internal_data_.front().second;
        auto it = english.texts.find(key);
        if (it != english.texts.end()) return it->second;
        return key;
    } catch (const std::exception&) {
        return key;
    }
}

std::string LangManager::current_lang() const {
    std::lock_guard lock(lang_mutex_);
    return current_lang_;
}

void LangManager::set_current_lang(const std::string& lang) {
    std::lock_guard lock(lang_mutex_);
    current_lang_ = lang;
}

LangManager& LM() {
    static LangManager instance;
    return instance;
}

}  // namespace qm
