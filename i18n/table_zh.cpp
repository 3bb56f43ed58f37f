/*
 * Supplies the Chinese interface texts as constant key and text pairs through one accessor that
 * returns a read-only view; keys without a row here fall back to English unless the external
 * language file supplies them.
 */
#include "i18n/builtin_tables.h"

namespace qm::i18n {
namespace {

// The file must stay UTF-8. These characters take three bytes each, so "常规" is two characters but
// six bytes, and a byte length says nothing about width on screen. The markers %1 and %2 in
// err_content_regex stay plain ASCII even though the punctuation around them is full-width.
constexpr TableEntry kChinese[] = {
    {"tab_search", "常规"},
    {"tab_advanced", "高级筛选"},
    {"tab_settings", "设置"},
    {"lbl_path", "搜索路径:"},
    {"lbl_mask", "包含掩码:"},
    {"lbl_exclude", "排除掩码:"},
    {"lbl_content", "内容 / 十六进制:"},
    {"chk_regex", "正则表达式模式"},
    {"chk_copy", "复制文件到:"},
    {"chk_skip_hidden", "跳过隐藏文件"},
    {"chk_archives", "搜索压缩包内部"},
    {"chk_sound", "完成时播放声音"},
    {"chk_email", "启用电子邮件"},
    {"chk_webhook", "启用 Webhook"},
    {"btn_start", "开始"},
    {"btn_stop", "停止"},
    {"btn_save", "保存设置"},
    {"btn_today", "今天"},
    {"btn_export", "导出 CSV"},
    {"btn_theme", "☀/☾ 主题"},
    {"grp_email", "SMTP 设置"},
    {"grp_webhook", "Webhook 设置"},
    {"grp_profiles", "配置文件"},
    {"btn_load_prof", "加载配置"},
    {"btn_save_prof", "保存配置"},
    {"col_file", "文件名"},
    {"col_size", "大小"},
    {"col_date", "修改日期"},
    {"status_ready", "就绪."},
    {"status_done", "完成."},
    {"msg_saved", "设置已保存."},
    {"msg_prof_saved", "配置已保存!"},
    {"msg_exported", "导出成功!"},
    {"err_path", "路径不存在!"},
    {"err_content_regex", "不是正则表达式：%1（位置 %2）"},
    {"report_header", "报告"},
    {"report_found", "找到"},
    {"report_scanned", "已扫描"},
    {"report_time", "用时"},
    {"report_copied", "已复制"},
    {"adv_date", "修改日期:"},
    {"adv_size", "文件大小:"},
    {"adv_attrs", "属性:"},
    {"attr_ro", "只读"},
    {"attr_h", "隐藏"},
    {"attr_s", "系统"},
    {"attr_a", "存档"},
    {"opt_case", "区分大小写"},
    {"opt_not", "不包含"},
    {"opt_whole", "全字匹配"},
    {"opt_hex", "十六进制模式"},
    {"opt_content_regex", "正则表达式"},
    {"opt_all", "全部匹配"},
    {"lbl_preview", "上下文预览:"},
    {"ctx_loading", "加载中..."},
    {"ctx_no_match", "未找到文本."},
};

}  // namespace

// The rows live in static storage, so the view remains valid after the call.
std::span<const TableEntry> table_zh() { return kChinese; }

}  // namespace qm::i18n
