// How members are decoded beyond the plain path: hard links that keep their data on another
// name, compressed files whose data looks like something else and what their formats say of
// size and time, members no decoder here can read or that would take too much memory, and
// archives that break off. Each through one scan of a small generated archive.
#include "tests/engine/archive_harness.h"

#include "platform/regular_file.h"

using namespace qm::test;

namespace {

qm::SearchConfig copying(qm::SearchConfig cfg = {}) {
    cfg.do_copy = true;
    return cfg;
}

std::string noise(std::size_t n, std::uint32_t seed) {
    std::string out;
    for (std::uint32_t x = seed; out.size() < n;)
        out += static_cast<char>('a' + ((x = x * 1103515245 + 12345) >> 24) % 26);
    return out;
}

std::string le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

double mtime_of(const std::string& path) { return qm::platform::InputFile::open(path)->mtime(); }

}  // namespace

// cpio -H newc stores a file's data once, with the last of its names; the names before it hold
// none. Every name stands for the data, in a content search and in a copy; a file with no data
// and several names is empty under each.
TEST(ArchiveDecoding, CpioHardLinksShareTheDataStoredWithTheirLastName) {
    auto name = [](std::string path, long long ino, unsigned nlink, std::string data) {
        TarMember m = tar_file(std::move(path), std::move(data));
        m.ino = ino;
        m.nlink = nlink;
        return m;
    };
    const std::string data = "the needle is shared\n";
    const std::string cpio =
        make_archive({name("a.txt", 7, 3, ""), name("dir/b.txt", 7, 3, ""), name("c.txt", 7, 3, data),
                      name("d.txt", 8, 1, "plain needle"), name("e0.txt", 9, 2, ""), name("e1.txt", 9, 2, "")},
                     ArchiveFormat::Cpio);
    struct Case {
        const char* name;
        qm::SearchConfig cfg;
        Names found;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"content search, copied",
         copying(content_search({"needle"})),
         {"a.txt", "c.txt", "d.txt", "dir/b.txt"},
         {{"a.txt", data}, {"b.txt", data}, {"c.txt", data}, {"d.txt", "plain needle"}}},
        {"names only, copied",
         copying(),
         {"a.txt", "c.txt", "d.txt", "dir/b.txt", "e0.txt", "e1.txt"},
         {{"a.txt", data},
          {"b.txt", data},
          {"c.txt", data},
          {"d.txt", "plain needle"},
          {"e0.txt", ""},
          {"e1.txt", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(c.cfg);
        const ScanResult r = scan.scan("links.cpio", cpio);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.files, c.files);
        EXPECT_EQ(r.copied, static_cast<std::int64_t>(c.files.size()));
        EXPECT_TRUE(r.skipped.empty());
        EXPECT_TRUE(r.log.empty());
    }
}

// An all-zero first block is what an empty tar looks like; a compressed file so led (a disk
// image, a sparse file) is still the one member it holds, on disk and inside another archive.
TEST(ArchiveDecoding, ACompressedFileWhoseDataBeginsWithZerosIsOpened) {
    const std::string data = std::string(1024, '\0') + "NEEDLE42\n";
    struct Case {
        const char* name;
        std::string bytes;
        Names found;
    } cases[] = {
        {"z.bin.gz", compress(data, TarFilter::Gzip), {"z.bin"}},
        {"z.bin.bz2", compress(data, TarFilter::Bzip2), {"z.bin"}},
        {"z.bin.xz", compress(data, TarFilter::Xz), {"z.bin"}},
        {"z.bin.zst", compress(data, TarFilter::Zstd), {"z.bin"}},
        {"outer.tar", make_tar({tar_file("z.bin.gz", compress(data, TarFilter::Gzip))}), {"z.bin.gz > z.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(content_search({"NEEDLE42"}));
        const ScanResult r = scan.scan(c.name, c.bytes);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.matched_size, static_cast<std::int64_t>(data.size()));
    }
}

// A compressed file's one member has the size its format states (the xz index, the Zstandard
// frame, the gzip trailer) before any of it is read, so that the size filter and the summary
// see it; where the format states none it is the size read, unknown until then. Its time is
// the one the gzip header holds, else the archive's own.
TEST(ArchiveDecoding, ACompressedFileTakesItsSizeAndTimeFromItsFormat) {
    const std::string text = "line one\nthe needle\n";  // 20 bytes
    const std::string timed_gz = gzip_with_time(text, 1600000000);
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        bool content;
        std::int64_t size;
        double mtime;  // 0: the archive file's own
    } cases[] = {
        {"gzip with a time", "notes.txt.gz", timed_gz, false, 20, 1600000000},
        {"gzip without one", "notes.txt.gz", compress(text, TarFilter::Gzip), false, 20, 0},
        {"xz", "notes.txt.xz", compress(text, TarFilter::Xz), false, 20, 0},
        {"zstd", "notes.txt.zst", compress(text, TarFilter::Zstd), false, 20, 0},
        {"two xz streams", "notes.txt.xz", compress(text, TarFilter::Xz) + compress("ab\n", TarFilter::Xz), false, 23,
         0},
        {"two zstd frames", "notes.txt.zst", compress(text, TarFilter::Zstd) + compress("ab\n", TarFilter::Zstd), false,
         23, 0},
        {"bzip2, not read", "notes.txt.bz2", compress(text, TarFilter::Bzip2), false, -1, 0},
        {"bzip2, read", "notes.txt.bz2", compress(text, TarFilter::Bzip2), true, 20, 0},
        // The trailer is a hint: of two gzip streams it states the last one's size, here too small
        // to be the whole; the size read is the truth.
        {"two gzip streams", "notes.txt.gz", timed_gz + compress("ab\n", TarFilter::Gzip), false, -1, 1600000000},
        {"two gzip streams, read", "notes.txt.gz", timed_gz + compress("ab\n", TarFilter::Gzip), true, 23, 1600000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(c.content ? content_search({"needle"}) : qm::SearchConfig{});
        const ScanResult r = scan.scan(c.file, c.bytes);
        ASSERT_EQ(r.found, (Names{"notes.txt"}));
        EXPECT_EQ(r.sizes.at("notes.txt"), c.size);
        EXPECT_EQ(r.mtimes.at("notes.txt"), c.mtime ? c.mtime : mtime_of(scan.tree().path(c.file)));
    }

    // Inside another archive only the gzip header can be read ahead; the time is the member's.
    ArchiveScan nested;
    const ScanResult r = nested.scan("outer.tar",
                                     make_tar({tar_file("notes.txt.gz", compress(text, TarFilter::Gzip), 1650000000),
                                               tar_file("timed.txt.gz", timed_gz)}));
    EXPECT_EQ(r.mtimes,
              (std::map<std::string, double>{{"notes.txt.gz > notes.txt", 1650000000},
                                             {"timed.txt.gz > timed.txt", 1600000000}}));

    // The size filter sees the stated size, else the size read.
    struct Filtered {
        const char* file;
        std::string bytes;
        double bound;
        Names found;
    } filtered[] = {
        {"notes.txt.gz", timed_gz, 10, {"notes.txt"}},
        {"notes.txt.gz", timed_gz, 20, {}},
        {"notes.txt.bz2", compress(text, TarFilter::Bzip2), 10, {"notes.txt"}},
        {"notes.txt.bz2", compress(text, TarFilter::Bzip2), 20, {}},
    };
    for (const auto& f : filtered) {
        SCOPED_TRACE(std::string(f.file) + " > " + std::to_string(f.bound));
        qm::SearchConfig sized;
        sized.size_enabled = true;
        sized.size_operator = ">";
        sized.size_bytes = f.bound;
        ArchiveScan scan(sized);
        EXPECT_EQ(scan.scan(f.file, f.bytes).found, f.found);
    }
}

// Inside another archive a compressed file's data comes by once, with no size stated ahead of
// it: the size filter sees the size its data gives all the same, and the content test and the
// copy still read the whole of it.
TEST(ArchiveDecoding, ANestedCompressedFileHasTheSizeItsDataGives) {
    std::string data;
    for (int i = 0; i < 46; ++i) data += "needle " + std::string(90, 'x') + "\n";
    const std::vector<std::pair<std::string, std::string>> inner = {{"a.txt.gz", compress(data, TarFilter::Gzip)},
                                                                    {"b.txt.bz2", compress(data, TarFilter::Bzip2)},
                                                                    {"c.txt.xz", compress(data, TarFilter::Xz)}};
    std::vector<ZipMember> zipped;
    std::vector<TarMember> tarred;
    for (const auto& [name, bytes] : inner) {
        zipped.push_back(zip_member(name, bytes));
        tarred.push_back(tar_file(name, bytes));
    }
    const std::pair<const char*, std::string> outers[] = {{"outer.zip", make_zip(zipped)},
                                                          {"outer.tar.gz", make_tar(tarred, TarFilter::Gzip)}};
    auto sized = [](const char* op, qm::SearchConfig cfg = {}) {
        cfg.size_enabled = true;
        cfg.size_operator = op;
        cfg.size_bytes = 100;
        return cfg;
    };
    const Names all = {"a.txt.gz > a.txt", "b.txt.bz2 > b.txt", "c.txt.xz > c.txt"};
    struct Case {
        const char* name;
        qm::SearchConfig cfg;
        bool found;
        std::uint64_t spool_bytes = qm::ArchiveLimits{}.spool_bytes;
    } cases[] = {
        {"above, names only", sized(">"), true},
        {"below, names only", sized("<"), false},
        {"above, content", sized(">", content_search({"needle"})), true},
        {"below, content", sized("<", content_search({"needle"})), false},
        {"above, content that is not there", sized(">", content_search({"absent"})), false},
        {"above, content, copied", copying(sized(">", content_search({"needle"}))), true},
        {"above, names only, copied", copying(sized(">")), true},
        {"below, content, copied", copying(sized("<", content_search({"needle"}))), false},
        {"above, content, copied, held in a scratch file", copying(sized(">", content_search({"needle"}))), true, 1024},
    };
    for (const auto& [outer, bytes] : outers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(outer) + ": " + c.name);
            ArchiveScan scan(c.cfg);
            scan.limits().spool_bytes = c.spool_bytes;
            const ScanResult r = scan.scan(outer, bytes);
            EXPECT_EQ(r.skipped, Names{});
            EXPECT_EQ(r.found, c.found ? all : Names{});
            for (const auto& name : r.found) EXPECT_EQ(r.sizes.at(name), static_cast<std::int64_t>(data.size()));
            EXPECT_EQ(r.matched_size, static_cast<std::int64_t>(r.found.size() * data.size()));
            if (!c.cfg.do_copy) continue;
            const std::map<std::string, std::string> whole = {{"a.txt", data}, {"b.txt", data}, {"c.txt", data}};
            EXPECT_EQ(r.files, c.found ? whole : decltype(whole){});
            EXPECT_EQ(r.copied, static_cast<std::int64_t>(r.files.size()));
        }
    }

    // What the budget does not allow to be read is no answer either way: it is listed as skipped.
    for (const char* op : {">", "<"}) {
        SCOPED_TRACE(op);
        ArchiveScan scan(sized(op));
        scan.limits().max_decompressed_bytes = 2000;
        const ScanResult r = scan.scan("outer.zip", make_zip({zipped.front()}));
        EXPECT_EQ(r.found, Names{});
        EXPECT_EQ(r.skipped,
                  (Names{"a.txt.gz > a.txt: decompression limit reached", "a.txt.gz: decompression limit reached"}));
    }
}

