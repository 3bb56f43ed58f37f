/*
 * Creates a uniquely named folder under the system's temporary directory, fills it, and removes it
 * on destruction. The constructor and write turn relative paths into full ones and go through the
 * static write_file, which, like read_file, works on any path and throws when it fails.
 */
#include "tests/support/temp_tree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qm::test {

TempTree::TempTree(const std::vector<std::pair<std::string, std::string>>& files) {
    // mkdtemp replaces the X's inside this buffer, so root_ can be taken from it only after the
    // call.
    std::string tmpl = (fs::temp_directory_path() / "qmtest-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    for (const auto& [rel, content] : files) {
        if (!rel.empty() && rel.back() == '/') fs::create_directories(path(rel));
        else write(rel, content);
    }
}

TempTree::~TempTree() {
    // Errors go into ec and are dropped, as a destructor must not throw.
    std::error_code ec;
    // Make everything writable again so that removal succeeds after permission tests.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are passed over because changing permissions would follow them to a target perhaps
        // outside the tree. A folder gets its rights back before the iterator steps into it.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
}

void TempTree::write(const std::string& rel, const std::string& content) const { write_file(path(rel), content); }

void TempTree::write_file(const std::string& path, const std::string& content) {
    const fs::path p = path;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Also catches a failed open, which leaves the stream in a failed state that the write keeps.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace qm::test

namespace qm::test {

std::string TempTree::read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and leave the stream's state alone, so an empty file
    // passes and a file that could not be opened throws.
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + path);
    return content;
}

}  // namespace qm::test
