// TarReader: tar archives, and the other formats libarchive reads, through libarchive. The
// formats enabled follow the kind of archive the name says (a tar name: only tar), and the
// content confirms it. gzip, bzip2, xz and Zstandard are recognised by content and decoded under
// the archive limits (TarInput); LZ4, and the compression inside 7z, RAR and the like, are
// libarchive's own. Where libarchive would make a decoder with the memory an archive declares
// (a 7z folder's dictionary, a ZIP member's read as a stream), the declaration is read here
// first and a member past the cap gets a refusal instead of its data. Reads headers one after
// another; the data of the current member is a ByteStream until the next header is read. A
// reader takes its bytes from a file, or from a member of another archive as a stream. Owned by
// one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/archive_limits.h"
#include "engine/archive/sevenzip_index.h"
#include "engine/archive/tar_input.h"
#include "engine/archive/virtual_entry.h"
#include "engine/byte_stream.h"
#include "platform/regular_file.h"

struct archive;

namespace qm::archive {

// What a reader accepts: only tar; every archive format (ZIP too, read as a stream); or a tar
// or one compressed file, whose data is then the one member.
enum class Formats { Tar, Any, Compressed };

class TarReader {
public:
    // Opens the file as tar and reads its first header; nullptr when it is not a tar archive or
    // a cap refuses it (then `refusal`, when given, says why). Reading fails once `stop` is set.
    // The formats follow the file name (archive_kind).
    static std::unique_ptr<TarReader> open(const std::string& path, const ArchiveLimits& limits = {},
                                           const StopFlag* stop = nullptr, std::string* refusal = nullptr);
    // The same over the stream of an archive's member, which must outlive the reader. Only the
    // formats that read front to back are open to it. Decompressed bytes are charged to
    // `budget`, which may be null.
    static std::unique_ptr<TarReader> open_stream(ByteStream& stream, Formats formats, const ArchiveLimits& limits,
                                                  const StopFlag* stop, DecompressionBudget* budget,
                                                  std::string* refusal = nullptr);
    // The same over bytes that can be read at any position (a member archive held aside), which
    // must outlive the reader; every format of `formats` is open to it.
    static std::unique_ptr<TarReader> open_positioned(PositionedBytes& bytes, Formats formats,
                                                      const ArchiveLimits& limits, const StopFlag* stop,
                                                      DecompressionBudget* budget, std::string* refusal = nullptr);
    // Charges the decompressed bytes from here on to `budget` (null: none).
    void set_budget(DecompressionBudget* budget);
    // True when the archive is one compressed file, read as the one member it holds.
    bool is_single_file() const { return single_file_; }
    // The time of the archive itself, which a compressed file whose format keeps none takes as
    // its member's; an archive opened from a path has its file's time already.
    void set_own_time(double t) { own_time_ = t; }
    // True when a header could not be read because the archive's list of members is encrypted.
    bool encrypted_listing() const { return encrypted_listing_; }
    ~TarReader();
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    // The next header (the first one on the first call). False at the end and at damage.
    bool next(TarMemberInfo& info, bool& is_dir);
    // Moves to the header with this index; false when the archive ends or fails before it.
    bool seek_to(std::uint64_t index, TarMemberInfo& info);
    // The current member's data; reads fail after the next header has been read. A member with a
    // refusal gives none.
    ByteStream& data() { return data_; }
    // Why the current member's data failed, when a reason is known; empty for damage and when
    // it did not fail.
    std::optional<SkipReason> data_failure() const { return data_failure_; }
    // True when the listing ended at damage (a header or, in a 7z, data that cannot be decoded)
    // rather than at the archive's end, the stop flag, the budget or a cap.
    bool damaged() const { return damaged_; }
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
    TarReader(ByteStream& stream, const ArchiveLimits& limits, const StopFlag* stop);
    TarReader(PositionedBytes& bytes, const ArchiveLimits& limits, const StopFlag* stop);
    static std::unique_ptr<TarReader> start(std::unique_ptr<TarReader> r, Formats formats, bool seekable,
                                            std::string* refusal);
    bool open_archive(bool with_tar);
    bool read_header(TarMemberInfo& info, bool& is_dir);
    void apply_index(TarMemberInfo& info);
    void check_zip_member(TarMemberInfo& info);
    void data_failed();
    bool reopen();

    std::optional<platform::InputFile> file_;
    TarInput input_;
    ArchiveLimits limits_;
    Formats formats_ = Formats::Tar;
    bool seekable_ = false;
    DecompressionBudget* budget_ = nullptr;
    bool charge_data_ = false;  // libarchive itself decompresses the members' data
    bool single_file_ = false;
    bool encrypted_listing_ = false;
    bool damaged_ = false;
    std::optional<SkipReason> data_failure_;
    double own_time_ = 0;
    std::optional<double> stored_time_;
    std::optional<std::uint64_t> stated_size_;
    struct ::archive* a_ = nullptr;
    Data data_{*this};
    std::uint64_t next_index_ = 0;
    bool first_pending_ = false;
    TarMemberInfo first_;
    bool first_is_dir_ = false;
    // A 7z: its folders as its header declares them. libarchive decodes the folders of the
    // members it passes once it has decoded any data, so before it passes a member whose folder
    // must not be decoded, the archive is opened afresh at that member.
    std::optional<SevenZipIndex> seven_;
    std::vector<std::optional<SkipReason>> folder_failure_;  // per folder: why its data failed, once it has
    std::int64_t folder_ = -1;                               // the current member's
    bool decoded_ = false;                                   // data has been read since the archive was opened
    bool unsafe_to_pass_ = false;                            // the current member's folder must not be decoded
    bool encrypted_ = false;                                 // the current member's data
    int reopens_ = 0;
    // A ZIP read as a stream: the current member's method, from its local header (-1: unknown).
    int zip_method_ = -1;
    char block_[65536];
};

}  // namespace qm::archive