// Members that no decoder here reads, or whose compression would take more memory than the
// cap, are listed as skipped with the reason, unread; the members beside them are searched, and
// a name search lists them all. ZIP methods the own reader lacks are read where a decoder has
// them (xz, PPMd).
TEST(ArchiveDecoding, UndecodableMembersAreSkippedWithTheReason) {
    // PPMd (variant I, order 4, 1 MiB) of "a ppmd needle\n" 100 times, as 7-Zip writes it into a ZIP.
    const std::string ppmd_text = [] {
        std::string t;
        for (int i = 0; i < 100; ++i) t += "a ppmd needle\n";
        return t;
    }();
    const std::string ppmd(
        "\x03\x00\x60\xbf\x16\x0f\xe9\xb6\x49\xfc\x65\x1f\x53\x78\xdc\xe4\x85\x50\x00\x00\x08\x14"
        "\xb9\xac\x45\x00",
        26);
    ZipMember ppmd_member = zip_member("p.txt", ppmd_text, 98);
    ppmd_member.raw_payload = ppmd;
    ZipMember ppmd_huge = ppmd_member;  // the same data declaring 200 MiB of model memory
    ppmd_huge.name = "p200.txt";
    ppmd_huge.raw_payload = std::string("\x73\x0C", 2) + ppmd.substr(2);
    ZipMember deflate64 = zip_member("d64.txt", "needle", 9);
    deflate64.raw_payload = std::string("\x03\x00", 2);
    ZipMember wavpack = zip_member("w.txt", "needle", 97);
    wavpack.raw_payload = "wvpk";
    // The own reader takes no more dictionary than the data needs; libarchive, which reads a
    // ZIP inside another archive as a stream, would take what the properties declare.
    ZipMember lzma_huge = zip_member("l.txt", "an lzma needle", 14);
    lzma_huge.raw_payload = zip_lzma_declaring_dictionary(lzma_huge.data, 0x60000000);
    const std::string zip = make_zip({zip_member("x.txt", "an xz needle", 95), ppmd_member, ppmd_huge, deflate64,
                                      wavpack, lzma_huge, zip_member("ok.txt", "a needle")});

    const std::string lzma_props = std::string("\x5D", 1) + le32(0x60000000);  // 1.5 GiB
    const std::string ppmd_props = std::string("\x06", 1) + le32(1u << 30);
    TarMember dir = tar_file("big", "");
    dir.type = TarMember::Type::Dir;
    const std::string seven = make_7z(
        {
            {"\x21", "\x28", {tar_file("big/a.txt", "needle a")}},  // LZMA2, 4 GiB
            {"\x21", "\x10", {tar_file("b.txt", "needle b")}},      // LZMA2, 1 MiB
            {"\x04\x01\x09", "", {tar_file("c.txt", "needle c")}},  // Deflate64
            {"\x03\x01\x01", lzma_props, {tar_file("d.txt", "needle d")}},
            {"\x03\x04\x01", ppmd_props, {tar_file("e.txt", "needle e")}},
            {std::string(1, '\0'), "", {tar_file("f.txt", "needle f"), tar_file("g.txt", "needle g")}},
        },
        {dir, tar_file("empty.txt", "")});

    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        Names found;
        std::vector<std::string> skipped;
        Names all;
    } cases[] = {
        {"zip",
         "m.zip",
         zip,
         {"l.txt", "ok.txt", "p.txt", "x.txt"},
         {"p200.txt: compression needs too much memory", "d64.txt: unsupported compression method",
          "w.txt: unsupported compression method"},
         {"d64.txt", "l.txt", "ok.txt", "p.txt", "p200.txt", "w.txt", "x.txt"}},
        {"zip in a tar",
         "outer.tar.gz",
         make_tar({tar_file("in.zip", zip)}, TarFilter::Gzip),
         {"in.zip > ok.txt", "in.zip > p.txt", "in.zip > x.txt"},
         {"in.zip > p200.txt: compression needs too much memory", "in.zip > d64.txt: unsupported compression method",
          "in.zip > w.txt: unsupported compression method", "in.zip > l.txt: compression needs too much memory"},
         {"in.zip > d64.txt", "in.zip > l.txt", "in.zip > ok.txt", "in.zip > p.txt", "in.zip > p200.txt",
          "in.zip > w.txt", "in.zip > x.txt"}},
        {"7z",
         "m.7z",
         seven,
         {"b.txt", "f.txt", "g.txt"},
         {"big/a.txt: compression needs too much memory", "c.txt: unsupported compression method",
          "d.txt: compression needs too much memory", "e.txt: compression needs too much memory"},
         {"b.txt", "big/a.txt", "c.txt", "d.txt", "e.txt", "empty.txt", "f.txt", "g.txt"}},
        {"7z in a zip",
         "outer.zip",
         make_zip({zip_member("in.7z", seven, 0)}),
         {"in.7z > b.txt", "in.7z > f.txt", "in.7z > g.txt"},
         {"in.7z > big/a.txt: compression needs too much memory", "in.7z > c.txt: unsupported compression method",
          "in.7z > d.txt: compression needs too much memory", "in.7z > e.txt: compression needs too much memory"},
         {"in.7z > b.txt", "in.7z > big/a.txt", "in.7z > c.txt", "in.7z > d.txt", "in.7z > e.txt", "in.7z > empty.txt",
          "in.7z > f.txt", "in.7z > g.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan content(content_search({"needle"}));
        const ScanResult r = content.scan(c.file, c.bytes);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.skipped, c.skipped);

        ArchiveScan names;
        const ScanResult all = names.scan(c.file, c.bytes);
        EXPECT_EQ(all.found, c.all);
        EXPECT_TRUE(all.skipped.empty());
    }

    // libarchive decodes a 7z link's folder as it lists the link, whatever is asked of it: beside
    // links no folder may be past the cap, and the whole archive is left.
    TarMember link = tar_file("l.txt", "");
    link.type = TarMember::Type::SymLink;
    link.link = "a.txt";
    const std::string with_link = make_7z({{std::string(1, '\0'), "", {tar_file("a.txt", "needle a"), link}},
                                           {"\x21", "\x28", {tar_file("b.txt", "b")}}});
    ArchiveScan refused(content_search({"needle"}));
    const ScanResult left = refused.scan("links.7z", with_link);
    EXPECT_TRUE(left.found.empty());
    EXPECT_EQ(left.skipped, (std::vector<std::string>{": compression needs too much memory"}));
    EXPECT_EQ(left.log,
              (std::vector<std::string>{"Err Archive: " + refused.tree().path("links.7z") +
                                        ": its compression needs more than 128 MiB of memory"}));
    ArchiveScan linked(content_search({"needle"}));
    EXPECT_EQ(
        linked.scan("links.7z", make_7z({{std::string(1, '\0'), "", {tar_file("a.txt", "needle a"), link}}})).found,
        (Names{"a.txt", "l.txt"}));

    // A copy of such a member fails with the reason.
    ArchiveScan copy(copying());
    const ScanResult r = copy.scan("m.zip", zip);
    EXPECT_EQ(r.copied, 4);
    const std::string prefix = "Err Copy: " + copy.tree().path("m.zip") + " > ";
    EXPECT_EQ(r.log,
              (std::vector<std::string>{prefix + "p200.txt: compression needs too much memory",
                                        prefix + "d64.txt: unsupported compression method",
                                        prefix + "w.txt: unsupported compression method"}));
}

