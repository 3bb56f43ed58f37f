// What changed between two runs of a saved search: random trees are edited between runs in every
// way a file changes (added, removed, renamed, appended to, rewritten at the same size, touched,
// replaced by another file of the same size and time), and the new, changed and gone lists of the
// saved search's run must be exactly the difference of two plain runs, with the tree cache and
// without. Then the stored list's own faults: damage, a second run at once, the bound.
#include "engine/changes/saved_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <tuple>

#include "platform/file_stamp.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace qm {
namespace {

using changes::Change;
using changes::ChangeKind;
using changes::ChangeLists;
using changes::SavedRun;
using ::testing::HasSubstr;

constexpr double kRacy = 0.05;

SearchConfig config_for(const std::string& root, const test::WalkMode& mode, const std::string& cache_dir) {
    SearchConfig cfg;
    cfg.search_path = root;
    cfg.file_masks = {"*.txt"};
    cfg.content_keywords = mode.keywords;
    cfg.sound_enabled = false;
    cfg.use_cache = !cache_dir.empty();
    cfg.cache_dir = cache_dir;
    return cfg;
}

test::RunOutcome run(const SearchConfig& cfg, std::shared_ptr<SavedRun> saved = nullptr) {
    test::RunSetup setup;
    setup.before_run = [saved](SearchEngine& engine) {
        engine.cache_racy_seconds = kRacy;
        engine.cache_writeback_seconds = kRacy;
        engine.saved_run = saved;
    };
    return test::run_engine(cfg, setup);
}

// A plain run's matches as the test sees them: size, time and the file's identity, read at once.
using Seen = std::map<std::string, std::tuple<std::int64_t, double, std::uint64_t, std::uint64_t>>;
Seen seen(const test::RunOutcome& outcome) {
    Seen out;
    for (const ResultMessage& m : outcome.messages) {
        if (m.kind != ResultMessage::Kind::Found) continue;
        const auto stamp = platform::file_stamp(m.text);
        out[m.text] = {m.size, m.value, stamp ? stamp->device : 0, stamp ? stamp->node : 0};
    }
    return out;
}

std::vector<Change> set_difference(const Seen& before, const Seen& after) {
    std::vector<Change> out;
    for (const auto& [path, what] : before)
        if (!after.count(path)) out.push_back({ChangeKind::Gone, path});
    for (const auto& [path, what] : after) {
        const auto it = before.find(path);
        if (it == before.end()) out.push_back({ChangeKind::New, path});
        else if (it->second != what) out.push_back({ChangeKind::Changed, path});
    }
    std::sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.path < b.path; });
    return out;
}

std::string content(std::mt19937& rng) {
    static const char* pieces[] = {"needle ", "hay ", "straw\n", "x", "needles\n"};
    std::string out;
    for (int i = static_cast<int>(rng() % 5); i > 0; --i) out += pieces[rng() % 5];
    return out;
}

// Times well in the past, each edit one second later, so that a change always shows in the time
// unless the edit keeps it on purpose, and the cache trusts what it read.
struct Clock {
    fs::file_time_type next = fs::file_time_type::clock::now() - std::chrono::hours(1);
    void stamp(const std::string& path) {
        next += std::chrono::seconds(1);
        fs::last_write_time(path, next);
    }
};

void edit(std::mt19937& rng, const std::string& root, Clock& clock, int& serial) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (int n = 0; n < 4; ++n) {
        const std::string path = files.empty() ? std::string() : files[rng() % files.size()];
        switch (files.empty() ? 0 : rng() % 7) {
            case 0: {  // add
                const std::string added = root + "/d" + std::to_string(rng() % 2) + "/n" + std::to_string(serial++) +
                    (rng() % 3 ? ".txt" : ".log");
                test::TempTree::write_file(added, content(rng));
                clock.stamp(added);
                break;
            }
            case 1: fs::remove(path); break;
            case 2: {  // rename: the old name goes, the new one comes
                const std::string to = root + "/r" + std::to_string(serial++) + ".txt";
                fs::rename(path, to);
                break;
            }
            case 3:  // append
                test::TempTree::write_file(path, test::TempTree::read_file(path) + content(rng) + "needle");
                clock.stamp(path);
                break;
            case 4: {  // the same size, other bytes
                std::string text = test::TempTree::read_file(path);
                for (char& c : text) c = c == 'q' ? 'r' : 'q';
                test::TempTree::write_file(path, text);
                clock.stamp(path);
                break;
            }
            case 5: clock.stamp(path); break;  // touch
            case 6: {  // another file in its place, of the same size and time: only its identity differs
                const auto time = fs::last_write_time(path);
                const std::string temp = path + ".new";
                test::TempTree::write_file(temp, test::TempTree::read_file(path));
                fs::last_write_time(temp, time);
                fs::rename(temp, path);
                break;
            }
        }
        files.erase(std::remove_if(files.begin(), files.end(), [](const std::string& f) { return !fs::exists(f); }),
                    files.end());
    }
}

