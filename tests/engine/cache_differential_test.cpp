// The tree cache is a hint, never a source of results: random trees are searched with and without
// it, edited between the runs in the ways that fool a careless cache (appends, truncations,
// renames, an old time set back after a change, a file replaced by another of the same size and
// time, a file replaced by a folder), and every run must give exactly what the run without the
// cache gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/search_engine.h"
#include "tests/support/archive_builders.h"
#include "tests/support/document_builders.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"
#include "tests/support/unprivileged.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {
namespace {

// Pieces files are made of: the keywords in their plain, cased, split and encoded forms, and
// characters that lower-case into ASCII letters although they are none.
const std::vector<std::string> kPieces = {
    "needle",
    "NEEDLE",
    "Needles",
    "nee\xFF"
    "dle",
    "haystack ",
    "straw\n",
    "\xE2\x84\xAA"
    "elvin",
    "kelvin",
    "\xC4\xB0stanbul",
    "i\xCC\x87stanbul",
    std::string("n\0e\0e\0d\0l\0e\0", 12),
    "\xFF\xFE",
    " ",
    "x",
    "\xC3\xA9t\xC3\xA9 ",
    "needle-",
    "-kelvin-",
    "\x80\x81",
    "\n\n",
};

std::string random_content(std::mt19937& rng) {
    std::string out;
    const int pieces = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < pieces; ++i) out += kPieces[rng() % kPieces.size()];
    // Now and then a file long enough for several reads of the walk's workers.
    if (rng() % 40 == 0) out += std::string(70000 + rng() % 5000, 'z') + kPieces[rng() % kPieces.size()];
    return out;
}

struct Variant {
    const char* name;
    std::vector<std::string> keywords;
    void (*tweak)(SearchConfig&);
};

const Variant kVariants[] =
    {
        {"keyword", {"needle"}, [](SearchConfig&) {}},
        {"case-sensitive", {"NEEDLE"}, [](SearchConfig& c) { c.opt_case = true; }},
        {"whole words", {"needle"}, [](SearchConfig& c) { c.opt_whole = true; }},
        {"all terms", {"needle", "kelvin"}, [](SearchConfig& c) { c.opt_all = true; }},
        {"not", {"needle"}, [](SearchConfig& c) { c.opt_not = true; }},
        {"not, all terms", {"needle", "haystack"}, [](SearchConfig& c) { c.opt_not = c.opt_all = true; }},
        {"hex", {"65 65 64"}, [](SearchConfig& c) { c.opt_hex = true; }},
        {"UTF-16", {"needle"}, [](SearchConfig& c) { c.opt_encoding = Encoding::Utf16; }},
        {"Auto", {"kelvin"}, [](SearchConfig& c) { c.opt_encoding = Encoding::Auto; }},
        {"CP1250", {"needle"}, [](SearchConfig& c) { c.opt_encoding = Encoding::Cp1250; }},
        {"dotted capital I", {"\xC4\xB0stanbul"}, [](SearchConfig&) {}},
        {"regex", {"ne+dle"}, [](SearchConfig& c) { c.opt_content_regex = true; }},
        {"regex with literals", {"need(le|ed)|Vrzl[a-z]+"}, [](SearchConfig& c) { c.opt_content_regex = true; }},
        {"absent keyword", {"Vrzlquorpt"}, [](SearchConfig&) {}},
        {"not, absent keyword", {"Vrzlquorpt"}, [](SearchConfig& c) { c.opt_not = true; }},
        {"hidden files left out", {"needle"}, [](SearchConfig& c) { c.skip_hidden = true; }},
        {"archives", {"needle"}, [](SearchConfig& c) { c.search_archives = true; }},
        {"documents", {"needle"}, [](SearchConfig& c) { c.search_documents = true; }},
        {"exclusions and a size bound",
         {"needle"},
         [](SearchConfig& c) {
    c.exclude_masks = {"*.log"};
    c.size_enabled = true;
    c.size_bytes = 8;
         }},
        {"names only",
         {},
         [](SearchConfig& c) {
    c.file_masks = {"*.txt", "*.log"};
         }},
              };

