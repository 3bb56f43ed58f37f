#include "engine/entry.h"
#include "platform/file_info.h"

namespace qm {

std::optional<EntryStat> SimpleEntry::stat() const {
    auto info = platform::file_info(path_);
    if (!info) return std::nullopt;
    return EntryStat{info->size, info->mtime, info->attributes};
}

}  // namespace qm
