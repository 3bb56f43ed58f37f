// The text of a PDF file, read by the helper program (quillmere-pdftext) in a process of its
// own under memory and time limits, so that a hostile file can neither crash nor hang a run.
//
// The helper's protocol: it is called with "--" and the file's path as its arguments and writes the
// text of each page, in UTF-8, followed by a line feed; when every page is done it writes a NUL
// byte and "end\n" and exits with 0. The text itself holds no NUL. Anything else (no trailer,
// bytes after it, a non-zero exit) means the text could not be read.
// Free functions; any thread may call them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/helper_process.h"

namespace qm::document {

inline constexpr std::string_view kPdfTextTrailer{"\0end\n", 5};

// The text a complete output carries, made well-formed UTF-8 (an ill-formed sequence becomes
// U+FFFD); nullopt when `raw` is not a complete output.
std::optional<std::string> parse_pdf_helper_output(std::string_view raw);

// Where the helper is looked for: beside the running executable.
std::string default_pdf_helper();

struct PdfTextResult {
    enum class Outcome { kText, kUnreadable, kTooLarge, kStopped } outcome = Outcome::kUnreadable;
    std::string text;
};

// Runs `helper` on `path` under `limits`; text past limits.max_output gives kTooLarge. `stop` is asked a few times a second.
PdfTextResult read_pdf_text(const std::string& helper, const std::string& path, const platform::HelperLimits& limits,
                            const std::function<bool()>& stop = {});

}  // namespace qm::document