// One random edit of the tree; paths are below root.
void edit(std::mt19937& rng, const std::string& root) {
    std::vector<fs::path> files, folders{root};
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_directory()) folders.push_back(e.path());
        else files.push_back(e.path());
    }
    const auto new_name = [&](const fs::path& folder) {
        return folder / ("f" + std::to_string(rng() % 1000) + (rng() % 2 ? ".txt" : ".log"));
    };
    const auto write = [](const fs::path& p, const std::string& content) {
        test::TempTree::write_file(p.string(), content);
    };
    const int kind = static_cast<int>(rng() % 9);
    if (files.empty() || kind == 0) {
        const fs::path folder = folders[rng() % folders.size()];
        if (rng() % 3 == 0) {
            fs::create_directories(folder / ("d" + std::to_string(rng() % 100)));
        } else {
            write(new_name(folder), random_content(rng));
        }
        return;
    }
    const fs::path file = files[rng() % files.size()];
    const std::uintmax_t size = fs::file_size(file);
    const auto old_time = fs::last_write_time(file);
    switch (kind) {
        case 1: {  // append
            std::string content = test::TempTree::read_file(file.string()) + random_content(rng);
            write(file, content);
            break;
        }
        case 2: {  // truncate
            fs::resize_file(file, size == 0 ? 0 : rng() % size);
            break;
        }
        case 3: {  // rename, maybe into another folder
            const fs::path to = new_name(folders[rng() % folders.size()]);
            if (!fs::exists(to)) fs::rename(file, to);
            break;
        }
        case 4: {  // the same size, a keyword written over other bytes, and the old time set back
            std::string content = test::TempTree::read_file(file.string());
            const std::string word = rng() % 2 ? "needle" : "kelvin";
            if (content.size() >= word.size())
                content.replace(rng() % (content.size() - word.size() + 1), word.size(), word);
            else
                for (char& c : content) c = c == 'n' ? 'x' : 'n';
            write(file, content);
            fs::last_write_time(file, old_time);
            break;
        }
        case 5: {  // replaced by another file of the same size and time, on another inode
            std::string content(size, 'n');
            if (size >= 6) content.replace(rng() % (size - 5), 6, "needle");
            const fs::path other = file.string() + ".new";
            write(other, content);
            fs::last_write_time(other, old_time);
            fs::rename(other, file);
            break;
        }
        case 6: {  // removed
            fs::remove(file);
            break;
        }
        case 7: {  // replaced by a folder with a file in it
            fs::remove(file);
            fs::create_directories(file);
            write(file / "inner.txt", random_content(rng));
            break;
        }
        default: {  // touched with an old time only
            fs::last_write_time(file, old_time - std::chrono::hours(24 * 365));
            break;
        }
    }
}

// An archive and a document whose keyword is deflated: their bytes never show it, only their
// members and text do.
std::string packed_keyword(bool document, std::mt19937& rng) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += rng() % 4 ? "haystack straw " : "needle ";
    if (!document) {
        test::ZipMember member;
        member.name = "inner.txt";
        member.data = text;
        return test::make_zip({member});
    }
    return test::make_ooxml({{"word/document.xml",
                              std::string("<w:document xmlns:w=\"") + test::kWordNs + "\"><w:body><w:p><w:r><w:t>" +
                                  text + "</w:t></w:r></w:p></w:body></w:document>"}});
}

void make_tree(std::mt19937& rng, const std::string& root) {
    for (int f = 0; f < 30; ++f) {
        std::string rel;
        const int depth = static_cast<int>(rng() % 3);
        for (int d = 0; d < depth; ++d) rel += "d" + std::to_string(rng() % 3) + "/";
        const int kind = static_cast<int>(rng() % 10);
        if (kind == 0) rel += ".f" + std::to_string(f) + ".txt";
        else if (kind == 1) rel += "f" + std::to_string(f) + ".zip";
        else if (kind == 2) rel += "f" + std::to_string(f) + ".docx";
        else rel += "f" + std::to_string(f) + (rng() % 2 ? ".txt" : ".log");
        test::TempTree::write_file(root + "/" + rel,
                                   kind == 1 || kind == 2 ? packed_keyword(kind == 2, rng) : random_content(rng));
    }
}

constexpr double kRacy = 0.05;

