// Tree files: whatever a tree file holds after its root, with the header, length and checksum
// made to fit (as a file damaged on purpose would have them), it is loaded or refused without a
// crash and without memory sized from what it declares; a loaded folder finds each of its file
// records through its index exactly as taking the records apart does; and a loaded tree written
// out again loads again.
#include <unistd.h>

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/cache/cache_folder.h"
#include "engine/cache/tree_records.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

namespace cache = qm::cache;

// The root the files name, and a tree file's bytes around a payload: the header and the root as
// the writer puts them, so that the target follows the format wherever it goes.
struct Frame {
    std::string canonical, header, root;
};

const Frame& frame() {
    static const Frame f = [] {
        Frame out;
        const std::string root = "/tmp/qm-fuzz-tree-" + std::to_string(::getpid());
        std::filesystem::create_directories(root);
        out.canonical = std::filesystem::canonical(root).string();
        cache::TreeCaches::Tree empty;
        empty.canonical = out.canonical;
        std::string bytes;
        cache::write_tree(empty, ~0ull, [&](std::string_view b) {
            bytes.append(b);
            return true;
        });
        // Header, root text, the folder count (4 bytes), trailer (12 bytes).
        out.header = bytes.substr(0, 8);
        out.root = bytes.substr(8, bytes.size() - 8 - 4 - 12);
        return out;
    }();
    return f;
}

std::string framed(std::string_view folders) {
    const Frame& f = frame();
    std::string payload = f.root;
    payload.append(folders);
    std::string out = f.header + payload;
    const std::uint64_t size = payload.size();
    const auto crc =
        static_cast<std::uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(payload.data()), payload.size()));
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(reinterpret_cast<const char*>(&crc), sizeof crc);
    return out;
}

// Equal as stored: a time read from damaged bytes may be NaN, which equals nothing, itself too.
bool same_info(const qm::platform::FileInfo& a, const qm::platform::FileInfo& b) {
    return a.size == b.size && std::bit_cast<std::uint64_t>(a.mtime) == std::bit_cast<std::uint64_t>(b.mtime) &&
        a.attributes == b.attributes;
}

bool load(const std::string& bytes, cache::TreeCaches::Tree& tree) {
    tree.canonical = frame().canonical;
    tree.file = qm::fuzz::input_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return cache::load_tree(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cache::TreeCaches::Tree tree;
    if (!load(framed(std::string_view(reinterpret_cast<const char*>(data), size)), tree)) return 0;
    for (auto& [relative, folder] : tree.folders) {
        cache::FolderRecord apart = folder;
        apart.parse_records();
        // The first look-up builds the index, whatever the records turn out to hold.
        cache::FileRecord found;
        if (folder.find("", found) != apart.records.contains("")) std::abort();
        for (const auto& [name, record] : apart.records) {
            if (!folder.find(name, found) || found.id != record.id || !same_info(found.info, record.info) ||
                found.summary != record.summary)
                std::abort();
        }
    }
    std::string again;
    if (!cache::write_tree(tree, ~0ull, [&](std::string_view b) {
            again.append(b);
            return true;
        }))
        std::abort();
    // The loaded tree maps the file the reload writes over.
    const std::size_t folders = tree.folders.size();
    tree = {};
    cache::TreeCaches::Tree reloaded;
    if (!load(again, reloaded) || reloaded.folders.size() != folders) std::abort();
    return 0;
}
