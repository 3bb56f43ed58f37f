#include "i18n/builtin_tables.h"

namespace qm::i18n {
namespace {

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
    {"err_content_regex", "Not a regular expression: %1 (offset %2)"},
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
    {"opt_content_regex", "Regular expression"},
    {"opt_all", "Match All"},
    {"lbl_preview", "Context Preview:"},
    {"ctx_loading", "Loading..."},
    {"ctx_no_match", "No match."},
    {"tab_about", "About / Help"},
    {"about_author", "Author: Marek Hložek  ·  Made by Corvane"},
    {"about_web", "Website: https://quillmere.corvane.net"},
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
};

}  // namespace

std::span<const TableEntry> table_en() { return kEnglish; }

}  // namespace qm::i18n
