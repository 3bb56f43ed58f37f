/*
 * Supplies the Spanish interface texts as constant key and text pairs, exposed through one
 * accessor as a read-only view. It has the same keys as the German table and likewise leaves the
 * about page, the warnings and the result menu to the English fallback, unless the external
 * language file brings those texts.
 */
#include "i18n/builtin_tables.h"

namespace qm::i18n {
namespace {

// The order of the rows carries no meaning for a lookup, which goes by key; it only helps when
// comparing languages side by side. A Spanish lookup of prof_delete finds no row and gives the
// English "Delete". Keep %1 and %2 in err_content_regex when rewording it, because they mark where
// the message and the position go.
constexpr TableEntry kSpanish[] = {
    {"tab_search", "Búsqueda"},
    {"tab_advanced", "Filtros avanzados"},
    {"tab_settings", "Configuración"},
    {"lbl_path", "Ruta de búsqueda:"},
    {"lbl_mask", "Máscaras a incluir:"},
    {"lbl_exclude", "Máscaras a excluir:"},
    {"lbl_content", "Contenido / Hex:"},
    {"chk_regex", "Modo RegEx"},
    {"chk_copy", "Copiar archivos a:"},
    {"chk_skip_hidden", "Saltar archivos ocultos"},
    {"chk_archives", "Buscar dentro de archivos comprimidos"},
    {"chk_sound", "Reproducir sonido al terminar"},
    {"chk_email", "Activar correo"},
    {"chk_webhook", "Activar Webhook"},
    {"btn_start", "INICIAR"},
    {"btn_stop", "DETENER"},
    {"btn_save", "Guardar configuración"},
    {"btn_today", "Hoy"},
    {"btn_export", "Exportar CSV"},
    {"btn_theme", "☀/☾ Tema"},
    {"grp_email", "Configuración SMTP"},
    {"grp_webhook", "Configuración de Webhook"},
    {"grp_profiles", "Perfiles"},
    {"btn_load_prof", "Cargar perfil"},
    {"btn_save_prof", "Guardar perfil"},
    {"col_file", "Nombre de archivo"},
    {"col_size", "Tamaño"},
    {"col_date", "Fecha de modificación"},
    {"status_ready", "Listo."},
    {"status_done", "Terminado."},
    {"msg_saved", "Configuración guardada."},
    {"msg_prof_saved", "¡Perfil guardado!"},
    {"msg_exported", "¡Exportación completada!"},
    {"err_path", "¡Ruta no encontrada!"},
    {"err_content_regex", "No es una expresión regular: %1 (posición %2)"},
    {"report_header", "REPORTE"},
    {"report_found", "Encontrados"},
    {"report_scanned", "Analizados"},
    {"report_time", "Tiempo"},
    {"report_copied", "Copiados"},
    {"adv_date", "Fecha de modificación:"},
    {"adv_size", "Tamaño de archivo:"},
    {"adv_attrs", "Atributos:"},
    {"attr_ro", "Solo lectura"},
    {"attr_h", "Oculto"},
    {"attr_s", "Sistema"},
    {"attr_a", "Archivo"},
    {"opt_case", "Distinguir mayúsculas"},
    {"opt_not", "NO contiene"},
    {"opt_whole", "Palabras completas"},
    {"opt_hex", "Modo HEX"},
    {"opt_content_regex", "Expresión regular"},
    {"opt_all", "Coincidir todas"},
    {"lbl_preview", "Vista previa del contexto:"},
    {"ctx_loading", "Cargando..."},
    {"ctx_no_match", "No se encontró texto."},
};

}  // namespace

// Returns a view of the static rows, not a copy, so calling it costs nothing and the result does
// not expire.
std::span<const TableEntry> table_es() { return kSpanish; }

}  // namespace qm::i18n
