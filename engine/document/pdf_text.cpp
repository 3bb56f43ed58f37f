/*
 * Runs the helper on a PDF file and turns its raw output into well-formed text. A result starts as
 * kUnreadable and changes only for a stop, a full output, or a clean exit whose output is
 * complete.
 */
#include "engine/document/pdf_text.h"

#include "platform/helper_process.h"
#include "platform/paths.h"
#include "text/utf8.h"

namespace qm::document {

std::optional<std::string> parse_pdf_helper_output(std::string_view raw) {
    const std::size_t nul = raw.find('\0');
    // The first NUL must start the trailer and the trailer must end the output, so a NUL inside
    // the text or a byte after "end\n" rejects it all.
    if (nul == std::string_view::npos || raw.substr(nul) != kPdfTextTrailer) return std::nullopt;
    const std::string_view text = raw.substr(0, nul);
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        const std::size_t len = text::decode_utf8(text, at, cp);
        if (len == 0) {
            clean += "\xEF\xBF\xBD";
            // Moving on by a single byte keeps a good character that follows a bad one: the byte
            // FF before "a" gives U+FFFD and then "a".
            ++at;
        } else {
            clean.append(text.substr(at, len));
            at += len;
        }
    }
    return clean;
}

std::string default_pdf_helper() { return platform::helper_program_path("quillmere-pdftext"); }

PdfTextResult read_pdf_text(const std::string& helper, const std::string& path, const platform::HelperLimits& limits,
                            const std::function<bool()>& stop) {
    PdfTextResult result;
    // The path goes after "--" so that a file named like an option is still read as a file.
    platform::HelperResult run = platform::run_helper(helper, {"--", path}, limits, stop);
    if (run.end == platform::HelperEnd::kStopped) {
        result.outcome = PdfTextResult::Outcome::kStopped;
        return result;
    }
    if (run.end == platform::HelperEnd::kOutputFull) {
        result.outcome = PdfTextResult::Outcome::kTooLarge;
        return result;
    }
    if (run.end != platform::HelperEnd::kExited || run.exit_code != 0) return result;
    // Exit code 0 is not enough; without the trailer the text counts as unreadable.
    auto text = parse_pdf_helper_output(run.output);
    if (!text) return result;
    result.outcome = PdfTextResult::Outcome::kText;
    result.text = std::move(*text);
    return result;
}

}  // namespace qm::document
