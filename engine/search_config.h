// The search request: one plain value filled by a front end (the window or the CLI) and only
// read by the engine. Defaults are those of a freshly opened window.
#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/content_query.h"
#include "engine/content/encoding.h"
#include "text/local_date_time.h"

namespace qm {

using text::LocalDateTime;

// The words of email_security, as the front ends write them (request/option_text.h reads a
// typed one). The engine asks for TLS for any word but kSmtpPlain.
inline constexpr const char* kSmtpStartTls = "STARTTLS";
inline constexpr const char* kSmtpImplicitTls = "SSL/TLS";
inline constexpr const char* kSmtpPlain = "None";

// Which time of a file the date filters test.
enum class FileTimeKind { kModified, kCreated, kAccessed };

// The defaults of the request's values that the front ends and the settings files also hold
// (as numbers or as the text a field shows); their one home.
namespace defaults {
inline constexpr int kArchiveDepth = 3;
inline constexpr unsigned long long kArchiveMaxBytes = 4ull << 30;
inline constexpr unsigned long long kArchiveMaxRatio = 1000;
inline constexpr unsigned long long kCacheLimit = 1ull << 30;
inline constexpr int kSmtpPort = 587;
inline constexpr Encoding kEncoding = Encoding::Utf8;
inline constexpr Encoding kAutoCodePage = Encoding::Cp1250;
inline constexpr const char* kFileMask = "*.*";
// Matching lines listed per file when hits are counted (every hit is counted).
inline constexpr unsigned long long kHitLines = 1000;
}  // namespace defaults

struct SearchConfig {
    std::string search_path;
    // Several folders to walk; when not empty they are walked instead of search_path, which then
    // only names the run (the start line, the report).
    std::vector<std::string> search_roots;
    // Folders never opened: wildcard masks matched against a folder's name or, for a mask holding
    // '/' or '\', against its path below the root.
    std::vector<std::string> exclude_dirs;
    std::optional<int> max_depth;  // 0 = only the root's own files; none = no limit
    bool follow_links = false;     // enter links to folders, each folder at most once per run
    // Recent files: only files whose tested time lies at most this many seconds before the start.
    std::optional<double> within_seconds;
    FileTimeKind date_time = FileTimeKind::kModified;
    std::vector<std::string> file_masks{defaults::kFileMask};
    std::vector<std::string> exclude_masks;
    std::vector<std::string> content_keywords;
    std::string target_copy_path;
    bool do_copy = false;
    bool skip_hidden = false;
    bool search_archives = false;
    // Archive levels opened: 1 is the archives on disk alone, 2 their member archives too, ...
    int archive_depth = defaults::kArchiveDepth;
    // Per archive on disk, its nested ones included: bytes decompression may give, and per byte
    // of the archive.
    unsigned long long archive_max_bytes = defaults::kArchiveMaxBytes;
    unsigned long long archive_max_ratio = defaults::kArchiveMaxRatio;
    // Office Open XML, OpenDocument and PDF files: their text is what the content test reads.
    bool search_documents = false;
    bool sound_enabled = true;
    bool regex_enabled = false;
    bool opt_all = false;
    bool opt_case = false;
    bool opt_not = false;
    bool opt_whole = false;
    bool opt_hex = false;
    bool opt_content_regex = false;  // content keywords are regular expressions (never with opt_hex)
    // The content box is one Boolean query (AND, OR, NOT, parentheses, quoted phrases) of terms,
    // each a keyword or, with opt_content_regex, an expression: content_keywords then holds the
    // query's terms and content_query the expression over them (opt_all is not read).
    bool opt_query = false;
    std::shared_ptr<const ContentQuery> content_query;
    // A matching file's content read also counts its hits and lists its matching lines (at most
    // hit_lines per file), which its found message carries.
    bool count_hits = false;
    unsigned long long hit_lines = defaults::kHitLines;
    Encoding opt_encoding = defaults::kEncoding;  // never Utf16Be
    // The code page Auto reads a file in when it is neither UTF-8 nor UTF-16: Cp1250 or Latin1.
    Encoding auto_code_page = defaults::kAutoCodePage;
    bool date_enabled = false;
    std::optional<LocalDateTime> date_from;
    std::optional<LocalDateTime> date_to;
    bool size_enabled = false;
    std::string size_operator = ">";
    double size_bytes = 0;
    bool attr_enabled = false;
    bool attr_ro = false;
    bool attr_h = false;
    bool attr_s = false;
    bool attr_a = false;
    bool email_enabled = false;
    std::string email_smtp;
    int email_port = defaults::kSmtpPort;
    std::string email_user;
    std::string email_pass;
    std::string email_to;
    std::string email_security = kSmtpStartTls;
    bool webhook_enabled = false;
    std::string webhook_url;
    // Remembered folder listings and content summaries of the searched trees (engine/cache): a
    // hint that spares listings and reads, never a source of results. Off: nothing is read or
    // written there. An empty cache_dir is the per-user cache folder.
    bool use_cache = false;
    std::string cache_dir;
    unsigned long long cache_limit = defaults::kCacheLimit;  // bytes of all trees together
};

}  // namespace qm
