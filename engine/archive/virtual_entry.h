// An archive member seen as an entry: fixed name and metadata, attribute word always 0.
#pragma once

#include "engine/entry.h"

namespace qm {

class VirtualEntry final : public Entry {
public:
    VirtualEntry(std::string archive_path, std::string member_path, EntryStat st)
        : archive_path_(std::move(archive_path)), member_path_(std::move(member_path)), stat_(st) {}
    const std::string& archive_path() const { return archive_path_; }
    const std::string& member_path() const { return member_path_; }
    const std::string& name() const override { return member_path_; }
    std::optional<EntryStat> stat() const override { return stat_; }

private:
    std::string archive_path_;
    std::string member_path_;
    EntryStat stat_;
};

}  // namespace qm