test::RunOutcome search(const std::string& root, const Variant& v, const std::string& cache_dir) {
    SearchConfig cfg;
    cfg.search_path = root;
    cfg.file_masks = {"*"};
    cfg.content_keywords = v.keywords;
    cfg.sound_enabled = false;
    v.tweak(cfg);
    cfg.use_cache = !cache_dir.empty();
    cfg.cache_dir = cache_dir;
    test::RunSetup setup;
    // Files here change within milliseconds of a run, so the cache may trust a stamp a little
    // younger than it does for real; the test waits that long before each run.
    setup.before_run = [](SearchEngine& engine) {
        engine.cache_racy_seconds = kRacy;
        engine.cache_writeback_seconds = kRacy;
    };
    return test::run_engine(cfg, setup);
}

// Every found and skipped message of a run, sorted, with its reason and size.
std::vector<std::string> listing(const test::RunOutcome& run) {
    std::vector<std::string> out;
    for (const ResultMessage& m : run.messages)
        if (m.kind == ResultMessage::Kind::Found || m.kind == ResultMessage::Kind::Skipped)
            out.push_back(std::to_string(static_cast<int>(m.kind)) + " " + m.text + " " +
                          (m.kind == ResultMessage::Kind::Skipped ? skip_text(m.reason) : "") + " " +
                          std::to_string(m.size));
    std::sort(out.begin(), out.end());
    return out;
}

// The run's "Cache: ..." line.
std::string cache_line(const test::RunOutcome& run) {
    for (const std::string& line : run.log)
        if (line.starts_with("Cache: ")) return line;
    return "(no cache line)";
}

TEST(TreeCacheDifferential, EditedTreesGiveTheSameResultsWithAndWithoutTheCache) {
    // A summary of an archive's or a document's bytes would wrongly prove the keyword absent.
    std::mt19937 fixture_rng(7);
    for (const bool document : {false, true}) {
        std::string bytes = packed_keyword(document, fixture_rng);
        for (char& c : bytes) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(bytes.find("needle"), std::string::npos) << (document ? "document" : "archive");
    }
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 rng(seed);
        test::TempTree tree;
        test::TempTree cache;
        make_tree(rng, tree.root());
        for (int round = 0; round < 8; ++round) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kRacy * 1.5));
            for (const Variant& v : kVariants) {
                SCOPED_TRACE(std::string(v.name) + ", seed " + std::to_string(seed) + ", round " +
                             std::to_string(round));
                const test::RunOutcome plain = search(tree.root(), v, "");
                const test::RunOutcome cached = search(tree.root(), v, cache.root());
                EXPECT_EQ(cached.found, plain.found);
                EXPECT_EQ(cached.matched, plain.matched);
                EXPECT_EQ(cached.matched_size, plain.matched_size);
                EXPECT_EQ(cached.scanned, plain.scanned);
                EXPECT_EQ(cached.errors(), plain.errors());
            }
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) edit(rng, tree.root());
        }
    }
}

// The cache must also do its work: an unchanged tree searched again for a keyword it does not
// hold is answered from the summaries, not by reading the files again.
TEST(TreeCacheDifferential, AnUnchangedTreeIsAnsweredFromTheSummaries) {
    test::TempTree tree;
    test::TempTree cache;
    std::string text;
    for (int i = 0; text.size() < 4000; ++i) text += "haystack straw " + std::to_string(i) + "\n";
    for (int f = 0; f < 10; ++f) tree.write("d" + std::to_string(f % 3) + "/f" + std::to_string(f) + ".txt", text);
    std::this_thread::sleep_for(std::chrono::duration<double>(kRacy * 1.5));
    const Variant absent{"absent", {"Vrzlquorpt"}, [](SearchConfig&) {}};
    EXPECT_EQ(cache_line(search(tree.root(), absent, cache.root())), "Cache: 0 files answered without reading");
    EXPECT_EQ(cache_line(search(tree.root(), absent, cache.root())), "Cache: 10 files answered without reading");
}

