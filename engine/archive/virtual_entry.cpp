/*
 * Builds an entry from a ZIP or tar member record, computing name, display path and stat once in
 * the constructor; entries for deeper members or replaced records are new values made through it.
 */
#include "engine/archive/virtual_entry.h"

#include "engine/archive/member_names.h"

namespace qm {

VirtualEntry::VirtualEntry(std::string archive_path, MemberInfo member_info, std::vector<std::string> chain)
    : archive_path_(std::move(archive_path)), chain_(std::move(chain)), member_info_(std::move(member_info)) {
    name_ = archive::base_name(member_path());
    full_path_ = display_path(place());
    std::visit(
        [this](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // A tar record with size_known false carries size 0, so stat reports 0 for it.
        if constexpr (std::is_same_v<T, ZipMemberInfo>) stat_.st_size = m.file_size;
        else stat_.st_size = m.size;
        stat_.st_mtime = m.mtime;
        },
        member_info_);
    stat_.st_file_attributes = 0;
}

VirtualEntry VirtualEntry::nested(MemberInfo member_info) const {
    // For member b.tar with chain {a.tar}, the new chain is {a.tar, b.tar}.
    std::vector<std::string> chain = chain_;
    chain.push_back(member_path());
    return VirtualEntry(archive_path_, std::move(member_info), std::move(chain));
}

VirtualEntry VirtualEntry::with_info(MemberInfo member_info) const {
    return VirtualEntry(archive_path_, std::move(member_info), chain_);
}

const std::string& VirtualEntry::member_path() const {
    // The reference points into member_info_, so it must not outlive this entry.
    return std::visit([](const auto& m) -> const std::string& { return m.path; }, member_info_);
}

}  // namespace qm
