#include "settings/ini_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/content/text_codecs.h"
#include "engine/content/utf8_text.h"
#include "settings/fs_path.h"
#include "text/ascii_case.h"

namespace qm::settings {
namespace {

using text::lower_ascii;

// Splits on CR LF, LF and lone CR. A final line break does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The key whose value is still being read, with the parts of a continued value.
struct OpenKey {
    std::size_t indent = 0;
    std::vector<std::string_view> parts;
    std::size_t pending_empty = 0;  // empty lines seen since the last part
};

std::string join_parts(const OpenKey& key) {
    std::string value;
    for (std::size_t i = 0; i < key.parts.size(); ++i) {
        if (i) value += '\n';
        value += key.parts[i];
    }
    return value;
}

std::string errno_text(int err) { return err ? std::generic_category().message(err) : std::string("unknown error"); }

}  // namespace

const std::string* IniSection::find(std::string_view key) const {
    const std::string wanted = lower_ascii(key);
    for (const auto& [k, v] : entries)
        if (lower_ascii(k) == wanted) return &v;
    return nullptr;
}

void IniSection::set(std::string key, std::string value) {
    const std::string wanted = lower_ascii(key);
    for (auto& [k, v] : entries) {
        if (lower_ascii(k) == wanted) {
            v = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::move(key), std::move(value));
}

const IniSection* IniDocument::find(std::string_view name) const {
    for (const IniSection& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

IniSection& IniDocument::section(std::string_view name) {
    for (IniSection& s : sections)
        if (s.name == name) return s;
    sections.push_back(IniSection{std::string(name), {}});
    return sections.back();
}

std::optional<IniDocument> parse_ini(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    IniDocument doc;
    IniSection* section = nullptr;
    std::optional<OpenKey> open;

    const auto close_key = [&] {
        if (open) section->entries.back().second = join_parts(*open);
        open.reset();
    };

    for (std::string_view line : split_lines(text)) {
        const std::string_view content = trim_white_space(line);
        if (!content.empty() && (content.front() == '#' || content.front() == ';')) continue;
        if (content.empty()) {
            // Kept only if an indented line follows; trailing empty lines end no value.
            if (open) ++open->pending_empty;
            continue;
        }
        const std::size_t indent = leading_white_space(line);
        if (open && indent > open->indent) {
            open->parts.insert(open->parts.end(), open->pending_empty, std::string_view());
            open->pending_empty = 0;
            open->parts.push_back(content);
            continue;
        }
        close_key();

        if (content.size() >= 3 && content.front() == '[' && content.back() == ']') {
            const std::string_view name = content.substr(1, content.size() - 2);
            if (doc.find(name)) return std::nullopt;
            doc.sections.push_back(IniSection{std::string(name), {}});
            section = &doc.sections.back();
            continue;
        }
        if (!section) return std::nullopt;
        const std::size_t sep = content.find_first_of("=:");
        if (sep == std::string_view::npos) return std::nullopt;
        const std::string key = lower_ascii(trim_white_space(content.substr(0, sep)));
        if (key.empty() || section->find(key)) return std::nullopt;
        section->entries.emplace_back(key, std::string());
        open = OpenKey{indent, {trim_white_space(content.substr(sep + 1))}, 0};
    }
    close_key();
    return doc;
}

std::string format_ini(const IniDocument& doc) {
    std::string out;
    for (const IniSection& s : doc.sections) {
        out += '[';
        out += s.name;
        out += "]\r\n";
        for (const auto& [key, value] : s.entries) {
            out += key;
            out += " = ";
            for (std::size_t i = 0; i < value.size(); ++i) {
                const char c = value[i];
                if (c == '\r' || c == '\n') {
                    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
                    out += "\r\n\t";
                } else {
                    out += c;
                }
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

IniFile read_ini_file(const std::string& path) {
    IniFile file;
    const std::filesystem::path p = utf8_path(path);
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) {
        file.result = IniRead::kMissing;
        return file;
    }
    // Read through istream::read, which turns a failing read (a folder, an I/O error) into
    // badbit instead of letting the buffer's exception escape.
    std::ifstream in(p, std::ios::binary);
    std::string text;
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (!in.is_open() || in.bad()) {
        file.result = IniRead::kUnreadable;
        return file;
    }
    // Editors on Windows long saved UTF-8 with a byte-order mark; it marks the encoding, it is
    // not text. Only one is skipped, and the file is never written with one.
    std::string_view body = text;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    std::optional<IniDocument> doc = parse_ini(body);
    if (!doc) {
        file.result = IniRead::kMalformed;
        return file;
    }
    file.result = IniRead::kOk;
    file.doc = std::move(*doc);
    return file;
}

Status write_ini_file(const std::string& path, const IniDocument& doc) {
    const std::string text = format_ini(doc);
    // Written beside the file under another name and moved into place only when complete, so
    // a full disk or a crash never leaves a cut settings file behind the old one.
    const std::string tmp = path + ".tmp";
    std::error_code ec;
    errno = 0;
    std::ofstream out(utf8_path(tmp), std::ios::binary | std::ios::trunc);
    if (!out) return Status::failure("Cannot open \"" + path + "\" for writing: " + errno_text(errno));
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    const int write_err = errno;
    out.close();
    if (out.fail()) {
        const int err = errno ? errno : write_err;
        std::filesystem::remove(utf8_path(tmp), ec);
        return Status::failure("Cannot write \"" + path + "\": " + errno_text(err));
    }
    std::filesystem::rename(utf8_path(tmp), utf8_path(path), ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(utf8_path(tmp), ignored);
        return Status::failure("Cannot write \"" + path + "\": " + ec.message());
    }
    return Status::success();
}

}  // namespace qm::settings