// A summary says nothing about who may read the file: one made by a user who could read it
// never answers for a user who cannot, who is told the file was skipped as without the cache.
// Here root's cache is left readable and writable by everyone, as a shared cache folder or an
// earlier version's modes would leave it.
TEST(TreeCacheDifferential, FilesTheUserCannotReadAreSkippedAsWithoutTheCache) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only as root";
    constexpr uid_t kRoot = 0, kNobody = test::kUnprivilegedId;
    struct File {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    const File files[] = {
        {"secret.txt", kRoot, kRoot, 0600},      {"group.txt", kRoot, kRoot, 0640},
        {"others.txt", kRoot, kRoot, 0604},      {"own-denied.txt", kNobody, kNobody, 0044},
        {"its-group.txt", kRoot, kNobody, 0060}, {"open.txt", kRoot, kRoot, 0644},
    };
    constexpr int kReadable = 3;  // others, its-group, open
    test::TempTree tree, cache, scratch;
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    for (const File& f : files) {
        tree.write(f.name, "haystack and straw, nothing else");
        ASSERT_EQ(::chown(tree.path(f.name).c_str(), f.owner, f.group), 0);
        ASSERT_EQ(::chmod(tree.path(f.name).c_str(), f.mode), 0);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kRacy * 1.5));
    const Variant variants[] = {
        {"keyword", {"needle"}, [](SearchConfig&) {}},
        {"not", {"needle"}, [](SearchConfig& c) { c.opt_not = true; }},
    };
    const std::string shared = cache.path("shared");
    search(tree.root(), variants[0], shared);
    ASSERT_EQ(cache_line(search(tree.root(), variants[0], shared)), "Cache: 6 files answered without reading");
    ASSERT_EQ(::chmod(cache.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    for (const auto& e : fs::directory_iterator(shared)) ASSERT_EQ(::chmod(e.path().c_str(), 0644), 0);
    test::run_unprivileged(scratch.root(), [&] {
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.name);
            const test::RunOutcome plain = search(tree.root(), v, "");
            const test::RunOutcome cached = search(tree.root(), v, shared);
            EXPECT_EQ(listing(cached), listing(plain));
            EXPECT_EQ(cached.errors(), plain.errors());
            // The files this user may read are still answered from root's summaries.
            EXPECT_EQ(cache_line(cached), "Cache: " + std::to_string(kReadable) + " files answered without reading");
        }
    });
}

// The folders held open for the workers are sized to the descriptor limit: however low it is,
// the run with the cache finds what the run without it finds.
TEST(TreeCacheDifferential, HeldFoldersLeaveTheRunTheDescriptorsItNeeds) {
    test::TempTree tree;
    test::TempTree cache;
    for (int d = 0; d < 80; ++d)
        for (int f = 0; f < 8; ++f)
            tree.write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt",
                       f % 3 == 0 ? "a needle here" : "haystack only");
    std::this_thread::sleep_for(std::chrono::duration<double>(kRacy * 1.5));
    const Variant variants[] = {
        {"keyword", {"needle"}, [](SearchConfig&) {}},
        {"not", {"needle"}, [](SearchConfig& c) { c.opt_not = true; }},
    };
    search(tree.root(), variants[0], cache.root());
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(64, before.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const test::RunOutcome plain = search(tree.root(), v, "");
        const test::RunOutcome cached = search(tree.root(), v, cache.root());
        EXPECT_EQ(plain.scanned, 640);
        EXPECT_EQ(listing(cached), listing(plain));
        EXPECT_EQ(cached.scanned, plain.scanned);
        EXPECT_EQ(cached.errors(), plain.errors());
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

// A cache folder that cannot be used is named, and the run goes on without the cache: the same
// answers, nothing written.
TEST(TreeCacheDifferential, AnUnusableCacheFolderIsNamedAndTheRunGoesOnWithoutIt) {
    test::TempTree tree{
        {{"searched/a.txt", "a needle"}, {"searched/b.txt", "straw"}, {"cache-file", "not a folder"}, {"locked/", ""}}};
    const std::string searched = tree.path("searched");
    struct Case {
        const char* name;
        std::string folder;
    };
    const Case cases[] = {
        {"a file", tree.path("cache-file")},
        {"below a file", tree.path("cache-file/sub")},
        {"a folder that cannot be written", tree.path("locked")},
        {"below a folder that cannot be written", tree.path("locked/sub")},
    };
    test::run_unprivileged(tree.root(), [&] {
        ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0555), 0);
        const Variant v{"keyword", {"needle"}, [](SearchConfig&) {}};
        const test::RunOutcome plain = search(searched, v, "");
        ASSERT_EQ(plain.found, std::vector<std::string>{tree.path("searched/a.txt")});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const test::RunOutcome cached = search(searched, v, c.folder);
            EXPECT_EQ(listing(cached), listing(plain));
            const std::vector<std::string> errors = cached.errors();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].starts_with("Err Cache: " + c.folder + ": ")) << errors[0];
            EXPECT_TRUE(errors[0].ends_with("; searching without the cache")) << errors[0];
            EXPECT_EQ(cache_line(cached), "(no cache line)");
        }
        EXPECT_EQ(test::TempTree::read_file(tree.path("cache-file")), "not a folder");
        EXPECT_TRUE(fs::is_empty(tree.path("locked")));
        ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0755), 0);
    });
}

