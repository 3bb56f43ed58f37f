#include "tests/engine/archive_harness.h"

#include "engine/archive/tar_reader.h"

#include <thread>

using namespace qm::test;
using qm::SearchConfig;
using Type = TarMember::Type;

namespace {

// Builds a member without data. link is the target path for symbolic and hard links and stays
// empty for directories and pipes.
TarMember special(std::string path, Type type, std::string link = {}) {
    TarMember m;
    m.path = std::move(path);
    m.type = type;
    m.link = std::move(link);
    return m;
}

// Takes the configuration by value and returns the changed copy, so it can wrap
// content_search(...) or stand alone for a search by name.
SearchConfig copying(SearchConfig cfg = {}) {
    cfg.do_copy = true;
    return cfg;
}

}  // namespace

TEST(TarArchive, EveryCompressionIsRecognisedByContent) {
    std::string long_hit(2000000, 'z');
    long_hit.replace(1048570, 6, "needle");
    std::vector<TarMember> members = {
        tar_file("docs/a.txt", "a needle here", 1600000000),
        tar_file("docs/b.txt", "nothing"),
        special("docs/", Type::Dir),
        tar_file("long.txt", long_hit),
    };
    struct Case {
        const char* name;
        TarFilter filter;
    } cases[] = {{"plain", TarFilter::None},
                 {"gzip", TarFilter::Gzip},
                 {"bzip2", TarFilter::Bzip2},
                 {"xz", TarFilter::Xz},
                 {"zstd", TarFilter::Zstd}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tar = make_tar(members, c.filter);
        // The name says nothing: a compressed tar called .tar is read all the same.
        ArchiveScan content(content_search({"needle"}));
        ScanResult r = content.scan("pack.tar", tar);
        EXPECT_EQ(r.found, (Names{"docs/a.txt", "long.txt"}));
        EXPECT_EQ(r.mtimes["docs/a.txt"], 1600000000.0);
        EXPECT_EQ(r.matched_size, static_cast<std::int64_t>(13 + long_hit.size()));

        ArchiveScan names;
        EXPECT_EQ(names.scan("pack.tgz", tar).found, (Names{"docs/a.txt", "docs/b.txt", "long.txt"}));
    }
}

// Streams that simply follow one another, as parallel compressors and `cat` make them, read as
// one archive; the cut falls inside a member's data.
TEST(TarArchive, ConcatenatedStreamsReadAsOneArchive) {
    std::string tar = make_tar(
        {tar_file("a.txt", "needle a"), tar_file("b.txt", std::string(5000, 'b')), tar_file("c.txt", "needle c")});
    const std::size_t cut = 2048;
    struct Case {
        const char* name;
        TarFilter filter;
    } cases[] = {
        {"gzip", TarFilter::Gzip}, {"bzip2", TarFilter::Bzip2}, {"xz", TarFilter::Xz}, {"zstd", TarFilter::Zstd}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(content_search({"needle"}));
        ScanResult r =
            scan.scan("cat.tar", compress(tar.substr(0, cut), c.filter) + compress(tar.substr(cut), c.filter));
        EXPECT_EQ(r.found, (Names{"a.txt", "c.txt"}));
    }
}

// Two members with one path: each is tested and extracted with its own data.
TEST(TarArchive, MembersSharingAPathKeepTheirOwnData) {
    std::string tar =
        make_tar({tar_file("x.txt", "needle in the first"), tar_file("x.txt", "the second has none")}, TarFilter::Gzip);
    ArchiveScan content(copying(content_search({"needle"})));
    ScanResult r = content.scan("same.tar.gz", tar);
    EXPECT_EQ(r.matched, 1);
    EXPECT_EQ(r.matched_size, 19);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"x.txt", "needle in the first"}}));

    ArchiveScan all(copying());
    r = all.scan("same.tar.gz", tar);
    EXPECT_EQ(r.matched, 2);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files["x.txt"], "needle in the first");
    std::string second;
    for (const auto& [name, data] : r.files)
        if (name != "x.txt") second = data;
    EXPECT_EQ(second, "the second has none");
}