TEST(SavedRunDifferential, NewChangedAndGoneAreTheDifferenceOfTwoPlainRuns) {
    for (const test::WalkMode& mode : test::kWalkModes) {
        for (const bool cache : {false, true}) {
            for (unsigned seed = 1; seed <= 4; ++seed) {
                SCOPED_TRACE(std::string(mode.name) + (cache ? ", cache" : ", no cache") + ", seed " +
                             std::to_string(seed));
                std::mt19937 rng(seed);
                test::TempTree tree, state;
                Clock clock;
                int serial = 0;
                for (int f = 0; f < 12; ++f) {
                    const std::string path = tree.root() + "/d" + std::to_string(rng() % 2) + "/f" + std::to_string(f) +
                        (rng() % 4 ? ".txt" : ".log");
                    test::TempTree::write_file(path, content(rng));
                    clock.stamp(path);
                }
                const SearchConfig cfg = config_for(tree.root(), mode, cache ? state.path("cache") : "");
                const std::string saved_file = state.path("search.json");
                Seen last = seen(run(cfg));
                std::string why;
                run(cfg, SavedRun::begin(saved_file, why));
                for (int round = 0; round < 3; ++round) {
                    SCOPED_TRACE("round " + std::to_string(round));
                    edit(rng, tree.root(), clock, serial);
                    const Seen now = seen(run(cfg));
                    auto saved = SavedRun::begin(saved_file, why);
                    ASSERT_TRUE(saved) << why;
                    const test::RunOutcome outcome = run(cfg, saved);
                    EXPECT_EQ(seen(outcome), now);
                    EXPECT_EQ(saved->changes().items, set_difference(last, now));
                    EXPECT_TRUE(saved->notes().empty());
                    last = now;
                }
            }
        }
    }
}

