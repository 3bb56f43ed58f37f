/*
 * Builds ZIP archives in memory, some well formed and some spoiled byte by byte, scans them and
 * compares the outcome with exact expectations. A test describes its members, make_zip turns them
 * into bytes, and ArchiveScan scans those bytes under a file name with a given SearchConfig. The
 * ScanResult then shows which members were listed, their times and sizes, and what was extracted.
 * Many tests scan the same bytes both by name and by content, because a member may be listed and
 * still have data that cannot be read.
 */
#include "tests/engine/archive_harness.h"

#include <ctime>

using namespace qm::test;
using qm::SearchConfig;

namespace {

// Over 1 MiB, with the keyword straddling the first 1 MiB boundary, so that members are read
// in several blocks and a reader that loses bytes between blocks misses it.
std::string big_text_with(const std::string& word) {
    std::string s;
    while (s.size() < 1048576 - 3) s += "lorem ipsum dolor sit amet ";
    // The filler phrase is 27 characters long and overshoots, so the text is cut to exactly
    // 1048573 bytes. A six-letter word then has three letters before the 1048576 boundary and
    // three after it; a keyword of three letters or fewer would not cross it.
    s.resize(1048576 - 3);
    s += word;
    while (s.size() < 1600000) s += " consectetur adipiscing elit";
    return s;
}

}  // namespace

TEST(ZipArchive, EveryMethodIsReadInFullAndSearched) {
    struct Case {
        const char* name;
        std::uint16_t method;
    } cases[] = {{"stored", 0}, {"deflate", 8}, {"bzip2", 12}, {"lzma", 14}, {"zstd", 93}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hit = big_text_with("needle");
        // The second member has the same size and layout but a different word, so a match there
        // could not come from the filler. It also keeps matched_size down to the first member's
        // uncompressed length.
        std::string zip = make_zip({zip_member("docs/hit.txt", hit, c.method),
                                    zip_member("docs/miss.txt", big_text_with("thread"), c.method)});
        ArchiveScan content(content_search({"needle"}));
        ScanResult r = content.scan("pack.zip", zip);
        EXPECT_EQ(r.found, (Names{"docs/hit.txt"}));
        EXPECT_EQ(r.matched_size, static_cast<std::int64_t>(hit.size()));

        SearchConfig copy;
        copy.do_copy = true;
        ArchiveScan names(copy);
        r = names.scan("pack.zip", zip);
        EXPECT_EQ(r.found, (Names{"docs/hit.txt", "docs/miss.txt"}));
        EXPECT_EQ(r.copied, 2);
        // Extracted files are keyed by base name, without docs/. Comparing inside EXPECT_TRUE
        // keeps a failure from printing two texts of 1.6 million characters.
        EXPECT_TRUE(r.files["hit.txt"] == hit);
    }
}

TEST(ZipArchive, MemberNamesAreDecodedAsStored) {
    ZipMember utf8 = zip_member("utf8/\xc3\xa9t\xc3\xa9.txt", "x");
    // Bit 11 marks the name as UTF-8. Without it the same bytes would be taken as CP437, the
    // reading that turns \x81 into ü in the first member below.
    utf8.flags = 0x800;
    ZipMember good = zip_member("unicode/stored.txt", "x");
    // The name in this extra field wins over the stored one, so unicode/stored.txt must not appear
    // in the listing.
    good.extra = unicode_path_extra(good.name, "unicode/\xe6\x97\xa5\xe6\x9c\xac.txt");
    ZipMember bad = zip_member("unicode/kept.txt", "x");
    // Built with false, this field has to be ignored, and the member keeps its stored name.
    bad.extra = unicode_path_extra(bad.name, "unicode/replaced.txt", false);
    // The first literal is split after \x81 because b and e are hex digits and would be drawn into
    // the escape. The explicit length 12 carries the zero byte and "junk" into the name, which the
    // listing cuts at the zero. The folder entry is not listed at all.
    std::string zip = make_zip({
        zip_member("cp437/\x81"
                   "ber.txt",
                   "x"),
        utf8,
        good,
        bad,
        zip_member(std::string("cut.txt\0junk", 12), "x"),
        zip_member("win\\path\\b.txt", "x"),
        zip_member("folder/", ""),
    });
    SearchConfig cfg;
    cfg.file_masks = {"*"};
    ArchiveScan scan(cfg);
    ScanResult r = scan.scan("names.zip", zip);
    EXPECT_EQ(r.found,
              (Names{"cp437/\xc3\xbc"
                     "ber.txt",
                     "cut.txt", "unicode/kept.txt", "unicode/\xe6\x97\xa5\xe6\x9c\xac.txt",
                     "utf8/\xc3\xa9t\xc3\xa9.txt", "win/path/b.txt"}));
    // Masks see the base name only.
    scan.config().file_masks = {"b.txt"};
    // The mask b.txt matches only because the stored backslashes have already become slashes,
    // leaving b.txt as the base name.
    EXPECT_EQ(scan.scan("names.zip", zip).found, (Names{"win/path/b.txt"}));
}