// A link is followed to its target inside the archive. One that leads to no file there (a loop,
// a missing target, a folder, a path out of the archive) has no data: no match for the content
// test, and when a name search lists it for the copy folder, the log says it was not copied.
TEST(TarArchive, LinksAreFollowedToTheirTargetsAndThoseLeadingNowhereAreNotCopied) {
    std::string tar = make_tar({
        tar_file("dir/target.txt", "needle inside"),
        special("dir/hard.txt", Type::HardLink, "dir/target.txt"),
        special("dir/sym.txt", Type::SymLink, "target.txt"),
        special("up.txt", Type::SymLink, "dir/./sub/../target.txt"),
        special("chain.txt", Type::SymLink, "dir/sym.txt"),
        special("loop1.txt", Type::SymLink, "loop2.txt"),
        special("loop2.txt", Type::SymLink, "loop1.txt"),
        special("dangling.txt", Type::SymLink, "nowhere.txt"),
        special("to_dir.txt", Type::SymLink, "dir"),
        special("out.txt", Type::SymLink, "../outside/target.txt"),
        special("abs.txt", Type::SymLink, "/etc/passwd"),
        special("pipe.txt", Type::Fifo),
    });
    ArchiveScan content(copying(content_search({"needle"})));
    ScanResult r = content.scan("links.tar", tar);
    Names linked = {"chain.txt", "dir/hard.txt", "dir/sym.txt", "dir/target.txt", "up.txt"};
    EXPECT_EQ(r.found, linked);
    EXPECT_EQ(r.copied, 5);
    for (const auto& [name, data] : r.files) EXPECT_EQ(data, "needle inside") << name;
    EXPECT_TRUE(r.log.empty());

    // Without content every kind is an entry; those without data extract nothing, and a link
    // that was listed and not copied is told as a failed copy is. A pipe is no file to copy.
    ArchiveScan names(copying());
    r = names.scan("links.tar", tar);
    EXPECT_EQ(r.found.size(), 12u);
    EXPECT_EQ(r.copied, 5);
    EXPECT_EQ(r.files.size(), 5u);
    std::vector<std::string> errors = r.log;
    std::sort(errors.begin(), errors.end());
    std::vector<std::string> expected;
    for (const char* link : {"abs.txt", "dangling.txt", "loop1.txt", "loop2.txt", "out.txt", "to_dir.txt"})
        expected.push_back("Err Copy: " + names.tree().path("links.tar") + " > " + link +
                           ": link leads to no file in the archive");
    EXPECT_EQ(errors, expected);
}

// Inside an archive that is itself a member, read in one pass, links are not followed: a name
// search lists them, and the log says they were not copied.
TEST(TarArchive, LinksInsideANestedArchiveAreListedAndToldNotCopied) {
    const std::string inner =
        make_tar({tar_file("target.txt", "needle"), special("sym.txt", Type::SymLink, "target.txt")});
    ArchiveScan names(copying());
    ScanResult r = names.scan("outer.tar", make_tar({tar_file("inner.tar", inner)}));
    EXPECT_EQ(r.found, (Names{"inner.tar > sym.txt", "inner.tar > target.txt"}));
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.log,
              (std::vector<std::string>{"Err Copy: " + names.tree().path("outer.tar") +
                                        " > inner.tar > sym.txt: link not followed inside a nested archive"}));
}

