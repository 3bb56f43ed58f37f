// The run's full-size window buffers: never more pairs than the limit, each reused once given
// back, and the content answers unchanged when many workers share them at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/content_matcher.h"
#include "engine/content/window_pool.h"

namespace qm {
namespace {

TEST(WindowPool, MakesNoMorePairsThanItsLimitAndReusesThem) {
    WindowPool pool(4096, 2);
    WindowPool::Lease a = pool.take();
    WindowPool::Lease b = pool.take();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.read(), b.read());
    EXPECT_NE(a.read(), a.decoded());
    const char* a_read = a.read();
    const char* a_decoded = a.decoded();
    // Both pairs are lent: a third taker must wait for one of them, not get a pair of its own.
    char* waited = nullptr;
    std::thread taker([&] { waited = pool.take().read(); });
    a = WindowPool::Lease();
    taker.join();
    EXPECT_EQ(waited, a_read);
    WindowPool::Lease again = pool.take();
    EXPECT_EQ(again.read(), a_read);
    EXPECT_EQ(again.decoded(), a_decoded);
}

class ChunkStream final : public ByteStream {
public:
    ChunkStream(const std::string& data, std::size_t chunk) : data_(data), chunk_(chunk) {}
    long long read(char* buf, std::size_t n) override {
        const std::size_t k = std::min({n, chunk_, data_.size() - pos_});
        data_.copy(buf, k, pos_);
        pos_ += k;
        return static_cast<long long>(k);
    }

private:
    const std::string& data_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

// Streams that fit a worker's own buffer, that fill it by a byte, and that run past one read,
// tested by more threads than there are pairs: every answer as when tested alone.
TEST(WindowPool, SharedByManyWorkersTheAnswersStay) {
    constexpr std::size_t kOwn = ContentMatcher::kOwnRead;
    constexpr std::size_t kRead = ContentMatcher::kReadSize;
    struct Case {
        std::string data;
        bool expected;
    };
    auto planted = [](std::size_t size, std::size_t at, std::string_view what) {
        std::string s(size, '.');
        s.replace(at, what.size(), what);
        return s;
    };
    const std::vector<Case> cases = {
        {planted(kOwn / 2, 100, "Quillfeather"), true},
        {planted(kOwn + 1, kOwn - 5, "Quillfeather"), true},  // across the own buffer's end
        {planted(kOwn + 1, 0, "Quillfeathe"), false},
        {planted(kRead + kOwn, kRead - 4, "Quillfeather"), true},  // across the first read's end
        {planted(3 * kRead, 3 * kRead - 12, "QUILLFEATHER"), true},
        {planted(3 * kRead, 0, "Quill feather"), false},
        // Not valid UTF-8, so the window is decoded into the lent pair's decoded buffer.
        {planted(2 * kRead, kRead + 10,
                 "Quill\xFF"
                 "feather\xC3"),
         true},
        {planted(2 * kRead, kRead + 10,
                 "Quill\xFF"
                 "fether\xC3"),
         false},
    };
    ContentMatcher matcher({"Quillfeather"}, ContentOptions{});
    StopFlag stop;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const Case& c = cases[(i + static_cast<std::size_t>(w)) % cases.size()];
                    ChunkStream stream(c.data, w % 2 == 0 ? 4096 : 3 * kRead);
                    if (matcher.test_stream(stream, stop) != c.expected) wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qm
