// Date, size and attribute filters and the hidden-file test, on entries with fixed metadata and
// in a fixed local time zone with daylight saving.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/archive/virtual_entry.h"
#include "engine/metadata_filter.h"
#include "platform/file_info.h"
#include "platform/local_time.h"
#include "tests/support/archive_builders.h"
#include "tests/support/local_clock.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace qm {
namespace {

// An entry with fixed metadata that counts how often it is read. An empty optional stands for a
// file whose metadata cannot be read.
class FakeEntry final : public Entry {
public:
    explicit FakeEntry(std::optional<EntryStat> st) : st_(st) {}
    const std::string& name() const override { return name_; }
    std::optional<EntryStat> stat() const override {
        ++reads;
        return st_;
    }
    // Mutable because stat() is const and the filter sees the entry through a const reference.
    mutable int reads = 0;

private:
    std::string name_ = "f.txt";
    std::optional<EntryStat> st_;
};

// Puts each test of this fixture into one time zone, so that expected local hours do not depend on
// the machine. TZ belongs to the whole process, hence the clean-up afterwards.
class MetadataFilters : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Europe/Prague", 1);
        // The C library may keep the zone it read earlier; tzset() makes it take up the changed
        // variable.
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }

    // Uses a new filter for one entry and does not call start(), so it suits configs without
    // within_seconds, whose span is counted back from the moment start() is given.
    static bool passes(const SearchConfig& config, const Entry& entry) { return MetadataFilter(config).passes(entry); }

    static EntryStat stat_with(double mtime, std::uint64_t size = 10, std::uint32_t attrs = 0) {
        return EntryStat{size, mtime, attrs};
    }
};

TEST_F(MetadataFilters, LocalTimeConversion) {
    // Summer and winter time in the same zone; microseconds rounded, ties to even.
    auto summer = platform::to_local_time(1719828000.25);  // 2024-07-01 10:00:00.25 UTC
    // ASSERT rather than EXPECT, since the optional is dereferenced next.
    ASSERT_TRUE(summer);
    // Prague is two hours ahead of UTC in July, so 10:00 becomes 12:00, and the quarter second
    // becomes 250000 microseconds.
    EXPECT_EQ(std::vector<int>({summer->year, summer->month, summer->day, summer->hour, summer->minute, summer->second,
                                summer->microsecond}),
              std::vector<int>({2024, 7, 1, 12, 0, 0, 250000}));
    auto winter = platform::to_local_time(1704103200.0);  // 2024-01-01 10:00:00 UTC
    ASSERT_TRUE(winter);
    // In January the zone is one hour ahead, so 10:00 UTC is 11:00.
    EXPECT_EQ(winter->hour, 11);
    // The fraction is 999999.6 microseconds, which rounds to a full million. It has to carry into
    // the seconds, giving second 1 and microsecond 0 instead of a microsecond field out of range.
    auto carried = platform::to_local_time(1704103200.9999996);
    ASSERT_TRUE(carried);
    EXPECT_EQ(std::vector<int>({carried->second, carried->microsecond}), std::vector<int>({1, 0}));
    // Half a second before the epoch is 23:59:59.5 UTC on the last day of 1969, which is
    // 00:59:59.5 on the first day of 1970 in Prague. The fraction must be counted up from the
    // second below; cutting toward zero would give a negative one.
    auto before_epoch = platform::to_local_time(-0.5);
    ASSERT_TRUE(before_epoch);
    EXPECT_EQ(
        std::vector<int>({before_epoch->year, before_epoch->hour, before_epoch->second, before_epoch->microsecond}),
        std::vector<int>({1970, 0, 59, 500000}));
    EXPECT_FALSE(platform::to_local_time(NAN));
    // This many seconds fits no 64-bit time value, so the conversion has to report failure by an
    // empty optional.
    EXPECT_FALSE(platform::to_local_time(1e300));
}