TEST(TarArchive, DamageEndsTheListingAfterTheMembersBeforeIt) {
    std::vector<TarMember> members;
    for (int i = 0; i < 6; ++i)
        members.push_back(tar_file("m" + std::to_string(i) + ".txt", std::string(3000, 'a' + i)));
    std::string tar = make_tar(members);
    std::string damaged = tar;
    // Spoil the fourth member's header checksum.
    std::size_t fourth = damaged.find("m3.txt");
    ASSERT_NE(fourth, std::string::npos);
    damaged[fourth + 148] = 'Z';
    std::string truncated_gz = make_tar(members, TarFilter::Gzip);
    truncated_gz.resize(truncated_gz.size() / 2);

    struct Case {
        const char* name;
        std::string file_name;
        std::string bytes;
        std::size_t at_least;
        std::size_t at_most;
    } cases[] = {
        {"bad header in the middle", "d.tar", damaged, 3, 3},
        {"truncated gzip", "t.tar.gz", truncated_gz, 0, 5},
        {"text named .tar.gz", "text.tar.gz", std::string(3000, 't'), 0, 0},
        {"gzip of text", "gz.tar.gz", make_tar({}, TarFilter::Gzip).substr(0, 10) + std::string(100, 'x'), 0, 0},
        {"empty file", "empty.tar", "", 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan;
        ScanResult r = scan.scan(c.file_name, c.bytes);
        EXPECT_GE(r.found.size(), c.at_least);
        EXPECT_LE(r.found.size(), c.at_most);
        for (std::size_t i = 0; i < r.found.size(); ++i) EXPECT_EQ(r.found[i], "m" + std::to_string(i) + ".txt");
    }
}

TEST(TarArchive, ConcurrentScansOfOneArchiveAgree) {
    std::vector<TarMember> members;
    for (int i = 0; i < 30; ++i)
        members.push_back(tar_file("f" + std::to_string(i) + ".txt", i % 3 == 0 ? "has needle" : "plain text"));
    qm::test::TempTree tree;
    tree.write("a.tar.gz", make_tar(members, TarFilter::Gzip));
    ZipMember zm;
    zm.name = "z.txt";
    zm.data = "needle";
    tree.write("b.zip", make_zip({zm}));
    auto queue = std::make_shared<qm::ResultQueue>();
    qm::SearchEngine engine(content_search({"needle"}), nullptr, queue);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { engine.scan_archive(tree.path(t % 2 ? "a.tar.gz" : "b.zip"), std::nullopt); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(engine.stats.matched.load(), 4 * 10 + 4 * 1);
    EXPECT_EQ(queue->size(), 44u);
}

// The entry points that open the archive anew address the very member they are given.
TEST(TarArchive, FreshOpensReadTheGivenMember) {
    qm::test::TempTree tree;
    std::filesystem::create_directories(tree.path("out"));
    tree.write("s.tar",
               make_tar({tar_file("x.txt", "needle first"), tar_file("x.txt", "second"),
                         special("l.txt", Type::SymLink, "x.txt")}));
    ZipMember zm;
    zm.name = "d/z.txt";
    zm.data = "needle zip";
    tree.write("z.zip", make_zip({zm}));
    auto queue = std::make_shared<qm::ResultQueue>();
    SearchConfig cfg = copying(content_search({"needle"}));
    qm::SearchEngine engine(cfg, nullptr, queue);

    std::vector<qm::VirtualEntry> entries;
    for (std::uint64_t i = 0; i < 3; ++i) {
        qm::TarMemberInfo m;
        m.index = i;
        m.path = i < 2 ? "x.txt" : "l.txt";
        m.kind = i < 2 ? qm::TarMemberInfo::Kind::Data : qm::TarMemberInfo::Kind::SymLink;
        m.link_target = i < 2 ? "" : "x.txt";
        entries.emplace_back(tree.path("s.tar"), m);
    }
    EXPECT_TRUE(engine.check_archive_content(tree.path("s.tar"), entries[0].member_info()));
    EXPECT_FALSE(engine.check_archive_content(tree.path("s.tar"), entries[1].member_info()));
    EXPECT_FALSE(engine.check_archive_content(tree.path("s.tar"), entries[2].member_info()));  // the later x.txt
    EXPECT_FALSE(engine.check_archive_content(tree.path("missing.tar"), entries[0].member_info()));

    engine.extract_from_archive(entries[1], tree.path("out"));
    engine.process_virtual_entry(entries[0], tree.path("out"));
    engine.scan_archive(tree.path("z.zip"), tree.path("out"));
    EXPECT_EQ(engine.stats.matched.load(), 2);
    EXPECT_EQ(engine.stats.copied.load(), 3);
    std::vector<std::string> contents;
    for (const auto& e : std::filesystem::directory_iterator(tree.path("out"))) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        contents.push_back(ss.str());
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"needle first", "needle zip", "second"}));
}

