/*
 * Turns a listed archive member into an entry by working out its name, display path and stat data
 * once, in the constructor, so the accessors only hand back stored values.
 */
#include "engine/archive/virtual_entry.h"

#include "engine/archive/member_names.h"

namespace qm {

VirtualEntry::VirtualEntry(std::string archive_path, MemberInfo member_info)
    : archive_path_(std::move(archive_path)), member_info_(std::move(member_info)) {
    // member_info_ is already initialised here, so the path can be read from it. For "docs/a.txt"
    // in "x.zip" the display path becomes "x.zip > docs/a.txt".
    const std::string& path = member_path();
    name_ = archive::base_name(path);
    full_path_ = archive_path_ + " > " + path;
    std::visit(
        [this](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ZipMemberInfo>) stat_.st_size = m.file_size;
        else stat_.st_size = m.size;
        stat_.st_mtime = m.mtime;
        },
        member_info_);
    stat_.st_file_attributes = 0;
}

// The lambda spells out its reference return type because a deduced one would copy the string and
// leave the caller with a dangling reference.
const std::string& VirtualEntry::member_path() const {
    return std::visit([](const auto& m) -> const std::string& { return m.path; }, member_info_);
}

}  // namespace qm
