// The date, size and attribute filters of one run and the hidden-file test, built once from the
// request and then only read: any number of threads may test entries at once. An entry's
// metadata is read at most once per test, and not at all when no filter is on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/entry.h"
#include "engine/search_config.h"

namespace qm {

class MetadataFilter {
public:
    explicit MetadataFilter(const SearchConfig& config);

    // True when every filter that is on passes; false when one is on and the metadata cannot be
    // read.
    bool passes(const Entry& entry) const;
    // True when the entry's attribute word has the hidden bit; false when it cannot be read.
    static bool is_hidden(const Entry& entry);

private:
    bool date_passes(double mtime) const;
    bool attributes_pass(std::uint32_t word) const;

    bool date_enabled_;
    std::optional<LocalDateTime> date_from_;
    std::optional<LocalDateTime> date_to_;
    bool size_enabled_;
    std::string size_operator_;
    double size_bytes_;
    bool attr_enabled_;
    std::uint32_t required_attributes_ = 0;
};

}  // namespace qm