// Members of ZIP archives on disk are answered from summaries kept with their archive's identity.
// Results, skipped members and errors must be those of the run without the cache, also where
// the decompression budget ends part of the way through an archive, and after the archives are
// rewritten with the same size and time or replaced by others.
TEST(TreeCacheDifferential, ArchiveMembersGiveTheSameResultsWithAndWithoutTheCache) {
    std::mt19937 rng(7);
    test::TempTree tree;
    test::TempTree cache;
    const auto member = [](std::string name, std::string data, std::uint16_t method) {
        test::ZipMember m;
        m.name = std::move(name);
        m.data = std::move(data);
        m.method = method;
        return m;
    };
    const auto zip_of = [&](bool needle_inside) {
        std::vector<test::ZipMember> members;
        for (int m = 0; m < 6; ++m) {
            std::string data = random_content(rng) + "haystack " + std::to_string(m);
            if (needle_inside && m == 3) data += " needle";
            members.push_back(member("m" + std::to_string(m) + ".txt", data, m % 3 == 0 ? 0 : 8));
        }
        members.push_back(member("empty.txt", "", 8));
        members.push_back(member("inner.zip", test::make_zip({member("deep.txt", "a needle deep down", 8)}), 0));
        return test::make_zip(members);
    };
    for (int a = 0; a < 4; ++a) tree.write("z" + std::to_string(a) + ".zip", zip_of(a % 2 == 0));
    tree.write("plain.txt", "needle in a plain file");
    // Searched with archives: each tweak sets search_archives.
    const Variant variants[] =
        {
            {"keyword", {"needle"}, [](SearchConfig& c) { c.search_archives = true; }},
            {"absent keyword", {"Vrzlquorpt"}, [](SearchConfig& c) { c.search_archives = true; }},
            {"not", {"needle"}, [](SearchConfig& c) { c.search_archives = c.opt_not = true; }},
            {"all terms", {"needle", "haystack"}, [](SearchConfig& c) { c.search_archives = c.opt_all = true; }},
            {"pattern with literals",
             {"need(le|ed)"},
             [](SearchConfig& c) { c.search_archives = c.opt_content_regex = true; }},
            {"budget ends inside the archives",
             {"Vrzlquorpt"},
             [](SearchConfig& c) {
        c.search_archives = true;
        c.archive_max_bytes = 9000;
             }},
            {"budget, not",
             {"Vrzlquorpt"},
             [](SearchConfig& c) {
        c.search_archives = c.opt_not = true;
        c.archive_max_bytes = 9000;
             }},
                  };
    std::uint64_t answered = 0;
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(std::chrono::duration<double>(kRacy * 1.5));
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(v.name) + ", round " + std::to_string(round));
            const test::RunOutcome plain = search(tree.root(), v, "");
            const test::RunOutcome cached = search(tree.root(), v, cache.root());
            EXPECT_EQ(listing(cached), listing(plain));
            EXPECT_EQ(cached.matched_size, plain.matched_size);
            EXPECT_EQ(cached.scanned, plain.scanned);
            EXPECT_EQ(cached.errors(), plain.errors());
            for (const std::string& line : cached.log) {
                const std::size_t at = line.find(" files answered without reading, ");
                if (line.starts_with("Cache: ") && at != std::string::npos)
                    answered += std::stoull(line.substr(at + 33));
            }
        }
        // Rewritten with a needle in every archive, the old size and time kept where it fits, or
        // replaced by another archive on another inode.
        const std::string victim = tree.root() + "/z" + std::to_string(rng() % 4) + ".zip";
        const auto old_time = fs::last_write_time(victim);
        if (round % 2 == 0) {
            test::TempTree::write_file(victim, zip_of(true));
        } else {
            test::TempTree::write_file(victim + ".new", zip_of(false));
            fs::rename(victim + ".new", victim);
        }
        fs::last_write_time(victim, old_time);
    }
    EXPECT_GT(answered, 0u) << "no member was ever answered from a summary";
}

}  // namespace
}  // namespace qm