// Links are many and point both ways (symbolic links at members stored later, hard links at
// earlier ones, a chain of two): each is followed to its target's data, and the whole archive
// is read a bounded number of times, not once more per link.
TEST(TarArchive, ManyLinksAreFollowedInABoundedNumberOfPasses) {
    std::vector<TarMember> members;
    std::vector<std::string> data;
    for (int i = 0; i < 300; ++i) data.push_back((i % 10 == 0 ? "needle " : "plain ") + std::to_string(i));
    std::map<std::string, std::string> link_data;
    for (int j = 0; j < 30; ++j) {
        members.push_back(
            special("s" + std::to_string(j) + ".txt", Type::SymLink, "f" + std::to_string(7 * j) + ".txt"));
        link_data["s" + std::to_string(j) + ".txt"] = data[7 * j];
    }
    for (int i = 0; i < 300; ++i) members.push_back(tar_file("f" + std::to_string(i) + ".txt", data[i]));
    for (int j = 0; j < 30; ++j) {
        members.push_back(
            special("h" + std::to_string(j) + ".txt", Type::HardLink, "f" + std::to_string(5 * j) + ".txt"));
        link_data["h" + std::to_string(j) + ".txt"] = data[5 * j];
    }
    members.push_back(special("c.txt", Type::SymLink, "s0.txt"));
    link_data["c.txt"] = data[0];
    std::string tar = make_tar(members, TarFilter::Gzip);

    Names with_needle;
    for (int i = 0; i < 300; i += 10) with_needle.push_back("f" + std::to_string(i) + ".txt");
    for (const auto& [name, content] : link_data)
        if (content.rfind("needle", 0) == 0) with_needle.push_back(name);
    std::sort(with_needle.begin(), with_needle.end());
    ASSERT_EQ(with_needle.size(), 30u + 3u + 15u + 1u);

    {
        SCOPED_TRACE("content search");
        ArchiveScan scan(content_search({"needle"}));
        const auto before = qm::archive::TarReader::opens();
        ScanResult r = scan.scan("links.tar.gz", tar);
        EXPECT_LE(qm::archive::TarReader::opens() - before, 2u);
        EXPECT_EQ(r.found, with_needle);
    }
    {
        SCOPED_TRACE("names only, copying");
        ArchiveScan scan(copying());
        const auto before = qm::archive::TarReader::opens();
        ScanResult r = scan.scan("links.tar.gz", tar);
        EXPECT_LE(qm::archive::TarReader::opens() - before, 2u);
        EXPECT_EQ(r.found.size(), members.size());
        EXPECT_EQ(r.copied, static_cast<std::int64_t>(members.size()));
        for (const auto& [name, content] : link_data) EXPECT_EQ(r.files[name], content) << name;
        EXPECT_EQ(r.files["f299.txt"], data[299]);
    }
}

// The index that links are followed through holds every header; past its cap the archive's
// links are left unresolved and logged, while its other members are still searched.
TEST(TarArchive, LinksPastTheIndexCapAreLoggedAndTheOtherMembersStillSearched) {
    std::vector<TarMember> members;
    for (int i = 0; i < 40; ++i)
        members.push_back(tar_file("dir/f" + std::to_string(i) + ".txt", "needle " + std::to_string(i)));
    members.push_back(special("l.txt", Type::SymLink, "dir/f3.txt"));
    std::string tar = make_tar(members);
    Names files;
    for (int i = 0; i < 40; ++i) files.push_back("dir/f" + std::to_string(i) + ".txt");
    Names with_link = files;
    with_link.push_back("l.txt");
    std::sort(files.begin(), files.end());
    std::sort(with_link.begin(), with_link.end());

    struct Case {
        const char* name;
        std::uint64_t cap;
        Names found;
        bool logged;
    } cases[] = {
        {"default cap", qm::ArchiveLimits{}.link_index_bytes, with_link, false},
        {"cap below forty headers", 2048, files, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(copying(content_search({"needle"})));
        scan.limits().link_index_bytes = c.cap;
        ScanResult r = scan.scan("many.tar", tar);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.copied, static_cast<std::int64_t>(c.found.size()));
        EXPECT_EQ(r.log.size(), c.logged ? 1u : 0u);
        for (const auto& line : r.log)
            EXPECT_EQ(line.rfind("Err Archive: " + scan.tree().path("many.tar") + ": ", 0), 0u) << line;
    }
}
