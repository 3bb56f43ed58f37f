/*
 * Turns the editor command a user typed into an argument list for one place in a file.
 * split_command cuts the text into words in a single pass, and editor_argv then fills the
 * placeholders word by word, so replaced text is not split again. The presets are ready-made
 * commands in the same notation, and presets_found filters them with a test the caller supplies.
 */
#include "ui/editor_command.h"

namespace qm {

std::optional<std::vector<std::string>> split_command(std::string_view command, std::string* error) {
    std::vector<std::string> out;
    std::string current;
    bool in_word = false;  // a word has begun, maybe empty ("")
    auto fail = [error](const char* why) -> std::optional<std::vector<std::string>> {
        if (error) *error = why;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t') {
            if (in_word) out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            // In a run of blanks in_word is already false, so no empty arguments arise.
            current.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\\') {
            if (i + 1 >= command.size()) return fail("a backslash ends the command");
            current += command[++i];
        } else if (c == '\'') {
            const std::size_t end = command.find('\'', i + 1);
            if (end == std::string_view::npos) return fail("a single quote is not closed");
            current.append(command.substr(i + 1, end - i - 1));
            // Stands on the closing quote, which the loop's ++i then passes. in_word stays true,
            // so text touching the quote joins the same argument.
            i = end;
        } else if (c == '"') {
            std::size_t j = i + 1;
            for (; j < command.size() && command[j] != '"'; ++j) {
                // Skips the backslash only before a quote or another backslash, so "C:\dir" keeps
                // its own. The escaped quote is appended below and does not end the loop.
                if (command[j] == '\\' && j + 1 < command.size() && (command[j + 1] == '"' || command[j + 1] == '\\'))
                    ++j;
                current += command[j];
            }
            if (j >= command.size()) return fail("a double quote is not closed");
            i = j;
        } else {
            current += c;
        }
    }
    if (in_word) out.push_back(std::move(current));
    return out;
}

namespace {

void replace_all(std::string& text, std::string_view what, const std::string& with) {
    // Searching resumes behind the inserted text, so a file name that itself contains "{file}" is
    // not expanded again and cannot make the loop endless.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::optional<std::vector<std::string>> editor_argv(std::string_view command, const EditorPlace& place,
                                                    std::string* error) {
    std::optional<std::vector<std::string>> args = split_command(command, error);
    if (!args) return std::nullopt;
    // A command of blanks splits without an error, so the reason has to be given here.
    if (args->empty()) {
        if (error) *error = "no command";
        return std::nullopt;
    }
    bool has_file = false;
    const std::string line = std::to_string(place.line);
    const std::string column = std::to_string(place.column);
    for (std::string& arg : *args) {
        // Looked for before the replacement removes the placeholder.
        has_file = has_file || arg.find("{file}") != std::string::npos;
        // The numbers first: a file name that holds "{line}" stays as it is.
        replace_all(arg, "{line}", line);
        replace_all(arg, "{column}", column);
        replace_all(arg, "{file}", place.file);
    }
    // For the command "vi" and the file /tmp/a b.txt the result is two arguments, "vi" and "/tmp/a
    // b.txt".
    if (!has_file) args->push_back(place.file);
    return args;
}

const std::vector<EditorPreset>& editor_presets() {
    // Built on the first call, which C++ makes thread-safe for a local static; the returned
    // reference stays valid until the program ends.
    static const std::vector<EditorPreset> presets = {
        {"Visual Studio Code", "code", "code --goto {file}:{line}:{column}"},
        {"VSCodium", "codium", "codium --goto {file}:{line}:{column}"},
        {"Kate", "kate", "kate --line {line} --column {column} {file}"},
        {"KWrite", "kwrite", "kwrite --line {line} --column {column} {file}"},
        {"gedit", "gedit", "gedit +{line}:{column} {file}"},
        {"Pluma", "pluma", "pluma +{line} {file}"},
        {"Mousepad", "mousepad", "mousepad --line {line} --column {column} {file}"},
        {"Geany", "geany", "geany --line {line} --column {column} {file}"},
        {"Sublime Text", "subl", "subl {file}:{line}:{column}"},
        {"gVim", "gvim", "gvim +{line} {file}"},
        {"Emacs", "emacs", "emacs +{line}:{column} {file}"},
        {"Notepad++", "notepad++", "notepad++ -n{line} -c{column} {file}"},
    };
    return presets;
}

std::vector<EditorPreset> presets_found(const std::function<bool(const std::string& program)>& found) {
    std::vector<EditorPreset> out;
    for (const EditorPreset& p : editor_presets())
        if (found(p.program)) out.push_back(p);
    return out;
}

}  // namespace qm