// An archive that breaks off says where: the last member listed is named as skipped, with the
// reason. Damage in a 7z's data shows only to a search that reads it.
TEST(ArchiveDecoding, ADamagedArchiveNamesWhereItsListingEnded) {
    std::vector<TarMember> members;
    for (int i = 0; i < 6; ++i)
        members.push_back(tar_file("m" + std::to_string(i) + ".txt", noise(3000, i + 1) + " needle"));
    std::string bad_header = make_tar(members);
    bad_header[bad_header.find("m3.txt") + 148] = 'Z';  // its header checksum
    std::string truncated = make_tar(members, TarFilter::Gzip);
    truncated.resize(truncated.size() / 2);
    // Two folders: the first stored, the second LZMA2 whose first chunk has no valid control byte.
    std::string seven =
        make_7z({{std::string(1, '\0'), "", {members[0], members[1]}}, {"\x21", "", {members[2], members[3]}}});
    seven[32 + members[0].data.size() + members[1].data.size()] = '\x03';
    const std::string kLine = ": damaged archive: later members not read";
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        bool content;
        Names found;
        std::vector<std::string> skipped;
    } cases[] = {
        {"bad header", "d.tar", bad_header, false, {"m0.txt", "m1.txt", "m2.txt"}, {"m2.txt" + kLine}},
        {"bad header, content", "d.tar", bad_header, true, {"m0.txt", "m1.txt", "m2.txt"}, {"m2.txt" + kLine}},
        // The data broken off holds the last member listed's word no more.
        {"truncated gzip", "t.tar.gz", truncated, false, {"m0.txt", "m1.txt", "m2.txt"}, {"m2.txt" + kLine}},
        {"truncated gzip, content", "t.tar.gz", truncated, true, {"m0.txt", "m1.txt"}, {"m2.txt" + kLine}},
        {"damaged 7z folder", "d.7z", seven, false, {"m0.txt", "m1.txt", "m2.txt", "m3.txt"}, {}},
        {"damaged 7z folder, content", "d.7z", seven, true, {"m0.txt", "m1.txt"}, {"m2.txt" + kLine}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(c.content ? content_search({"needle"}) : qm::SearchConfig{});
        const ScanResult r = scan.scan(c.file, c.bytes);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.skipped, c.skipped);
    }
}
