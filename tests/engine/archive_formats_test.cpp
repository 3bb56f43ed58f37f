// The archive formats besides ZIP and tar, archives inside archives, encrypted members and the
// decompression budget: each through one scan of a small generated archive.
#include "tests/engine/archive_harness.h"
#include "tests/support/run_harness.h"

#include "engine/archive/member_source.h"

using namespace qm::test;

namespace {

const std::vector<TarMember> kTwoFiles = {tar_file("docs/hit.txt", "a needle here"),
                                          tar_file("docs/miss.txt", "hay only")};

}  // namespace

TEST(ArchiveFormats, EveryFormatIsListedAndSearchedByContent) {
    struct Case {
        const char* name;  // the file name says the format
        std::string bytes;
    } cases[] = {
        {"pack.7z", make_archive(kTwoFiles, ArchiveFormat::SevenZip)},
        {"pack.cpio", make_archive(kTwoFiles, ArchiveFormat::Cpio)},
        {"pack.iso", make_archive(kTwoFiles, ArchiveFormat::Iso)},
        {"pack.xar", make_archive(kTwoFiles, ArchiveFormat::Xar)},
        {"pack.tar.bz2", make_tar(kTwoFiles, TarFilter::Bzip2)},
        {"pack.tbz2", make_tar(kTwoFiles, TarFilter::Bzip2)},
        {"pack.tar.xz", make_tar(kTwoFiles, TarFilter::Xz)},
        {"pack.txz", make_tar(kTwoFiles, TarFilter::Xz)},
        {"pack.tar.zst", make_tar(kTwoFiles, TarFilter::Zstd)},
        {"pack.tzst", make_tar(kTwoFiles, TarFilter::Zstd)},
        // A compressed tar under a single file's name is still read as the tar it is.
        {"pack.gz", make_tar(kTwoFiles, TarFilter::Gzip)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan content(content_search({"needle"}));
        ScanResult r = content.scan(c.name, c.bytes);
        EXPECT_EQ(r.found, (Names{"docs/hit.txt"}));
        EXPECT_EQ(r.matched_size, 13);
        EXPECT_TRUE(r.skipped.empty());

        ArchiveScan names;
        EXPECT_EQ(names.scan(c.name, c.bytes).found, (Names{"docs/hit.txt", "docs/miss.txt"}));
    }
}

TEST(ArchiveFormats, ACompressedFileIsOneMemberNamedWithoutItsSuffix) {
    const std::string text = "line one\nthe needle\n";
    struct Case {
        const char* name;
        TarFilter filter;
        const char* member;
    } cases[] = {
        {"notes.txt.gz", TarFilter::Gzip, "notes.txt"}, {"notes.txt.bz2", TarFilter::Bzip2, "notes.txt"},
        {"notes.txt.xz", TarFilter::Xz, "notes.txt"},   {"notes.txt.zst", TarFilter::Zstd, "notes.txt"},
        {"NOTES.LOG.LZ4", TarFilter::Lz4, "NOTES.LOG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm::SearchConfig cfg = content_search({"needle"});
        cfg.do_copy = true;
        ArchiveScan scan(cfg);
        ScanResult r = scan.scan(c.name, compress(text, c.filter));
        EXPECT_EQ(r.found, (Names{c.member}));
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{c.member, text}}));
    }
}

