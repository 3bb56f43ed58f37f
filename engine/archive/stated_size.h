// What a compressed file's own format states of the size of the data it holds, read by
// position without decoding: the xz index (exact), the Zstandard frame headers (exact, when
// every frame gives its size) and the gzip trailer (a hint: it holds the size of its last stream
// only, modulo 4 GiB). Pure functions over the bytes; nullopt where the format states none or
// what it states cannot be true.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/archive/tar_input.h"

namespace qm::archive {

std::optional<std::uint64_t> xz_stated_size(PositionedBytes& bytes);
std::optional<std::uint64_t> zstd_stated_size(PositionedBytes& bytes);
std::optional<std::uint64_t> gzip_stated_size(PositionedBytes& bytes);

}  // namespace qm::archive
