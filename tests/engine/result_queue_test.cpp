// The sleeping consumer of the result queue: woken at once by a message other than a match and
// by a group of matches, not by every single match (a lone match waits for the timeout).
#include "engine/result_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono_literals;

ResultMessage found(int i) { return {ResultMessage::Kind::Found, "f" + std::to_string(i), 0, false, {}, -1}; }

TEST(ResultQueueWait, WakesForOtherMessagesAndGroupsOfMatches) {
    ResultQueue queue;
    // A lone match does not wake the consumer: the wait ends by its timeout, the match queued.
    queue.put(found(0));
    EXPECT_FALSE(queue.wait_for(1ms));
    EXPECT_EQ(queue.size(), 1u);

    // Producers on other threads while the consumer sleeps with a timeout far beyond the test's:
    // a wait that returns true was woken. The finish message wakes it though few matches came;
    // so do enough matches on their own.
    struct Case {
        const char* name;
        int matches;
        bool finish;
    };
    for (const Case& c : {Case{"finish after two matches", 2, true}, Case{"many matches", 5000, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<ResultMessage> drained;
        queue.pop_batch(drained, 100000);
        auto producer = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(5ms);  // lets the consumer fall asleep first, mostly
            for (int i = 0; i < c.matches; ++i) queue.put(found(i));
            if (c.finish) queue.put({ResultMessage::Kind::Finish, "done", 0, false, {}, -1});
        });
        EXPECT_TRUE(queue.wait_for(60s));
        producer.wait();
        drained.clear();
        queue.pop_batch(drained, 100000);
        EXPECT_EQ(drained.size(), static_cast<std::size_t>(c.matches + (c.finish ? 1 : 0)));
    }
}

}  // namespace
}  // namespace qm