// Where a compressed file states no size of its own (bzip2, a stream inside another archive),
// the list shows the size its data gave once read to the end, and unknown (-1) when it was not
// read, never a wrong 0.
TEST(ArchiveFormats, ACompressedFileShowsTheSizeItsDataGave) {
    const std::string text = "line one\nthe needle\n";  // 20 bytes
    const std::string gz = compress(text, TarFilter::Gzip);
    const std::string zst = compress(text, TarFilter::Zstd);
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        bool content, copy;
        std::map<std::string, std::int64_t> sizes;
        std::int64_t matched_size;
    } cases[] = {
        {"on disk, content test", "notes.txt.gz", gz, true, false, {{"notes.txt", 20}}, 20},
        {"on disk, copied", "notes.txt.zst", zst, true, true, {{"notes.txt", 20}}, 20},
        {"on disk, names only",
         "notes.txt.bz2",
         compress(text, TarFilter::Bzip2),
         false,
         false,
         {{"notes.txt", -1}},
         0},
        {"in a zip, content test",
         "outer.zip",
         make_zip({zip_member("notes.txt.gz", gz), zip_member("a.txt", "needle")}),
         true,
         false,
         {{"a.txt", 6}, {"notes.txt.gz > notes.txt", 20}},
         26},
        {"in a tar, copied",
         "outer.tar",
         make_tar({tar_file("notes.txt.zst", zst)}),
         true,
         true,
         {{"notes.txt.zst > notes.txt", 20}},
         20},
        {"in a tar, names only",
         "outer.tar",
         make_tar({tar_file("notes.txt.gz", gz)}),
         false,
         false,
         {{"notes.txt.gz > notes.txt", -1}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm::SearchConfig cfg = c.content ? content_search({"needle"}) : qm::SearchConfig{};
        cfg.do_copy = c.copy;
        ArchiveScan scan(cfg);
        const ScanResult r = scan.scan(c.file, c.bytes);
        EXPECT_EQ(r.sizes, c.sizes);
        EXPECT_EQ(r.matched_size, c.matched_size);
    }
}

// Names decide which files are opened, content confirms them: a file of a later format's name
// that holds no such archive is searched as a file, while the names searched inside before
// (.zip, .tar, .tar.gz, .tgz) keep leaving such a file alone.
TEST(ArchiveFormats, ANameWithoutMatchingContentIsSearchedAsAFile) {
    TempTree tree;
    for (const char* name : {"fake.7z", "fake.gz", "fake.lz4", "fake.tar.xz", "fake.iso", "fake.tar.gz", "fake.zip"})
        tree.write(std::string("in/") + name, "just a needle in plain text");
    tree.write("in/real.7z", make_archive({tar_file("a.txt", "needle")}, ArchiveFormat::SevenZip));
    qm::SearchConfig cfg = content_search({"needle"});
    cfg.search_path = tree.path("in");
    cfg.search_archives = true;
    cfg.sound_enabled = false;
    const RunOutcome out = run_engine(cfg);
    Names found;
    for (const auto& path : out.found) found.push_back(path.substr(tree.path("in").size() + 1));
    EXPECT_EQ(found, (Names{"fake.7z", "fake.gz", "fake.iso", "fake.lz4", "fake.tar.xz", "real.7z > a.txt"}));
}

TEST(ArchiveFormats, EncryptedMembersAreReportedSkippedNotSearched) {
    ZipMember locked = zip_member("locked.txt", "needle", 0);
    locked.flags = 1;
    const std::string own_zip = make_zip({locked, zip_member("open.txt", "a needle")});
    const std::string lib_zip = make_archive({tar_file("locked.txt", "needle")}, ArchiveFormat::Zip, TarFilter::None,
                                             "zip:encryption=zipcrypt", "secret");
    struct Case {
        const char* name;
        std::string bytes;
        Names found;
        std::vector<std::string> skipped;
    } cases[] = {
        {"own.zip", own_zip, {"open.txt"}, {"locked.txt: encrypted"}},
        // Inside another archive a ZIP is read as a stream by libarchive.
        {"outer.tar.gz",
         make_tar({tar_file("in.zip", lib_zip), tar_file("b.txt", "needle")}, TarFilter::Gzip),
         {"b.txt"},
         {"in.zip > locked.txt: encrypted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(content_search({"needle"}));
        ScanResult r = scan.scan(c.name, c.bytes);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.skipped, c.skipped);
        // A name search needs no data: the encrypted member is listed like the others.
        ArchiveScan names;
        EXPECT_TRUE(names.scan(c.name, c.bytes).skipped.empty());
    }
}

TEST(ArchiveNesting, MembersOfArchivesInsideArchivesAreFoundToTheDepthLimit) {
    const std::string inner_zip = make_zip({zip_member("deep/doc.txt", "needle at the bottom")});
    const std::string middle =
        make_tar({tar_file("inner.zip", inner_zip), tar_file("mid.txt", "needle in the middle")}, TarFilter::Gzip);
    const std::string outer = make_zip({zip_member("middle.tar.gz", middle), zip_member("top.txt", "needle on top")});
    struct Case {
        int depth;
        Names found;
    } cases[] = {
        {1, {"top.txt"}},  // the compressed member archive does not hold the word as bytes
        {2, {"middle.tar.gz > mid.txt", "top.txt"}},
        {3, {"middle.tar.gz > inner.zip > deep/doc.txt", "middle.tar.gz > mid.txt", "top.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        qm::SearchConfig cfg = content_search({"needle"});
        cfg.archive_depth = c.depth;
        ArchiveScan scan(cfg);
        EXPECT_EQ(scan.scan("outer.zip", outer).found, c.found);
    }
}

// A nested member is copied from the one pass that tests it, under its plain base name made
// safe, however its path climbs: never outside the copy folder.
TEST(ArchiveNesting, NestedMatchesAreCopiedUnderSafeNamesInsideTheCopyFolder) {
    const std::string inner = make_tar({tar_file("../../escape.txt", "needle one"), tar_file("a/CON.txt", "needle two"),
                                        tar_file("a/miss.txt", "hay")});
    qm::SearchConfig cfg = content_search({"needle"});
    cfg.do_copy = true;
    ArchiveScan scan(cfg);
    ScanResult r = scan.scan("outer.zip", make_zip({zip_member("inner.tar", inner)}));
    EXPECT_EQ(r.found, (Names{"inner.tar > ../../escape.txt", "inner.tar > a/CON.txt"}));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"escape.txt", "needle one"}, {"_CON.txt", "needle two"}}));
    EXPECT_EQ(r.copied, 2);
    EXPECT_FALSE(std::filesystem::exists(scan.tree().path("escape.txt")));
}

