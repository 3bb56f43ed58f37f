// The end-of-run sound on POSIX: the first player found on PATH gets the file, the run never
// waits for it, and a disabled sound or a missing file starts nothing. Fake players on a
// private PATH record how they were called.
// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/report/notifications.h"
#include "platform/sound.h"
#include "tests/support/run_parts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "tests/support/temp_tree.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        ::setenv("PATH", (tree_.root() + "/bin").c_str(), 1);
        tree_.write("notify.wav", "RIFF....WAVE");
        tree_.write("other.wav", "RIFF....WAVE");
    }
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    // A fake player that appends "<name> <file>" to the log, after running `before`.
    void add_player(const std::string& name, const std::string& before = "") {
        tree_.write("bin/" + name, "#!/bin/sh\n" + before + "\necho \"" + name + " $1\" >> '" + log_path() + "'\n");
        ::chmod(tree_.path("bin/" + name).c_str(), 0755);
    }

    std::string log_path() const { return tree_.path("played.log"); }

    // The log once it holds `lines` lines, or whatever it holds after a bounded wait.
    std::string wait_for_log(std::size_t lines) const {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            std::ifstream in(log_path());
            std::stringstream ss;
            ss << in.rdbuf();
            text = ss.str();
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

    test::TempTree tree_{{{"bin/", ""}}};
    std::string saved_path_;
};

TEST_F(Sound, FirstPlayerOnPathGetsTheFile) {
    struct Row {
        const char* name;
        std::vector<std::string> players;
        std::string expected;
    } rows[] = {
        {"all three", {"aplay", "paplay", "pw-play"}, "pw-play"},
        {"no pw-play", {"aplay", "paplay"}, "paplay"},
        {"only aplay", {"aplay"}, "aplay"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* p : {"pw-play", "paplay", "aplay"}) ::unlink(tree_.path(std::string("bin/") + p).c_str());
        ::unlink(log_path().c_str());
        for (const auto& p : row.players) add_player(p);

        test::RunParts run;
        report::play_sound(run.context, tree_.path("notify.wav"));

        EXPECT_EQ(wait_for_log(1), row.expected + " " + tree_.path("notify.wav") + "\n");
    }
}

TEST_F(Sound, DisabledOrMissingSoundStartsNothing) {
    add_player("aplay");
    struct Row {
        const char* name;
        bool enabled;
        std::string file;
    } rows[] = {
        {"sound switched off", false, tree_.path("notify.wav")},
        {"no such file", true, tree_.path("missing.wav")},
        {"no notify.wav beside the executable", true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SearchConfig cfg;
        cfg.sound_enabled = row.enabled;
        test::RunParts run(cfg);
        report::play_sound(run.context, row.file);
    }
    // A sound that does play afterwards is the only one the player ever heard of.
    platform::play_sound_async(tree_.path("other.wav"));
    wait_for_log(1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(wait_for_log(1), "aplay " + tree_.path("other.wav") + "\n");
}

TEST_F(Sound, NeverWaitsForThePlayer) {
    const std::string fifo = tree_.path("hold");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The player cannot finish before the test writes to the fifo.
    add_player("pw-play", "PATH=/usr/bin:/bin timeout 20 cat '" + fifo + "' > /dev/null");

    test::RunParts run;
    auto call = std::async(std::launch::async, [&] { report::play_sound(run.context, tree_.path("notify.wav")); });
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(wait_for_log(0), "");  // still held

    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(25ms);
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(wait_for_log(1), "pw-play " + tree_.path("notify.wav") + "\n");
}

}  // namespace
}  // namespace qm
