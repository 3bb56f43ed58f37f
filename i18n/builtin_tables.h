// The built-in string tables: one list of (key, text) pairs per language, fixed at compile time.
// LangManager copies them once at construction; nothing else should need them directly.
#pragma once

#include <span>
#include <string_view>

namespace qm::i18n {

struct TableEntry {
    std::string_view key;
    std::string_view text;
};

// English and Czech carry every key; Spanish, German and Chinese leave out the About-tab keys,
// which fall back to English.
std::span<const TableEntry> table_en();
std::span<const TableEntry> table_cs();
std::span<const TableEntry> table_es();
std::span<const TableEntry> table_de();
std::span<const TableEntry> table_zh();

}  // namespace qm::i18n