// Past the budget of decompressed bytes or of the ratio, the member being read and every member
// after it are reported skipped, unread, and the scan ends; memory stays that of one read.
TEST(ArchiveBudget, MembersPastTheBudgetAreSkippedAndCounted) {
    const std::string zeros(8u << 20, '\0');
    const std::string zip = make_zip({zip_member("a.txt", "needle"), zip_member("zeros.bin", zeros),
                                      zip_member("b.txt", "needle"), zip_member("c.txt", "needle")});
    const std::string nested =
        make_zip({zip_member("a.txt", "needle"),
                  zip_member("in.tar.xz", make_tar({tar_file("zeros.bin", zeros)}, TarFilter::Xz)),
                  zip_member("b.txt", "needle")});
    struct Case {
        const char* name;
        const std::string& bytes;
        std::uint64_t max_bytes, ratio;
        Names found;
        std::vector<std::string> skipped;
    } cases[] = {
        {"within the budget", zip, 64u << 20, 1000000, {"a.txt", "b.txt", "c.txt"}, {}},
        {"past the bytes",
         zip,
         4u << 20,
         1000000,
         {"a.txt"},
         {"zeros.bin: decompression limit reached", "b.txt: decompression limit reached",
          "c.txt: decompression limit reached"}},
        {"past the ratio",
         zip,
         64u << 20,
         100,
         {"a.txt"},
         {"zeros.bin: decompression limit reached", "b.txt: decompression limit reached",
          "c.txt: decompression limit reached"}},
        {"past the bytes, nested",
         nested,
         4u << 20,
         1000000,
         {"a.txt"},
         {"in.tar.xz > zeros.bin: decompression limit reached", "in.tar.xz: decompression limit reached",
          "b.txt: decompression limit reached"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(content_search({"needle"}));
        scan.limits().max_decompressed_bytes = c.max_bytes;
        scan.limits().max_ratio = c.ratio;
        scan.limits().ratio_floor = 1u << 20;
        ScanResult r = scan.scan("bomb.zip", c.bytes);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.skipped, c.skipped);
    }
}

// An archive that would expand past all measure ends at the budget or the depth limit, its deep
// members are listed as skipped, and the rest of the tree is searched.
TEST(ArchiveBudget, HostileArchivesEndAndTheTreeIsStillSearched) {
    // 42.zip in small: every level holds copies of the level below.
    std::string level = make_zip({zip_member("z.bin", std::string(1u << 20, '\0'))});
    for (int i = 0; i < 3; ++i) {
        std::vector<ZipMember> copies;
        for (int j = 0; j < 16; ++j) copies.push_back(zip_member("l" + std::to_string(j) + ".zip", level));
        level = make_zip(copies);
    }
    const std::string self_name = "quine/this-zip-holds-itself-only.zip";
    const std::string quine = make_zip_quine(self_name);
    std::string at_limit = "quine.zip";
    for (int i = 0; i < 64; ++i) at_limit += " > " + self_name;
    struct Case {
        const char* name;
        const std::string& bytes;
        int depth;
        std::string skipped;  // one member expected among the skipped, "" for any
    } cases[] = {
        {"nest.zip", level, 4, ""},
        {"quine.zip", quine, 3, "quine.zip > " + self_name + " > " + self_name + " > " + self_name},
        {"quine.zip", quine, 64, at_limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " to depth " + std::to_string(c.depth));
        TempTree tree;
        tree.write(std::string("in/") + c.name, c.bytes);
        tree.write("in/after.txt", "needle");
        qm::SearchConfig cfg = content_search({"needle"});
        cfg.search_path = tree.path("in");
        cfg.search_archives = true;
        cfg.archive_depth = c.depth;
        cfg.sound_enabled = false;
        const RunOutcome out = run_engine(
            cfg, {.before_run = [](qm::SearchEngine& e) { e.archive_limits.max_decompressed_bytes = 32u << 20; }});
        EXPECT_EQ(out.found, (Names{tree.path("in/after.txt")}));
        std::vector<std::string> skipped;
        for (const auto& m : out.messages)
            if (m.kind == qm::ResultMessage::Kind::Skipped)
                skipped.push_back(m.text.substr(tree.path("in").size() + 1) + ": " + skip_text(m.reason));
        if (c.skipped.empty()) EXPECT_FALSE(skipped.empty());
        else EXPECT_EQ(skipped, (std::vector<std::string>{c.skipped + ": archive depth limit reached"}));
    }
}

// The quine is what it claims: its member, read and checked by the own ZIP reader, is the
// archive itself.
TEST(ArchiveNesting, TheZipQuineFixtureHoldsItself) {
    const std::string quine = make_zip_quine("quine/this-zip-holds-itself-only.zip");
    qm::SearchConfig cfg;
    cfg.do_copy = true;
    cfg.archive_depth = 1;
    ArchiveScan scan(cfg);
    const ScanResult r = scan.scan("quine.zip", quine);
    EXPECT_EQ(r.found, (Names{"quine/this-zip-holds-itself-only.zip"}));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"this-zip-holds-itself-only.zip", quine}}));
    EXPECT_EQ(r.skipped,
              (std::vector<std::string>{"quine/this-zip-holds-itself-only.zip: archive depth limit reached"}));
}

