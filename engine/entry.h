// Entries: what the name, metadata and content filters test. A SimpleEntry is a file on disk
// whose metadata is read anew at every stat(); archive members are VirtualEntry (archive/).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/search_config.h"
#include "platform/file_info.h"

// The C library may define st_mtime as a macro for its own stat record; including its header
// here first and dropping the macro lets EntryStat keep the field's plain name in every file,
// whatever that file includes before or after.
#ifdef st_mtime
#undef st_mtime
#endif

namespace qm {

// Attribute bits as in the Windows attribute word.
inline constexpr std::uint32_t kAttrReadOnly = 1;
inline constexpr std::uint32_t kAttrHidden = 2;
inline constexpr std::uint32_t kAttrSystem = 4;
inline constexpr std::uint32_t kAttrArchive = 32;

struct EntryStat {
    std::uint64_t st_size = 0;
    double st_mtime = 0;  // seconds since the epoch, with fractions
    std::uint32_t st_file_attributes = 0;
};

class Entry {
public:
    virtual ~Entry() = default;
    virtual const std::string& name() const = 0;
    // The metadata, or nullopt when it cannot be read. Never throws.
    virtual std::optional<EntryStat> stat() const = 0;
    // The entry's modification, creation or access time, or nullopt when it cannot be read or
    // is not kept. Only the modification time is known unless an entry says otherwise.
    virtual std::optional<double> time(FileTimeKind kind) const {
        if (kind != FileTimeKind::kModified) return std::nullopt;
        const auto st = stat();
        return st ? std::optional<double>(st->st_mtime) : std::nullopt;
    }
    // True when time(kind) has no answer because the entry's store keeps no such time (a file
    // system without creation times; an archive member's creation or access time), rather than
    // because it could not be read. Asked only after time(kind) gave none.
    virtual bool time_not_kept(FileTimeKind kind) const { return kind != FileTimeKind::kModified; }
};

class SimpleEntry final : public Entry {
public:
    SimpleEntry(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}
    const std::string& path() const { return path_; }
    const std::string& name() const override { return name_; }
    std::optional<EntryStat> stat() const override { return stat(nullptr); }  // follows symbolic links
    // The same; `why`, when given, says why there is no answer.
    std::optional<EntryStat> stat(platform::ListFailure* why) const;
    std::optional<double> time(FileTimeKind kind) const override;
    bool time_not_kept(FileTimeKind kind) const override;

private:
    std::string path_;
    std::string name_;
};

}  // namespace qm
