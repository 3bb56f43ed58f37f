// "Open in the editor at the line": the editor's command as the user writes it in Settings, with
// {file}, {line} and {column} standing for the place. The command is split into arguments by
// split_command's own rule, never by a shell, and each placeholder is replaced inside the one
// argument it stands in, so no file name (spaces, quotes, ';', "$(...)") can add an argument or
// change what runs.
//
// Threads: pure functions, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Arguments separated by blanks (spaces and tabs). Inside '...' every character is itself;
// inside "..." a backslash keeps the next '"' or '\' and is itself before anything else;
// outside quotes a backslash keeps the next character, whatever it is. Quotes join with what
// touches them ("a"'b'c is one argument abc); "" is an empty argument. nullopt, with the reason
// in *error, for a quote left open or a backslash at the end.
std::optional<std::vector<std::string>> split_command(std::string_view command, std::string* error = nullptr);

struct EditorPlace {
    std::string file;  // native path
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

// The program (element 0) and its arguments for opening `place` with `command`: each {file},
// {line} and {column} replaced within its argument; a command without {file} gets the file as
// its last argument. nullopt (reason in *error) for an empty or unreadable command.
std::optional<std::vector<std::string>> editor_argv(std::string_view command, const EditorPlace& place,
                                                    std::string* error = nullptr);

// Editors the Settings field offers, each with its own documented way to go to a line.
struct EditorPreset {
    const char* name;
    const char* program;  // looked for on the PATH
    const char* command;
};
const std::vector<EditorPreset>& editor_presets();
// The presets whose program `found` says is on this machine.
std::vector<EditorPreset> presets_found(const std::function<bool(const std::string& program)>& found);

}  // namespace qm