// A member named like an archive that holds none is searched as its bytes and copied, as the
// same file on disk is: at any level, whether its data can be read again or only once, and
// past the bytes that trying it as an archive took.
TEST(ArchiveNesting, MembersNamedLikeArchivesButHoldingPlainDataAreSearchedAsBytes) {
    const std::map<std::string, std::string> plain = {
        {"a.gz", "needle a"},
        {"c.7z", "needle c"},
        {"h.xz", "needle h"},
        {"long.xz", std::string(300000, 'x') + " needle at the end"},
        {"broken.gz", std::string("\x1f\x8b\x08\0", 4) + "broken gzip, a needle in its bytes"},
    };
    std::vector<TarMember> tar_members;
    std::vector<ZipMember> zip_members;
    for (const auto& [name, data] : plain) {
        tar_members.push_back(tar_file(name, data));
        zip_members.push_back(zip_member(name, data));
    }
    tar_members.push_back(tar_file("miss.gz", "hay only"));
    zip_members.push_back(zip_member("miss.gz", "hay only"));
    const std::string inner = make_tar(tar_members);
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        std::string prefix;  // of the members' display paths
    } cases[] = {
        {"zip > tar", "top.zip", make_zip({zip_member("inner.tar", inner)}), "inner.tar > "},
        {"tar.gz > tar", "top.tar.gz", make_tar({tar_file("inner.tar", inner)}, TarFilter::Gzip), "inner.tar > "},
        {"zip", "top.zip", make_zip(zip_members), ""},
        {"tar", "top.tar", inner, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm::SearchConfig cfg = content_search({"needle"});
        cfg.do_copy = true;
        ArchiveScan scan(cfg);
        const ScanResult r = scan.scan(c.file, c.bytes);
        Names expected;
        for (const auto& [name, data] : plain) expected.push_back(c.prefix + name);
        EXPECT_EQ(r.found, expected);
        EXPECT_EQ(r.copied, static_cast<std::int64_t>(plain.size()));
        for (const auto& [name, data] : plain) EXPECT_TRUE(r.files.count(name) && r.files.at(name) == data) << name;
        EXPECT_TRUE(r.skipped.empty());
        EXPECT_TRUE(r.log.empty());
        // A name search copies every one of them, the miss too.
        qm::SearchConfig names_only;
        names_only.do_copy = true;
        ArchiveScan names(names_only);
        const ScanResult listed = names.scan(c.file, c.bytes);
        EXPECT_EQ(listed.found.size(), plain.size() + 1);
        EXPECT_EQ(listed.copied, static_cast<std::int64_t>(plain.size() + 1));
        EXPECT_EQ(listed.files.at("miss.gz"), "hay only");
        EXPECT_TRUE(listed.log.empty());
        // A try that read past what is kept of it: a member that can be read again still is; one
        // whose data went by once is listed as skipped.
        ArchiveScan capped(content_search({"needle"}));
        capped.limits().replay_bytes = 1024;
        const ScanResult past = capped.scan(c.file, c.bytes);
        const bool once = !c.prefix.empty();
        EXPECT_EQ(past.found.size(), plain.size() - (once ? 1 : 0));
        EXPECT_EQ(
            past.skipped,
            once ? std::vector<std::string>{c.prefix + "long.xz: not an archive, and its data could not be read again"}
                 : std::vector<std::string>{});
    }
}

