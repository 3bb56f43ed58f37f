// TarReader: tar archives through libarchive, with only the tar formats enabled; gzip, bzip2,
// xz and Zstandard are recognised by content and decoded under the archive limits (TarInput).
// Reads headers one after another; the data of the current member is a ByteStream until the
// next header is read. Owned by one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/archive/archive_limits.h"
#include "engine/archive/tar_input.h"
#include "engine/archive/virtual_entry.h"
#include "engine/byte_stream.h"
#include "platform/regular_file.h"

struct archive;

namespace qm::archive {

class TarReader {
public:
    // Opens the file as tar and reads its first header; nullptr when it is not a tar archive or
    // a cap refuses it (then `refusal`, when given, says why). Reading fails once `stop` is set.
    static std::unique_ptr<TarReader> open(const std::string& path, const ArchiveLimits& limits = {},
                                           const StopFlag* stop = nullptr, std::string* refusal = nullptr);
    ~TarReader();
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    // The next header (the first one on the first call). False at the end and at damage.
    bool next(TarMemberInfo& info, bool& is_dir);
    // Moves to the header with this index; false when the archive ends or fails before it.
    bool seek_to(std::uint64_t index, TarMemberInfo& info);
    // The current member's data; reads fail after the next header has been read.
    ByteStream& data() { return data_; }
    // Why reading ended at a cap of the limits; empty when it did not.
    const std::string& refusal() const { return input_.refusal(); }

    // How many archives open() has opened in this process: lets tests bound the passes a scan
    // makes over one archive.
    static std::uint64_t opens();

private:
    class Data final : public ByteStream {
    public:
        explicit Data(TarReader& r) : r_(r) {}
        long long read(char* buf, std::size_t n) override;

    private:
        TarReader& r_;
    };

    TarReader(platform::InputFile file, const ArchiveLimits& limits, const StopFlag* stop);
    bool read_header(TarMemberInfo& info, bool& is_dir);

    platform::InputFile file_;
    TarInput input_;
    struct ::archive* a_ = nullptr;
    Data data_{*this};
    std::uint64_t next_index_ = 0;
    bool first_pending_ = false;
    TarMemberInfo first_;
    bool first_is_dir_ = false;
    char block_[65536];
};

}  // namespace qm::archive