// Both members must be found by content, so locating the directory is not enough: the data offsets
// have to be right too, even with 5000 bytes in front. Input without a usable end record, down to
// the two bytes "PK", gives an empty listing.
TEST(ZipArchive, ArchiveIsFoundByItsEndRecordWhateverItsNameOrPrefix) {
    std::vector<ZipMember> two = {zip_member("a.txt", "needle"), zip_member("sub/b.txt", "needle", 0)};
    auto options = [](std::string prefix, std::string comment, bool zip64) {
        ZipOptions o;
        o.prefix = std::move(prefix);
        o.comment = std::move(comment);
        o.zip64 = zip64;
        return o;
    };
    struct Case {
        const char* name;
        std::string file_name;
        std::string bytes;
        Names expected;
    } cases[] = {
        {"plain", "p.zip", make_zip(two), {"a.txt", "sub/b.txt"}},
        {"data in front", "sfx.zip", make_zip(two, options(std::string(5000, 'M'), "", false)), {"a.txt", "sub/b.txt"}},
        {"comment", "c.zip", make_zip(two, options("", "just a comment", false)), {"a.txt", "sub/b.txt"}},
        {"zip64", "z.zip", make_zip(two, options("", "", true)), {"a.txt", "sub/b.txt"}},
        {"zip64 with data in front", "z2.zip", make_zip(two, options("stub", "c", true)), {"a.txt", "sub/b.txt"}},
        {"zip named .tar", "really.tar", make_zip(two), {"a.txt", "sub/b.txt"}},
        {"empty", "empty.zip", make_zip({}), {}},
        {"not an archive", "text.zip", std::string(4000, 'x'), {}},
        {"tiny", "tiny.zip", "PK", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan scan(content_search({"needle"}));
        EXPECT_EQ(scan.scan(c.file_name, c.bytes).found, c.expected);
    }
}

TEST(ZipArchive, DosTimesAreLocalTimeAndZeroWhenNotARealMoment) {
    ZipMember ok = zip_member("ok.txt", "x");  // 2024-03-15 10:30:00
    ZipMember month0 = zip_member("month0.txt", "x");
    // A DOS date packs years since 1980, month and day as 7, 4 and 5 bits, so 44 is 2024 and the
    // month here is 0.
    month0.dos_date = (44 << 9) | (0 << 5) | 15;
    ZipMember day31 = zip_member("feb30.txt", "x");
    // February 2024 ends on the 29th. mktime would quietly turn day 30 into 1 March, so its
    // success does not prove the date is real.
    day31.dos_date = (44 << 9) | (2 << 5) | 30;
    ZipMember sec60 = zip_member("sec60.txt", "x");
    // Seconds are stored in units of two, so 30 means 60, one step past the last valid value of
    // 29.
    sec60.dos_time = (10 << 11) | (30 << 5) | 30;
    ArchiveScan scan;
    ScanResult r = scan.scan("t.zip", make_zip({ok, month0, day31, sec60}));
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 10;
    tm.tm_min = 30;
    // With -1, mktime works out itself whether daylight saving applies, so the expected value
    // holds in any time zone.
    tm.tm_isdst = -1;
    EXPECT_EQ(r.mtimes["ok.txt"], static_cast<double>(std::mktime(&tm)));
    EXPECT_EQ(r.mtimes["month0.txt"], 0);
    EXPECT_EQ(r.mtimes["feb30.txt"], 0);
    EXPECT_EQ(r.mtimes["sec60.txt"], 0);
}

// Members that cannot be read are listed (names and metadata need no reading) but never
// match by content, not even with the content test inverted, and are never extracted.
TEST(ZipArchive, UnreadableMembersFailTheContentTestEvenWhenInverted) {
    ZipMember bad_crc = zip_member("bad_crc.txt", "needle here");
    bad_crc.crc = 12345;
    ZipMember encrypted = zip_member("encrypted.txt", "needle here");
    encrypted.flags = 1;
    ZipMember unsupported = zip_member("deflate64.txt", "needle here", 9);
    ZipMember garbage = zip_member("garbage.txt", "needle here");
    garbage.raw_payload = std::string(40, '\xff');
    ZipMember oversize = zip_member("oversize.txt", "needle here", 0);
    // The declared size is 11 and the payload has 20 bytes. The first 11 are the declared text, so
    // a reader that stopped there would see nothing wrong and match.
    oversize.raw_payload = "needle here and more";  // more data than the declared size
    std::string zip = make_zip({bad_crc, encrypted, unsupported, garbage, oversize, zip_member("fine.txt", "other")});
    Names all = {"bad_crc.txt", "deflate64.txt", "encrypted.txt", "fine.txt", "garbage.txt", "oversize.txt"};

    ArchiveScan names;
    EXPECT_EQ(names.scan("d.zip", zip).found, all);
    // If an unreadable member merely counted as "needle not found", inversion would list the other
    // five as well. Only fine.txt was really read and lacks the word.
    ArchiveScan inverted(content_search({"needle"}, true));
    EXPECT_EQ(inverted.scan("d.zip", zip).found, (Names{"fine.txt"}));

    SearchConfig copy;
    copy.do_copy = true;
    ArchiveScan extract(copy);
    ScanResult r = extract.scan("d.zip", zip);
    EXPECT_EQ(r.found, all);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"fine.txt", "other"}}));
    EXPECT_EQ(r.copied, 1);
}

