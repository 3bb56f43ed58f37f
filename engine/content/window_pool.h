// The buffers for full-size scan windows (the carry-over and one read of 1 MiB, and its decoded
// text), shared by the workers of one run. Most files fit in a worker's own small buffer; only a
// read that fills it takes a full-size pair from here, until that window is tested. The pool makes
// at most `limit` pairs and keeps them for the run, so the memory of a run stays at `limit` full
// windows however many workers it has, and a worker that meets a large file reuses pages already
// touched instead of faulting fresh ones in.
//
// Any thread may take and give back. take() blocks while every pair is lent out; a pair goes
// back when its Lease ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace qm {

class WindowPool {
public:
    struct Buffers {
        std::unique_ptr<char[]> read;     // carry-over + one read
        std::unique_ptr<char[]> decoded;  // the decoded text of a window, never longer than it
    };

    // A pair lent to one test; gives it back when destroyed.
    class Lease {
    public:
        Lease() = default;
        Lease(WindowPool* pool, std::unique_ptr<Buffers> buffers) : pool_(pool), buffers_(std::move(buffers)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        explicit operator bool() const { return buffers_ != nullptr; }
        char* read() const { return buffers_->read.get(); }
        char* decoded() const { return buffers_->decoded.get(); }

    private:
        WindowPool* pool_ = nullptr;
        std::unique_ptr<Buffers> buffers_;
    };

    // `bytes`: the size of each buffer; `limit`: how many pairs may exist at once (at least 1).
    WindowPool(std::size_t bytes, std::size_t limit);

    std::size_t bytes() const { return bytes_; }
    Lease take();

    // One pair per two processors, three at most: a large file keeps a processor busy on cached
    // data, and the files that fit a worker's own buffer keep the others busy meanwhile. Each
    // pair a run has used stays in its memory, about a megabyte, so more processors do not make
    // more of them: past three the peak would grow with the machine more than the run gains.
    static std::size_t limit_for(unsigned logical_processors);

private:
    void give_back(std::unique_ptr<Buffers> buffers);

    const std::size_t bytes_;
    const std::size_t limit_;
    std::mutex mu_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Buffers>> free_;
    std::size_t made_ = 0;
};

}  // namespace qm