// An archive inside another is entered only when its own name passes an include mask, as an
// archive on disk is; an exclusion mask does not keep it out, there or here.
TEST(ArchiveNesting, NestedArchivesAreEnteredOnlyWhenTheirNamesPassAnIncludeMask) {
    TempTree tree;
    const std::string l2 = make_zip({zip_member("b.txt", "needle b")});
    const std::string l3 = make_tar({tar_file("c.txt", "needle c")}, TarFilter::Gzip);
    tree.write("in/l1.zip",
               make_zip({zip_member("a.txt", "needle a"), zip_member("l2.zip", l2), zip_member("l3.tar.gz", l3)}));
    struct Case {
        std::vector<std::string> masks;
        std::vector<std::string> excluded;
        bool regex;
        Names found;
    } cases[] = {
        {{"*.txt", "l1.zip"}, {}, false, {"l1.zip > a.txt"}},
        {{"*.txt", "*.zip"}, {}, false, {"l1.zip > a.txt", "l1.zip > l2.zip > b.txt"}},
        {{"*.txt", "*.zip", "*.gz"},
         {},
         false,
         {"l1.zip > a.txt", "l1.zip > l2.zip > b.txt", "l1.zip > l3.tar.gz > c.txt"}},
        {{"*.txt", "*.zip"}, {"l*.zip"}, false, {"l1.zip > a.txt", "l1.zip > l2.zip > b.txt"}},
        {{".*\\.txt$", "l1"}, {}, true, {"l1.zip > a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.masks.back());
        qm::SearchConfig cfg = content_search({"needle"});
        cfg.search_path = tree.path("in");
        cfg.search_archives = true;
        cfg.sound_enabled = false;
        cfg.file_masks = c.masks;
        cfg.exclude_masks = c.excluded;
        cfg.regex_enabled = c.regex;
        const RunOutcome out = run_engine(cfg);
        Names found;
        for (const auto& path : out.found) found.push_back(path.substr(tree.path("in").size() + 1));
        EXPECT_EQ(found, c.found);
    }
}

// A ZIP inside another archive is read as a stream, by its local headers. Members written with
// a data descriptor have no sizes there: deflate data ends by itself; stored data ends at its
// descriptor. Either way the members after it are still found, and the sizes shown are those
// the data gave.
TEST(ArchiveNesting, NestedZipMembersWithDataDescriptorsAreReadWhole) {
    ZipMember stored = zip_member("stored.txt", "a stored needle, PK in the middle", 0);
    stored.flags = 8;
    ZipMember deflated = zip_member("deflated.txt", std::string(3000, 'x') + " deflated needle");
    deflated.flags = 8;
    const std::string inner =
        make_zip({stored, deflated, zip_member("after.txt", "needle after"), zip_member("miss.txt", "hay")});
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"outer.tar.gz", make_tar({tar_file("inner.zip", inner)}, TarFilter::Gzip)},
        {"outer.zip", make_zip({zip_member("inner.zip", inner, 0)})},
        {"deflated outer.zip", make_zip({zip_member("inner.zip", inner)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(content_search({"needle"}));
        const std::string file = std::string(c.name).substr(std::string(c.name).rfind(' ') + 1);
        const ScanResult r = scan.scan(file, c.bytes);
        EXPECT_EQ(r.found, (Names{"inner.zip > after.txt", "inner.zip > deflated.txt", "inner.zip > stored.txt"}));
        EXPECT_EQ(
            r.sizes,
            (std::map<std::string, std::int64_t>{
                {"inner.zip > after.txt", 12}, {"inner.zip > deflated.txt", 3016}, {"inner.zip > stored.txt", 33}}));
        EXPECT_TRUE(r.skipped.empty());
        // The ZIP on disk is read by its central directory.
        EXPECT_EQ(scan.scan("inner.zip", inner).found, (Names{"after.txt", "deflated.txt", "stored.txt"}));
    }
}

// A 7z cannot be read as a stream: inside another archive it is held aside, in memory or, past
// the spool size, in a scratch file; a ZIP inside a 7z is read as a stream as usual.
TEST(ArchiveNesting, SevenZipInsideAZipAndAZipInsideASevenZipAreSearched) {
    std::string noise;
    for (std::uint32_t x = 1; noise.size() < 16384;) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    const std::string seven =
        make_archive({tar_file("in/doc.txt", "the needle"), tar_file("in/noise.bin", noise)}, ArchiveFormat::SevenZip);
    const std::string zip_in_seven = make_archive(
        {tar_file("inner.zip", make_zip({zip_member("z.txt", "needle z")})), tar_file("top.txt", "needle t")},
        ArchiveFormat::SevenZip);
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        std::uint64_t spool_bytes;
        Names found;
    } cases[] = {
        {"7z in zip, in memory",
         "outer.zip",
         make_zip({zip_member("inner.7z", seven)}),
         64u << 20,
         {"inner.7z > in/doc.txt"}},
        {"7z in zip, scratch file",
         "outer.zip",
         make_zip({zip_member("inner.7z", seven)}),
         1024,
         {"inner.7z > in/doc.txt"}},
        {"7z in tar.gz",
         "outer.tar.gz",
         make_tar({tar_file("inner.7z", seven)}, TarFilter::Gzip),
         1024,
         {"inner.7z > in/doc.txt"}},
        {"zip in 7z", "outer.7z", zip_in_seven, 64u << 20, {"inner.zip > z.txt", "top.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm::SearchConfig cfg = content_search({"needle"});
        cfg.do_copy = true;
        ArchiveScan scan(cfg);
        scan.limits().spool_bytes = c.spool_bytes;
        ScanResult r = scan.scan(c.file, c.bytes);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.copied, static_cast<std::int64_t>(c.found.size()));
        EXPECT_TRUE(r.skipped.empty());
    }
}

// A 7z past the spool size that finds no scratch file (here: no temporary folder) is logged and
// listed as skipped; the archive's other members are still searched.
TEST(ArchiveNesting, ASevenZipWithoutAScratchFileIsLoggedAndSkipped) {
    std::string noise;
    for (std::uint32_t x = 1; noise.size() < 16384;) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    const std::string seven =
        make_archive({tar_file("doc.txt", "the needle"), tar_file("noise.bin", noise)}, ArchiveFormat::SevenZip);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ArchiveScan scan(content_search({"needle"}));
    scan.limits().spool_bytes = 1024;
    ASSERT_EQ(setenv("TMPDIR", scan.tree().path("no such folder").c_str(), 1), 0);
    const ScanResult r =
        scan.scan("outer.zip", make_zip({zip_member("inner.7z", seven), zip_member("b.txt", "needle")}));
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(r.found, (Names{"b.txt"}));
    EXPECT_EQ(r.skipped, (std::vector<std::string>{"inner.7z: no scratch file to hold the archive"}));
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_NE(r.log[0].find("inner.7z: no scratch file to hold it: "), std::string::npos) << r.log[0];
}

// The preview and a copy made after the run open a member by its place alone: every level from
// the file on disk down, with the member record a scan made or only its path.
TEST(ArchiveNesting, MembersAreOpenedAnewAtAnyLevelByTheirPlace) {
    const std::string inner_zip = make_zip({zip_member("deep/doc.txt", "bottom text")});
    const std::string seven = make_archive({tar_file("s/one.txt", "seven text")}, ArchiveFormat::SevenZip);
    const std::string middle =
        make_tar({tar_file("dup.txt", "first dup"), tar_file("inner.zip", inner_zip), tar_file("dup.txt", "second dup"),
                  tar_file("inner.7z", seven), tar_file("notes.txt.gz", compress("gz text", TarFilter::Gzip))},
                 TarFilter::Gzip);
    TempTree tree;
    tree.write("a > b/outer.zip", make_zip({zip_member("middle.tar.gz", middle), zip_member("top.txt", "top text")}));
    tree.write("plain.tar", make_tar({tar_file("x.txt", "x text"), tar_file("y.txt", "y text")}));
    const std::string outer = tree.path("a > b/outer.zip");
    auto tar_at = [](std::string path, std::uint64_t index) {
        qm::TarMemberInfo m;
        m.path = std::move(path);
        m.index = index;
        return qm::MemberInfo(m);
    };
    auto zip_named = [](std::string path) {
        qm::ZipMemberInfo m;
        m.path = std::move(path);
        return qm::MemberInfo(m);
    };
    struct Case {
        std::string archive;
        std::vector<std::string> chain;
        qm::MemberInfo member;
        const char* data;  // nullptr: nothing opens
    } cases[] = {
        {outer, {}, zip_named("top.txt"), "top text"},
        {tree.path("plain.tar"), {}, tar_at("y.txt", 0), "y text"},
        {outer, {"middle.tar.gz"}, tar_at("dup.txt", 0), "first dup"},
        {outer, {"middle.tar.gz"}, tar_at("dup.txt", 2), "second dup"},  // the index a scan gave
        {outer, {"middle.tar.gz", "inner.zip"}, tar_at("deep/doc.txt", 0), "bottom text"},
        {outer, {"middle.tar.gz", "inner.7z"}, tar_at("s/one.txt", 0), "seven text"},
        {outer, {"middle.tar.gz", "notes.txt.gz"}, tar_at("notes.txt", 0), "gz text"},
        // A name that holds the level mark is one name, never levels.
        {outer, {}, zip_named("middle.tar.gz > inner.zip > deep/doc.txt"), nullptr},
        {outer, {"middle.tar.gz > inner.zip"}, tar_at("deep/doc.txt", 0), nullptr},
        {outer, {"middle.tar.gz"}, tar_at("none.txt", 0), nullptr},
        {outer, {"top.txt"}, tar_at("x", 0), nullptr},  // no archive
        {tree.path("missing.zip"), {"middle.tar.gz"}, tar_at("dup.txt", 0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            qm::display_path({c.archive, c.chain, std::visit([](const auto& m) { return m.path; }, c.member)}));
        auto stream = qm::archive::open_member_fresh(c.archive, c.chain, c.member, {}, nullptr);
        if (!c.data) {
            EXPECT_EQ(stream, nullptr);
            continue;
        }
        ASSERT_NE(stream, nullptr);
        std::string got;
        char buf[256];
        for (long long n; (n = stream->read(buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        EXPECT_EQ(got, c.data);
    }
}

// A nested member copied after the run, as the results list does it, lands under its safe base
// name in the copy folder, whatever its stored path.
TEST(ArchiveNesting, NestedMembersCopiedAnewStayInsideTheCopyFolder) {
    TempTree tree;
    const std::string inner = make_tar({tar_file("../../up.txt", "needle up"), tar_file("a/lpt1.txt", "needle dev")});
    tree.write("in/outer.zip", make_zip({zip_member("inner.tar", inner)}));
    std::filesystem::create_directories(tree.path("out"));
    qm::SearchConfig cfg = content_search({"needle"});
    cfg.do_copy = true;
    qm::SearchEngine engine(
        cfg, [](qm::LogKind, const std::string&) {}, std::make_shared<qm::ResultQueue>());
    for (const char* path : {"../../up.txt", "a/lpt1.txt"}) {
        qm::TarMemberInfo m;
        m.path = path;
        engine.process_virtual_entry(qm::VirtualEntry(tree.path("in/outer.zip"), m, {"inner.tar"}), tree.path("out"));
    }
    EXPECT_EQ(engine.stats.copied.load(), 2);
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree.root())) {
        if (!e.is_regular_file() || e.path().filename() == "outer.zip") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[std::filesystem::relative(e.path(), tree.root()).string()] = ss.str();
    }
    EXPECT_EQ(files,
              (std::map<std::string, std::string>{{"out/up.txt", "needle up"}, {"out/_lpt1.txt", "needle dev"}}));
}

namespace {

std::string le64(std::uint64_t v) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// A tar whose first header claims `size` bytes of data (base-256, as tar writes large sizes).
std::string tar_claiming(std::vector<TarMember> members, std::uint64_t size) {
    std::string tar = make_tar(members);
    std::string field(12, '\0');
    field[0] = static_cast<char>(0x80);
    for (int i = 11; i > 0; --i, size >>= 8) field[static_cast<std::size_t>(i)] = static_cast<char>(size & 0xFF);
    tar.replace(124, 12, field);
    tar.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[static_cast<std::size_t>(i)]);
    char check[8];
    std::snprintf(check, sizeof check, "%06o", sum);
    tar.replace(148, 8, std::string(check, 6) + std::string("\0 ", 2));
    return tar;
}

}  // namespace

// Headers that claim sizes far beyond the data are believed for nothing but the listing: the
// reads end with the data, memory stays that of a read, and the rest of the tree is searched.
TEST(ArchiveBudget, HeadersClaimingHugeSizesAreHarmless) {
    constexpr std::uint64_t kHuge = 1ull << 41;
    ZipOptions zip64;
    zip64.zip64 = true;
    std::string zip = make_zip({zip_member("claim.txt", "needle claimed"), zip_member("b.txt", "needle b")}, zip64);
    const std::string real = std::string("\x01\x00\x18\x00", 4) + le64(14);
    ASSERT_NE(zip.find(real), std::string::npos);
    zip.replace(zip.find(real), real.size(), std::string("\x01\x00\x18\x00", 4) + le64(kHuge));
    const std::string tar =
        tar_claiming({tar_file("claim.txt", "needle claimed"), tar_file("b.txt", "needle b")}, kHuge);
    // A 7z whose start header claims its index to be that long.
    std::string seven = make_archive({tar_file("claim.txt", "needle claimed")}, ArchiveFormat::SevenZip);
    seven.replace(20, 8, le64(kHuge));
    const std::uint32_t crc = crc32_of(seven.substr(12, 20));
    for (int i = 0; i < 4; ++i) seven[8 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
    TempTree tree;
    tree.write("in/claim.zip", zip);
    tree.write("in/claim.tar", tar);
    tree.write("in/claim.tar.gz", compress(tar, TarFilter::Gzip));
    tree.write("in/claim.7z", seven);
    tree.write(
        "in/nest.zip",
        make_zip({zip_member("claim.tar", tar), zip_member("claim.zip", zip, 0), zip_member("claim.7z", seven)}));
    tree.write("in/after.txt", "needle");
    qm::SearchConfig cfg = content_search({"needle"});
    cfg.search_path = tree.path("in");
    cfg.search_archives = true;
    cfg.sound_enabled = false;
    const RunOutcome out = run_engine(cfg);
    Names found;
    for (const auto& path : out.found) found.push_back(path.substr(tree.path("in").size() + 1));
    // The ZIP's other member has its own record; in a tar the claim swallows what follows, and so
    // it does in a ZIP read as a stream, by its local headers (these say 0xFFFFFFFF bytes); the
    // 7z reader finds its index where it is.
    EXPECT_EQ(found,
              (Names{"after.txt", "claim.7z > claim.txt", "claim.zip > b.txt", "nest.zip > claim.7z > claim.txt"}));

    // A name search lists the claimed size as it stands.
    cfg.content_keywords.clear();
    cfg.file_masks = {"claim.txt", "*.zip"};
    const RunOutcome names = run_engine(cfg);
    std::map<std::string, std::int64_t> sizes;
    for (const auto& m : names.messages)
        if (m.kind == qm::ResultMessage::Kind::Found) sizes[m.text.substr(tree.path("in").size() + 1)] = m.size;
    EXPECT_EQ(sizes["claim.zip > claim.txt"], static_cast<std::int64_t>(kHuge));
}

// Decompression in every format counts against the budget, also through an archive held aside
// and a compressed file inside a tar.
TEST(ArchiveBudget, EveryFormatStopsAtTheBudget) {
    // Text: a content test reads all of it, where it might give up early on binary data.
    const std::string zeros(8u << 20, 'z');
    const std::vector<TarMember> members = {tar_file("a.txt", "needle"), tar_file("zeros.bin", zeros)};
    struct Case {
        const char* name;
        std::string bytes;
        Names found;
        std::vector<std::string> skipped;
    } cases[] = {
        {"bomb.7z",
         make_archive(members, ArchiveFormat::SevenZip),
         {"a.txt"},
         {"zeros.bin: decompression limit reached"}},
        {"bomb.tar.xz", make_tar(members, TarFilter::Xz), {"a.txt"}, {"zeros.bin: decompression limit reached"}},
        {"bomb.tar",
         make_tar({tar_file("a.txt", "needle"), tar_file("zeros.bin.gz", compress(zeros, TarFilter::Gzip))}),
         {"a.txt"},
         {"zeros.bin.gz > zeros.bin: decompression limit reached", "zeros.bin.gz: decompression limit reached"}},
        {"bomb.zip",
         make_zip(
             {zip_member("a.txt", "needle"), zip_member("in.7z", make_archive(members, ArchiveFormat::SevenZip), 0)}),
         {"a.txt", "in.7z > a.txt"},
         {"in.7z > zeros.bin: decompression limit reached", "in.7z: decompression limit reached"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(content_search({"needle"}));
        scan.limits().max_decompressed_bytes = 4u << 20;
        scan.limits().ratio_floor = 1u << 20;
        ScanResult r = scan.scan(c.name, c.bytes);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.skipped, c.skipped);
    }
}