TEST(ZipArchive, DamagedOrHostileDirectoriesListNothingOrRefuseTheMember) {
    std::vector<ZipMember> two = {zip_member("a.txt", "needle one"), zip_member("b.txt", "needle two")};
    std::string good = make_zip(two);

    std::string bad_signature = good;
    // The last directory record belongs to b.txt. Spoiling it must empty the whole listing, a.txt
    // included.
    auto second = bad_signature.rfind("PK\x01\x02");
    bad_signature[second + 3] = 9;

    // The end record sits at the back, so the first half has none.
    std::string truncated = good.substr(0, good.size() / 2);

    // Two directory records for one local header: the data is read once, not twice.
    std::string doubled = make_zip({zip_member("a.txt", "needle one")});
    {
        auto cd = doubled.find("PK\x01\x02");
        auto end = doubled.find("PK\x05\x06");
        std::string record = doubled.substr(cd, end - cd);
        // The name follows the 46 fixed bytes of a directory record. The new one is also five
        // characters long, so no length field needs changing.
        record.replace(46, 5, "c.txt");
        // Inserting here pushes the end record back by record.size(), hence that term in the
        // offsets below. The directory's start does not move. Only the low byte of its size is
        // patched, which works while two records stay under 256 bytes.
        doubled.insert(end, record);
        doubled[end + record.size() + 8] = 2;   // entries on this disk
        doubled[end + record.size() + 10] = 2;  // entries in total
        doubled[end + record.size() + 12] = static_cast<char>(2 * record.size());
    }

    // A member whose declared data runs into the next member's header.
    std::string overlapping = good;
    {
        auto cd = overlapping.find("PK\x01\x02");
        // The first match is a.txt's record. It now claims 64 bytes for a ten-byte text, reaching
        // into b.txt's local header; a.txt is refused while b.txt still matches.
        overlapping[cd + 20] = static_cast<char>(0x40);  // compressed size of a.txt
    }

    // A declared size far beyond the data.
    std::vector<ZipMember> huge_decl = {zip_member("huge.txt", "needle")};
    std::string huge = make_zip(huge_decl);
    {
        auto cd = huge.find("PK\x01\x02");
        // The uncompressed size becomes 0xfefefefe, about 4 GB for six bytes of text. 0xffffffff
        // would not do, since it refers the reader to a ZIP64 field.
        for (int i = 0; i < 4; ++i) huge[cd + 24 + i] = '\xfe';
    }

    struct Case {
        const char* name;
        std::string bytes;
        Names listed;
        Names matched;
    } cases[] = {
        {"bad record signature", bad_signature, {}, {}},
        {"truncated", truncated, {}, {}},
        {"shared local header", doubled, {"a.txt", "c.txt"}, {"a.txt"}},
        {"overlapping data", overlapping, {"a.txt", "b.txt"}, {"b.txt"}},
        {"declared size beyond the data", huge, {"huge.txt"}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScan names;
        EXPECT_EQ(names.scan("h.zip", c.bytes).found, c.listed);
        ArchiveScan content(content_search({"needle"}));
        EXPECT_EQ(content.scan("h.zip", c.bytes).found, c.matched);
    }
}

TEST(ZipArchive, ExtractionStaysInsideTheCopyFolderAndNeverReplaces) {
    SearchConfig cfg;
    cfg.do_copy = true;
    cfg.file_masks = {"*"};
    ArchiveScan scan(cfg);
    // Folders are dropped, so both same.txt members aim at one name. The others try parent steps,
    // an absolute path, a drive prefix, dot names, a forbidden character, a device name and a
    // trailing dot and space. Each must end up as one plain file name in the copy folder.
    std::string zip = make_zip({
        zip_member("one/same.txt", "first"),
        zip_member("two/same.txt", "second"),
        zip_member("../../escape.txt", "up"),
        zip_member("/abs/root.txt", "abs"),
        zip_member("D:drive.txt", "drive"),
        zip_member("..", "dots"),
        zip_member("a/.", "dot"),
        zip_member("what?.txt", "q"),
        zip_member("CON", "device"),
        zip_member("trail. ", "t"),
    });
    ScanResult r = scan.scan("x.zip", zip);
    EXPECT_EQ(r.copied, 10);
    ASSERT_EQ(r.files.size(), 10u);
    std::map<std::string, std::string> rest;
    std::vector<std::string> same;
    for (const auto& [name, data] : r.files) {
        // Which name the second same.txt receives is left open; the test requires only that it
        // ends in same.txt and that both contents survive. An overwrite would leave nine files
        // instead of ten.
        if (name.ends_with("same.txt")) same.push_back(data);
        else rest[name] = data;
    }
    std::sort(same.begin(), same.end());
    EXPECT_EQ(same, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(rest,
              (std::map<std::string, std::string>{{"escape.txt", "up"},
                                                  {"root.txt", "abs"},
                                                  {"D_drive.txt", "drive"},
                                                  {"__", "dots"},
                                                  {"_", "dot"},
                                                  {"_CON", "device"},
                                                  {"what_.txt", "q"},
                                                  {"trail__", "t"}}));
    EXPECT_FALSE(std::filesystem::exists(scan.tree().path("escape.txt")));
    EXPECT_FALSE(std::filesystem::exists("/abs/root.txt"));
}
