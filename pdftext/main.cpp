// quillmere-pdftext: writes the text of one PDF file to standard output, for the search engine
// that runs it in a process of its own under memory and time limits (engine/document/
// pdf_text.h has the protocol). Usage: quillmere-pdftext -- FILE. Exit codes: 0 the text was
// written in full, 1 the file could not be read, 2 wrong usage.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool write_all(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "--") {
        std::fputs("usage: quillmere-pdftext -- FILE\n", stderr);
        return 2;
    }
    // Opening a named pipe or a device would wait for a writer or read without end; the caller
    // gives only regular files, but the path may have changed since it looked.
    std::error_code error;
    if (!std::filesystem::is_regular_file(argv[2], error)) return 1;
    // The library's own complaints about damaged files go nowhere: the exit code tells.
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(argv[2]));
    if (!doc || doc->is_locked()) return 1;
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;  // a page that cannot be read has no text
        const std::vector<char> utf8 = page->text().to_utf8();
        std::string text(utf8.begin(), utf8.end());
        // NUL ends the text in the protocol; a text never needs one.
        std::erase(text, '\0');
        // The library ends a page with a form feed; the protocol ends it with one line feed.
        while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
        text.push_back('\n');
        if (!write_all(text)) return 1;
    }
    if (!write_all(std::string_view("\0end\n", 5)) || std::fflush(stdout) != 0) return 1;
    return 0;
}
