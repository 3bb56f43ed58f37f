/*
 * Supplies the Czech interface texts as constant key and text pairs, handed out as one read-only
 * view. Nothing is computed or allocated here: the rows are fixed at compile time, and table_cs()
 * is the one way to reach them from outside. A caller matches rows by key, so the text may be
 * reworded freely while the key must stay exactly as the lookups spell it. This table has the same
 * keys as the English one, so the lookup does not need its English fallback for them.
 */
#include "i18n/builtin_tables.h"

namespace qm::i18n {
namespace {

// A key stands in one row only; the lookup table holds a single text per key, so a second row with
// the same key could not add another text. In filter_shown the markers {0} and {1} are part of the
// text and must survive translation: they mark where the two values belong, as in "zobrazeno {0} z
// {1}". The about_manifesto row is one text, since adjacent literals are joined; the space before
// a closing quote keeps words apart, and only \n makes a line break.
constexpr TableEntry kCzech[] = {
    {"tab_search", "Obecné"},
    {"tab_advanced", "Pokročilé filtry"},
    {"tab_settings", "Nastavení"},
    {"lbl_path", "Cesta hledání:"},
    {"lbl_mask", "Zahrnout masky:"},
    {"lbl_exclude", "Vyloučit masky:"},
    {"lbl_content", "Obsah / Hex:"},
    {"chk_regex", "Režim RegEx"},
    {"chk_copy", "Kopírovat soubory do:"},
    {"chk_skip_hidden", "Přeskočit skryté soubory"},
    {"chk_archives", "Hledat uvnitř archivů"},
    {"chk_sound", "Přehrát zvuk po dokončení"},
    {"chk_email", "Povolit Email"},
    {"chk_webhook", "Povolit Webhook"},
    {"btn_start", "SPUSTIT"},
    {"btn_stop", "ZASTAVIT"},
    {"btn_save", "Uložit nastavení"},
    {"btn_today", "Dnes"},
    {"btn_export", "Exportovat CSV"},
    {"btn_theme", "☀/☾ Motiv"},
    {"grp_email", "Nastavení Emailu (SMTP)"},
    {"grp_webhook", "Nastavení Webhooku"},
    {"grp_profiles", "Profily"},
    {"btn_load_prof", "Načíst profil"},
    {"btn_save_prof", "Uložit profil"},
    {"col_file", "Název souboru"},
    {"col_size", "Velikost"},
    {"col_date", "Datum změny"},
    {"status_ready", "Připraveno."},
    {"status_done", "Hotovo."},
    {"msg_saved", "Nastavení uloženo."},
    {"msg_prof_saved", "Profil uložen!"},
    {"msg_exported", "Export proběhl úspěšně!"},
    {"err_path", "Cesta nenalezena!"},
    {"report_header", "VÝSLEDEK HLEDÁNÍ"},
    {"report_found", "Nalezeno"},
    {"report_scanned", "Prohledáno"},
    {"report_time", "Čas"},
    {"report_copied", "Zkopírováno"},
    {"adv_date", "Datum změny:"},
    {"adv_size", "Velikost souboru:"},
    {"adv_attrs", "Atributy:"},
    {"attr_ro", "Jen pro čtení"},
    {"attr_h", "Skrytý"},
    {"attr_s", "Systémový"},
    {"attr_a", "Archivní"},
    {"opt_case", "Rozlišovat velikost písmen"},
    {"opt_not", "NEobsahuje"},
    {"opt_whole", "Celá slova"},
    {"opt_hex", "Režim HEX"},
    {"opt_all", "Shoda všech"},
    {"lbl_preview", "Náhled kontextu:"},
    {"ctx_loading", "Načítání..."},
    {"ctx_no_match", "Nenalezeno."},
    {"tab_about", "O aplikaci / Nápověda"},
    {"about_author", "Vývojáři projektu Quillmere"},
    {"about_web", "Webové stránky:"},
    {"about_license", "Licence:"},
    {"btn_open_license", "Otevřít LICENSE.txt"},
    {"about_manifesto_title", "Proč Quillmere?"},
    {"about_manifesto",
     "Příliš mnoho dnešního softwaru je zatíženo sledováním, reklamami a předplatným. "
     "Quillmere je jiný.\n"
     "\n"
     "- Žádný spyware.\n"
     "- Žádné nahrávání do cloudu.\n"
     "- Žádné korporátní nesmysly.\n"
     "\n"
     "Jen čistý, rychlý a soukromý kód, který dělá to, co chcete. Vaše data zůstávají na vašem "
     "disku."},
    {"about_donate", "Podpořte vývoj (Bitcoin):"},
    {"about_qr_err", "Chybí knihovna pro QR kód. Nainstalujte ji, aby se QR kód zobrazil."},
    {"warn_regex", "Neplatný regulární výraz (neodpovídá ničemu)"},
    {"warn_hex_none", "Žádné platné hex klíčové slovo: hledání by vypsalo každý soubor, proto nebylo spuštěno"},
    {"warn_hex_some", "Vynechaná hex klíčová slova (neplatná)"},
    {"warn_date", "Datum nelze přečíst (RRRR-MM-DD); hranice se nepoužije"},
    {"warn_date_order", "Datum od je po datu do: žádný soubor nemůže vyhovět"},
    {"warn_size", "Velikost nelze přečíst; filtr velikosti je vypnut"},
    {"lbl_log", "Záznam běhu"},
    {"col_name", "Název"},
    {"col_folder", "Složka"},
    {"col_type", "Typ"},
    {"filter_hint", "Filtrovat výsledky: text nebo zástupné znaky (Ctrl+F)"},
    {"filter_shown", "zobrazeno {0} z {1}"},
    {"menu_open", "Otevřít"},
    {"menu_open_folder", "Otevřít nadřazenou složku"},
    {"menu_copy_path", "Kopírovat cestu"},
    {"menu_copy_name", "Kopírovat název"},
    {"menu_extract", "Rozbalit do…"},
    {"err_show_folder", "Tuto položku nemohl zobrazit žádný správce souborů."},
    {"prof_delete", "Smazat"},
    {"prof_rename", "Přejmenovat"},
};

}  // namespace

// The view takes its length from the array, so a new row needs no count changed. The array has
// static storage, so the view stays valid for the whole run.
std::span<const TableEntry> table_cs() { return kCzech; }

}  // namespace qm::i18n
