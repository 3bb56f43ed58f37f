/*
 * Supplies the German interface texts as constant key and text pairs behind a single accessor that
 * returns a read-only view. It covers a smaller set of keys than the Czech table: the rows end
 * with the context preview, and a key without a row here is answered from the built-in English
 * table unless the external language file adds it.
 */
#include "i18n/builtin_tables.h"

namespace qm::i18n {
namespace {

// With no menu_open row here, a German lookup of that key gives the English "Open", and a row
// added here would replace that. In err_content_regex the markers %1 and %2 belong to the text:
// they hold the places of the message and the position, and must be kept when the wording changes.
constexpr TableEntry kGerman[] = {
    {"tab_search", "Allgemein"},
    {"tab_advanced", "Erweiterte Filter"},
    {"tab_settings", "Einstellungen"},
    {"lbl_path", "Suchpfad:"},
    {"lbl_mask", "Einschlussmasken:"},
    {"lbl_exclude", "Ausschlussmasken:"},
    {"lbl_content", "Inhalt / Hex:"},
    {"chk_regex", "RegEx-Modus"},
    {"chk_copy", "Dateien kopieren nach:"},
    {"chk_skip_hidden", "Versteckte Dateien überspr."},
    {"chk_archives", "In Archiven suchen"},
    {"chk_sound", "Ton am Ende abspielen"},
    {"chk_email", "E-Mail aktivieren"},
    {"chk_webhook", "Webhook aktivieren"},
    {"btn_start", "START"},
    {"btn_stop", "STOPP"},
    {"btn_save", "Einstellungen speichern"},
    {"btn_today", "Heute"},
    {"btn_export", "CSV exportieren"},
    {"btn_theme", "☀/☾ Thema"},
    {"grp_email", "SMTP Einstellungen"},
    {"grp_webhook", "Webhook-Einstellungen"},
    {"grp_profiles", "Profile"},
    {"btn_load_prof", "Profil laden"},
    {"btn_save_prof", "Profil speichern"},
    {"col_file", "Datei"},
    {"col_size", "Größe"},
    {"col_date", "Änderungsdatum"},
    {"status_ready", "Bereit."},
    {"status_done", "Fertig."},
    {"msg_saved", "Einstellungen gespeichert."},
    {"msg_prof_saved", "Profil gespeichert!"},
    {"msg_exported", "Export erfolgreich!"},
    {"err_path", "Pfad nicht gefunden!"},
    {"err_content_regex", "Kein regulärer Ausdruck: %1 (Position %2)"},
    {"report_header", "BERICHT"},
    {"report_found", "Gefunden"},
    {"report_scanned", "Durchsucht"},
    {"report_time", "Zeit"},
    {"report_copied", "Kopiert"},
    {"adv_date", "Änderungsdatum:"},
    {"adv_size", "Dateigröße:"},
    {"adv_attrs", "Attribute:"},
    {"attr_ro", "Schreibgeschützt"},
    {"attr_h", "Versteckt"},
    {"attr_s", "Systemdatei"},
    {"attr_a", "Archiv"},
    {"opt_case", "Groß-/Kleinschreibung"},
    {"opt_not", "NICHT enthaltend"},
    {"opt_whole", "Ganze Wörter"},
    {"opt_hex", "HEX-Modus"},
    {"opt_content_regex", "Regulärer Ausdruck"},
    {"opt_all", "Alle müssen passen"},
    {"lbl_preview", "Kontextvorschau:"},
    {"ctx_loading", "Wird geladen..."},
    {"ctx_no_match", "Kein Text gefunden."},
};

}  // namespace

// Points at the static array without copying it; callers can read the rows but not change them.
std::span<const TableEntry> table_de() { return kGerman; }

}  // namespace qm::i18n