// The stored list read back in any damaged form: the run says so and reports every match as new.
TEST(SavedRunList, ADamagedListIsSaidAndEveryMatchIsNew) {
    struct Case {
        const char* name;
        std::string (*damage)(std::string);
        const char* said;
    };
    const Case cases[] =
        {
            {"cut short", [](std::string t) { return t.substr(0, t.size() / 2); }, "damaged"},
            {"a size altered",
             [](std::string t) {
        const auto at = t.find(",2,");  // the size of "b.txt", "xy"
        return t.replace(at, 3, ",3,");
             },
             "checksum"},
            {"not JSON", [](std::string) { return std::string("\x01\x02 garbage"); }, "damaged"},
            {"a later format", [](std::string t) { return t.replace(t.find("\"format\":1"), 10, "\"format\":9"); },
             "format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree{{{"a.txt", "x"}, {"b.txt", "xy"}}}, state;
        const SearchConfig cfg = config_for(tree.root(), test::kWalkModes[0], "");
        const std::string saved_file = state.path("s.json");
        std::string why;
        run(cfg, SavedRun::begin(saved_file, why));
        const std::string list = changes::list_path_of(saved_file);
        test::TempTree::write_file(list, c.damage(test::TempTree::read_file(list)));

        auto saved = SavedRun::begin(saved_file, why);
        const test::RunOutcome outcome = run(cfg, saved);
        EXPECT_EQ(saved->changes().items,
                  (std::vector<Change>{{ChangeKind::New, tree.path("a.txt")}, {ChangeKind::New, tree.path("b.txt")}}));
        ASSERT_EQ(saved->notes().size(), 1u);
        EXPECT_THAT(saved->notes()[0], HasSubstr(list));
        EXPECT_THAT(saved->notes()[0], HasSubstr(c.said));
        const bool warned = std::any_of(outcome.log.begin(), outcome.log.end(), [](const std::string& line) {
            return line.starts_with("Warn Saved search: ") && line.find("reported as new") != std::string::npos;
        });
        EXPECT_TRUE(warned);
        // The run put a sound list in its place: the next run compares again.
        saved.reset();
        saved = SavedRun::begin(saved_file, why);
        run(cfg, saved);
        EXPECT_TRUE(saved->changes().items.empty());
        EXPECT_TRUE(saved->notes().empty());
        EXPECT_FALSE(fs::exists(list + ".tmp"));
    }
}

TEST(SavedRunList, TwoRunsAtOnceNeverShareTheList) {
    test::TempTree state;
    const std::string saved_file = state.path("s.json");
    std::string why;
    auto first = SavedRun::begin(saved_file, why);
    ASSERT_TRUE(first);
    EXPECT_FALSE(SavedRun::begin(saved_file, why));
    EXPECT_THAT(why, HasSubstr("another run of this saved search"));
    // Another search is not held up.
    EXPECT_TRUE(SavedRun::begin(state.path("other.json"), why));
    first.reset();
    EXPECT_TRUE(SavedRun::begin(saved_file, why));
}

TEST(SavedRunList, StoppedRunsKeepNothingAndLongListsAreCutWhereSaid) {
    test::TempTree tree{{{"a.txt", ""}, {"b.txt", ""}, {"c.txt", ""}, {"d.txt", ""}}}, state;
    const SearchConfig cfg = config_for(tree.root(), test::kWalkModes[0], "");
    const std::string saved_file = state.path("s.json");
    std::string why;
    auto saved = SavedRun::begin(saved_file, why, 2);
    run(cfg, saved);
    ASSERT_EQ(saved->notes().size(), 1u);
    EXPECT_THAT(saved->notes()[0], HasSubstr("files after " + tree.path("b.txt") + " are not compared"));
    saved.reset();
    // "a" goes, "c" (past the cut) changes: only what lies within the kept list is reported.
    fs::remove(tree.path("a.txt"));
    test::TempTree::write_file(tree.path("c.txt"), "longer");
    saved = SavedRun::begin(saved_file, why, 2);
    run(cfg, saved);
    EXPECT_EQ(saved->changes().items, (std::vector<Change>{{ChangeKind::Gone, tree.path("a.txt")}}));
    saved.reset();

    // A stopped run compares nothing and leaves the list as it was.
    const std::string before = test::TempTree::read_file(changes::list_path_of(saved_file));
    test::TempTree::write_file(tree.path("e.txt"), "");
    saved = SavedRun::begin(saved_file, why, 2);
    test::RunSetup setup;
    setup.before_run = [saved](SearchEngine& engine) {
        engine.saved_run = saved;
        engine.stop_event.set();
    };
    test::run_engine(cfg, setup);
    EXPECT_FALSE(saved->compared());
    EXPECT_EQ(test::TempTree::read_file(changes::list_path_of(saved_file)), before);
}

TEST(SavedRunList, AnUndeliveredDifferenceMergesWithTheNext) {
    using K = ChangeKind;
    struct Case {
        const char* name;
        std::vector<Change> earlier, later, merged;
    };
    const Case cases[] = {
        {"disjoint", {{K::New, "a"}}, {{K::Gone, "b"}}, {{K::New, "a"}, {K::Gone, "b"}}},
        {"new then gone is nothing", {{K::New, "a"}}, {{K::Gone, "a"}}, {}},
        {"new then changed stays new", {{K::New, "a"}}, {{K::Changed, "a"}}, {{K::New, "a"}}},
        {"gone then new is changed", {{K::Gone, "a"}}, {{K::New, "a"}}, {{K::Changed, "a"}}},
        {"changed then gone is gone", {{K::Changed, "a"}}, {{K::Gone, "a"}}, {{K::Gone, "a"}}},
        {"changed twice", {{K::Changed, "a"}}, {{K::Changed, "a"}}, {{K::Changed, "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChangeLists merged = changes::merge({c.earlier, true}, {c.later, false});
        EXPECT_EQ(merged.items, c.merged);
        EXPECT_TRUE(merged.carried);
    }
    EXPECT_FALSE(changes::merge({}, {{{K::New, "a"}}, false}).carried);
}

}  // namespace
}  // namespace qm
