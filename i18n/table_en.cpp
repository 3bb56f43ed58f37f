/*
 * Supplies the English interface texts, which are also the fallback for the other languages. A
 * lookup that finds no text in the current language comes to these rows next, and a key missing
 * here as well is shown to the user as the bare key. That makes this the table to extend first
 * when the interface gains a new key. The rows are compile-time constants, reached through one
 * accessor that returns a read-only view.
 */
#include "i18n/builtin_tables.h"

namespace qm::i18n {
namespace {

// Removing a row has effects beyond English: without menu_open, a German user, whose table lacks
// that key too, would see "menu_open" on screen instead of "Open". The markers {0} and {1} in
// filter_shown are places for values, so "shown {0} of {1}" with 3 and 10 is meant to read "shown
// 3 of 10". The pieces of about_manifesto have no commas between them and so form one string; a
// comma added there would break the row into too many fields.
constexpr TableEntry kEnglish[] = {
    {"tab_search", "General"},
    {"tab_advanced", "Advanced Filters"},
    {"tab_settings", "Settings"},
    {"lbl_path", "Search Path:"},
    {"lbl_mask", "Include Masks:"},
    {"lbl_exclude", "Exclude Masks:"},
    {"lbl_content", "Content / Hex:"},
    {"chk_regex", "RegEx Mode"},
    {"chk_copy", "Copy files to:"},
    {"chk_skip_hidden", "Skip Hidden Files"},
    {"chk_archives", "Search inside Archives"},
    {"chk_sound", "Play sound when finished"},
    {"chk_email", "Enable Email"},
    {"chk_webhook", "Enable Webhook"},
    {"btn_start", "START"},
    {"btn_stop", "STOP"},
    {"btn_save", "Save Settings"},
    {"btn_today", "Today"},
    {"btn_export", "Export CSV"},
    {"btn_theme", "Theme ☀/☾"},
    {"grp_email", "SMTP Settings"},
    {"grp_webhook", "Webhook Settings"},
    {"grp_profiles", "Profiles"},
    {"btn_load_prof", "Load Profile"},
    {"btn_save_prof", "Save Profile"},
    {"col_file", "Filename"},
    {"col_size", "Size"},
    {"col_date", "Date Modified"},
    {"status_ready", "Ready."},
    {"status_done", "Done."},
    {"msg_saved", "Settings saved."},
    {"msg_prof_saved", "Profile saved!"},
    {"msg_exported", "Export successful!"},
    {"err_path", "Path not found!"},
    {"report_header", "REPORT"},
    {"report_found", "Found"},
    {"report_scanned", "Scanned"},
    {"report_time", "Time"},
    {"report_copied", "Copied"},
    {"adv_date", "Date Modified:"},
    {"adv_size", "File Size:"},
    {"adv_attrs", "Attributes:"},
    {"attr_ro", "Read-only"},
    {"attr_h", "Hidden"},
    {"attr_s", "System"},
    {"attr_a", "Archive"},
    {"opt_case", "Case sensitive"},
    {"opt_not", "NOT containing"},
    {"opt_whole", "Whole words"},
    {"opt_hex", "HEX mode"},
    {"opt_all", "Match All"},
    {"lbl_preview", "Context Preview:"},
    {"ctx_loading", "Loading..."},
    {"ctx_no_match", "No match."},
    {"tab_about", "About / Help"},
    {"about_author", "The Quillmere developers"},
    {"about_web", "Website:"},
    {"about_license", "License:"},
    {"btn_open_license", "Open LICENSE.txt"},
    {"about_manifesto_title", "Why Quillmere?"},
    {"about_manifesto",
     "Too much software today is weighed down by tracking, advertising and subscriptions. "
     "Quillmere is different.\n"
     "\n"
     "- No spyware.\n"
     "- No uploads to the cloud.\n"
     "- No corporate nonsense.\n"
     "\n"
     "Just clean, fast and private code that does what you want. Your data stays on your disk."},
    {"about_donate", "Support Development (Bitcoin):"},
    {"about_qr_err", "QR code library is missing. Install it to see the QR code."},
    {"warn_regex", "Invalid regular expression (it matches nothing)"},
    {"warn_hex_none", "No valid hex keyword: the search would list every file, so it was not started"},
    {"warn_hex_some", "Hex keywords left out (not valid)"},
    {"warn_date", "Date cannot be read (YYYY-MM-DD); no bound is used"},
    {"warn_date_order", "The from-date is after the to-date: no file can match"},
    {"warn_size", "Size cannot be read; the size filter is off"},
    {"lbl_log", "Run log"},
    {"col_name", "Name"},
    {"col_folder", "Folder"},
    {"col_type", "Type"},
    {"filter_hint", "Filter results: text or wildcard (Ctrl+F)"},
    {"filter_shown", "shown {0} of {1}"},
    {"menu_open", "Open"},
    {"menu_open_folder", "Open containing folder"},
    {"menu_copy_path", "Copy path"},
    {"menu_copy_name", "Copy name"},
    {"menu_extract", "Extract to…"},
    {"err_show_folder", "No file manager could show this item."},
    {"prof_delete", "Delete"},
    {"prof_rename", "Rename"},
};

}  // namespace

// The span's length comes from the array type, so it follows the rows by itself. It refers to
// static storage and can be kept for as long as the program runs.
std::span<const TableEntry> table_en() { return kEnglish; }

}  // namespace qm::i18n