TEST_F(MetadataFilters, DateBoundsAreInclusiveToTheMicrosecond) {
    SearchConfig config;
    config.date_enabled = true;
    config.date_from = LocalDateTime{2024, 3, 10, 0, 0, 0, 0};
    // The upper bound is the very start of the minute 23:59, not its end, which is why 23:59:30 is
    // outside.
    config.date_to = LocalDateTime{2024, 3, 10, 23, 59, 0, 0};
    const double day_start = test::fixed_local_time(2024, 3, 10, 0, 0, 0);
    const double last_minute = test::fixed_local_time(2024, 3, 10, 23, 59, 0);
    struct Row {
        const char* name;
        double mtime;
        bool expected;
    };
    // Near 1.7e9 neighbouring doubles lie about 0.24 microseconds apart. Adding 0.4 microseconds
    // is therefore stored as roughly 0.48, which still rounds down to the bound and passes, while
    // a whole microsecond does not.
    const std::vector<Row> rows = {
        {"exactly at the lower bound", day_start, true},
        {"a microsecond before the lower bound", day_start - 0.000001, false},
        {"exactly at 23:59:00", last_minute, true},
        {"rounds down to 23:59:00.000000", last_minute + 0.0000004, true},
        {"one microsecond later", last_minute + 0.000001, false},
        {"23:59:30", last_minute + 30, false},
        {"the next day", last_minute + 3600, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(passes(config, FakeEntry(stat_with(r.mtime))), r.expected);
    }
    // An absent bound sets no limit; a moment that cannot be converted fails.
    config.date_from.reset();
    // With the lower bound gone, even the epoch itself passes, as it lies before date_to.
    EXPECT_TRUE(passes(config, FakeEntry(stat_with(0))));
    EXPECT_FALSE(passes(config, FakeEntry(stat_with(NAN))));
    config.date_to.reset();
    // No bound is left now, though the filter is still on, so a time more than eleven days past
    // the old upper bound passes.
    EXPECT_TRUE(passes(config, FakeEntry(stat_with(last_minute + 1e6))));
}

TEST_F(MetadataFilters, SizeComparedExactlyWithARealBound) {
    struct Row {
        const char* name;
        const char* op;
        double bound;
        std::uint64_t size;
        bool expected;
    };
    // 2^53, above which doubles no longer hold every whole number. The size 2^53 + 1 turned into a
    // double would become 2^53, so ">" would fail and "=" would succeed, the reverse of what the
    // rows expect.
    const double two53 = 9007199254740992.0;
    // 1.1 * 1024 is about 1126.4, between two whole sizes: "=" can match neither 1126 nor 1127,
    // "<" takes the first and ">" the second. The bound must not be rounded to whole bytes before
    // comparing.
    const std::vector<Row> rows = {
        {"= 1.5 KB, exact", "=", 1.5 * 1024, 1536, true},
        {"= 1.5 KB, one more", "=", 1.5 * 1024, 1537, false},
        {"= 1.1 KB matches no whole size (below)", "=", 1.1 * 1024, 1126, false},
        {"= 1.1 KB matches no whole size (above)", "=", 1.1 * 1024, 1127, false},
        {"> 1.1 KB", ">", 1.1 * 1024, 1127, true},
        {"< 1.1 KB", "<", 1.1 * 1024, 1126, true},
        {"< 1 KB, 1023 bytes", "<", 1024, 1023, true},
        {"< 1 KB, 1024 bytes", "<", 1024, 1024, false},
        {"> 0 B drops empty files", ">", 0, 0, false},
        {"> 0 B keeps one byte", ">", 0, 1, true},
        {"above 2^53 a double would round the size", ">", two53, 9007199254740993ull, true},
        {"above 2^53, equal", "=", two53, 9007199254740993ull, false},
        {"unknown operator sets no condition", ">=", 100, 1, true},
        {"a bound that is not a number passes nothing", ">", NAN, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SearchConfig config;
        config.size_enabled = true;
        config.size_operator = r.op;
        config.size_bytes = r.bound;
        // The time 0 plays no part, because the date filter is off.
        EXPECT_EQ(passes(config, FakeEntry(stat_with(0, r.size))), r.expected);
    }
}

TEST_F(MetadataFilters, AttributeBits) {
    struct Row {
        const char* name;
        std::uint32_t word;
        // The attributes the filter requires, while `word` is what the entry has. Every ticked one
        // must be set; an unticked one says nothing, so a hidden file passes when only read-only
        // is asked for.
        bool ro, h, s, a;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"read-only and hidden, read-only required", kAttrReadOnly | kAttrHidden, true, false, false, false, true},
        {"read-only and hidden, read-only and system required", kAttrReadOnly | kAttrHidden, true, false, true, false,
         false},
        {"archive required and set", kAttrArchive, false, false, false, true, true},
        {"other bits are not looked at", 0xFFFFFFFFu & ~kAttrArchive, false, false, false, true, false},
        {"nothing ticked passes", 0, false, false, false, false, true},
        {"attribute word 0 fails any requirement", 0, false, true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SearchConfig config;
        config.attr_enabled = true;
        config.attr_ro = r.ro;
        config.attr_h = r.h;
        config.attr_s = r.s;
        config.attr_a = r.a;
        EXPECT_EQ(passes(config, FakeEntry(stat_with(0, 1, r.word))), r.expected);
    }
    // Archive members carry the attribute word 0.
    SearchConfig config;
    config.attr_enabled = true;
    config.attr_a = true;
    EXPECT_FALSE(
        passes(config, VirtualEntry("pack.tar", TarMemberInfo{"a.txt", 0, 1, 0, TarMemberInfo::Kind::Data, ""})));
}

TEST_F(MetadataFilters, MetadataIsReadOnceAndOnlyWhenNeeded) {
    SearchConfig none;
    FakeEntry vanished(std::nullopt);
    EXPECT_TRUE(passes(none, vanished));
    // With every filter off, the entry passes without its metadata being touched, so even a
    // vanished file gets through.
    EXPECT_EQ(vanished.reads, 0);

    SearchConfig all;
    // The date filter has no bounds and no attribute is ticked, so only the size sets a condition
    // here. All three still have to look at metadata.
    all.date_enabled = all.size_enabled = all.attr_enabled = true;
    all.size_operator = ">";
    FakeEntry ok(stat_with(1e9, 5, kAttrArchive));
    EXPECT_TRUE(passes(all, ok));
    // One read serves all three filters; separate reads would show up as a higher count.
    EXPECT_EQ(ok.reads, 1);
    // A filter switched on without conditions still needs readable metadata.
    SearchConfig date_only;
    date_only.date_enabled = true;
    EXPECT_FALSE(passes(date_only, vanished));
    SearchConfig attr_only;
    attr_only.attr_enabled = true;
    EXPECT_TRUE(passes(attr_only, FakeEntry(stat_with(0))));
    // The same config passed an entry with attribute word 0 just above, so it is the missing
    // metadata that fails this one.
    EXPECT_FALSE(passes(attr_only, vanished));
}

TEST_F(MetadataFilters, HiddenFileTest) {
    test::TempTree tree({{".secret", "x"}, {"plain.txt", "x"}});
    EXPECT_TRUE(MetadataFilter::is_hidden(SimpleEntry(tree.path(".secret"), ".secret")));
    EXPECT_FALSE(MetadataFilter::is_hidden(SimpleEntry(tree.path("plain.txt"), "plain.txt")));
    // This file was never created. A leading dot in the name is not enough; a file that is not
    // there does not count as hidden.
    EXPECT_FALSE(MetadataFilter::is_hidden(SimpleEntry(tree.path(".gone"), ".gone")));
}

// An entry with a modification, creation and access time of its own; a missing one is not kept.
class TimedEntry final : public Entry {
public:
    TimedEntry(double mtime, std::optional<double> created, std::optional<double> accessed)
        : st_{10, mtime, 0}, created_(created), accessed_(accessed) {}
    const std::string& name() const override { return name_; }
    std::optional<EntryStat> stat() const override { return st_; }
    // Only creation and access time can be empty; any other kind falls through to the modification
    // time in the stat record. time_not_kept() is left to the base class, under which an empty
    // creation time here counts as one not kept.
    std::optional<double> time(FileTimeKind kind) const override {
        if (kind == FileTimeKind::kCreated) return created_;
        if (kind == FileTimeKind::kAccessed) return accessed_;
        return st_.st_mtime;
    }

private:
    std::string name_ = "f.txt";
    EntryStat st_;
    std::optional<double> created_, accessed_;
};

TEST_F(MetadataFilters, WithinTheLastSpanTestsTheChosenTime) {
    const double now = test::fixed_local_time(2024, 7, 1, 12, 0, 0);
    const double hour = 3600;
    // Modified 30 minutes ago, created 3 hours ago, accessed 2 days ago.
    const TimedEntry entry(now - hour / 2, now - 3 * hour, now - 48 * hour);
    // Differs from `entry` in having no creation time and in being accessed right now, so the
    // access rows separate the two as well.
    const TimedEntry no_birth_time(now - hour / 2, std::nullopt, now);
    struct Case {
        const char* label;
        FileTimeKind kind;
        std::optional<double> within;
        // Switches on the date range, which is independent of `within`; a row with neither leaves
        // the time unused.
        bool date_range;  // 2024-07-01 only
        bool expected, expected_no_birth_time;
    };
    // The span includes its bound: created exactly 3 hours ago passes a span of 3 hours, and
    // modified 30 minutes ago fails one of 29. In the date range, creation at 09:00 today passes,
    // while an access 48 hours back falls on an earlier day. A missing time fails as soon as a
    // filter asks for it.
    const Case cases[] = {
        {"modified, 1 h", FileTimeKind::kModified, hour, false, true, true},
        {"modified, 29 min", FileTimeKind::kModified, 29 * 60.0, false, false, false},
        {"created, 1 h", FileTimeKind::kCreated, hour, false, false, false},
        {"created, 3 h (the bound itself)", FileTimeKind::kCreated, 3 * hour, false, true, false},
        {"accessed, 1 d", FileTimeKind::kAccessed, 24 * hour, false, false, true},
        {"accessed, 2 d", FileTimeKind::kAccessed, 48 * hour, false, true, true},
        {"accessed, date range of today", FileTimeKind::kAccessed, std::nullopt, true, false, true},
        {"created, date range of today", FileTimeKind::kCreated, std::nullopt, true, true, false},
        {"no filter on: no time is needed", FileTimeKind::kCreated, std::nullopt, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchConfig config;
        // Chooses the one time that both the span and the date range are tested against.
        config.date_time = c.kind;
        config.within_seconds = c.within;
        if (c.date_range) {
            config.date_enabled = true;
            config.date_from = LocalDateTime{2024, 7, 1, 0, 0, 0, 0};
            config.date_to = LocalDateTime{2024, 7, 1, 23, 59, 0, 0};
        }
        MetadataFilter filter(config);
        // Sets the moment the span is counted back from. It comes before passes(), and using the
        // fixed `now` keeps the result independent of the machine's clock.
        filter.start(now);
        EXPECT_EQ(filter.passes(entry), c.expected);
        EXPECT_EQ(filter.passes(no_birth_time), c.expected_no_birth_time);
    }
}

// An entry whose creation time its store keeps but which cannot be read now (the file went).
class UnreadableTimeEntry final : public Entry {
public:
    const std::string& name() const override { return name_; }
    std::optional<EntryStat> stat() const override { return EntryStat{10, 0, 0}; }
    std::optional<double> time(FileTimeKind) const override { return std::nullopt; }
    // Together with the empty time() this means "kept, but not readable now", which must fail the
    // filter without being told as a time not kept.
    bool time_not_kept(FileTimeKind) const override { return false; }

private:
    std::string name_ = "gone.txt";
};

// A date filter on a time the store does not keep fails every such entry: that is told once,
// with the first entry, and only for a time that is not kept (not one that cannot be read).
TEST_F(MetadataFilters, TimeNotKeptIsToldOnce) {
    const double now = test::fixed_local_time(2024, 7, 1, 12, 0, 0);
    const TimedEntry born(now - 60, now - 60, now - 60);
    const TimedEntry unborn(now - 60, std::nullopt, now - 60);
    const UnreadableTimeEntry unreadable;
    struct Case {
        const char* label;
        FileTimeKind kind;
        // Points to the three entries above. Their order matters, since the first one without a
        // kept time is the one told.
        std::vector<const Entry*> entries;
        std::vector<std::string> told;
    };
    // In the first row the unreadable entry comes before the first `unborn` and must not use up
    // the single message. The other two `unborn` entries add nothing, so one "f.txt" remains; a
    // report for the unreadable entry would show as "gone.txt".
    const Case cases[] = {
        {"creation time not kept", FileTimeKind::kCreated, {&born, &unreadable, &unborn, &unborn, &unborn}, {"f.txt"}},
        {"creation time that cannot be read", FileTimeKind::kCreated, {&unreadable, &born, &unreadable}, {}},
        {"modification time: always kept", FileTimeKind::kModified, {&born, &unborn}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchConfig config;
        config.date_time = c.kind;
        config.within_seconds = 3600;
        // Each row has its own filter, so no row depends on what an earlier filter has already
        // told.
        MetadataFilter filter(config);
        filter.start(now);
        std::vector<std::string> told;
        // Registered before the first passes(), otherwise the one message could be missed. `told`
        // is captured by reference and has to outlive the calls below.
        filter.on_time_not_kept([&told](const Entry& e) { told.push_back(e.name()); });
        // The verdicts are dropped on purpose: only the messages are compared here.
        for (const Entry* e : c.entries) (void)filter.passes(*e);
        EXPECT_EQ(told, c.told);
    }
}

// Through a run: the warning is one log line, whatever the number of files without the time.
// Archive members never have a creation time; files on disk have one where the file system
// keeps it (many Linux ones do not).
TEST(MetadataFilterRun, MissingCreationTimesAreToldOnceInTheLog) {
    test::ZipMember one, two;
    one.name = "in1.txt";
    two.name = "in2.txt";
    one.data = two.data = "needle";
    test::TempTree tree{
        {{"a.txt", "needle"}, {"b.txt", "needle"}, {"sub/c.txt", "needle"}, {"pack.zip", test::make_zip({one, two})}}};
    // Asks the file system under the temporary tree, since the expected count for files on disk
    // depends on it: no warning where creation times are kept, one where they are not.
    const bool disk_keeps = !platform::time_not_kept(tree.path("a.txt"), platform::FileTime::kCreated);
    struct Row {
        const char* name;
        FileTimeKind kind;
        bool archives;
        std::vector<std::string> keywords;
        std::size_t warnings;
    };
    // In the archive rows the files on disk may lack the time too, yet members and files together
    // still give a single warning.
    const Row rows[] = {
        {"archive members, by name", FileTimeKind::kCreated, true, {}, 1},
        {"archive members, by content", FileTimeKind::kCreated, true, {"needle"}, 1},
        {"files on disk, by name", FileTimeKind::kCreated, false, {}, disk_keeps ? 0u : 1u},
        {"files on disk, by content", FileTimeKind::kCreated, false, {"needle"}, disk_keeps ? 0u : 1u},
        {"modification time", FileTimeKind::kModified, true, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SearchConfig cfg;
        cfg.search_path = tree.root();
        cfg.date_time = row.kind;
        // One day. The span has to be set, because without a date condition the chosen time would
        // not be needed.
        cfg.within_seconds = 86400;
        cfg.search_archives = row.archives;
        cfg.content_keywords = row.keywords;
        const test::RunOutcome r = test::run_engine(cfg);
        std::vector<std::string> warnings;
        // Keeps the time warnings only, so other log lines do not affect the count.
        for (const std::string& line : r.log)
            if (line.starts_with("Warn Time: ")) warnings.push_back(line);
        ASSERT_EQ(warnings.size(), row.warnings);
        if (!warnings.empty()) {
            EXPECT_TRUE(warnings[0].starts_with("Warn Time: no creation time is kept for files such as "))
                << warnings[0];
        }
    }
}

// The creation and access times come from the file system: a file made now with an old
// modification time and an old access time.
TEST_F(MetadataFilters, FileTimesOfARealFile) {
    test::TempTree tree{{{"old.txt", "x"}}};
    const std::string path = tree.path("old.txt");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09, access and modification
    // The comparisons below rest on these times being set, so the test stops if the call fails.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const SimpleEntry entry(path, "old.txt");
    // A whole number of seconds of this size is exact in a double, so plain equality is enough.
    EXPECT_EQ(entry.time(FileTimeKind::kModified), 1000000000.0);
    EXPECT_EQ(entry.time(FileTimeKind::kAccessed), 1000000000.0);
    const auto created = entry.time(FileTimeKind::kCreated);
    // GTEST_SKIP leaves the test at once, so it stands after the checks that hold on every file
    // system.
    if (!created) GTEST_SKIP() << "this file system keeps no creation time";
    EXPECT_GT(*created, 1600000000.0);  // made by this test, long after 2001
}

}  // namespace
}  // namespace qm
