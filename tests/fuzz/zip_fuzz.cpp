// ZIP reader: any bytes are listed and every member read without a crash, a hang or memory
// growing with what the archive declares; a member that reads to its end gives exactly its
// declared size (the CRC check has passed by then).
#include <cstdlib>
#include <vector>

#include "engine/archive/zip_reader.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = qm::platform::InputFile::open(qm::fuzz::input_file(data, size));
    if (!file) return 0;
    auto dir = qm::archive::ZipDirectory::locate(*file);
    if (!dir) return 0;
    std::vector<qm::ZipMemberInfo> members;
    dir->for_each(*file, [&](qm::ZipMemberInfo&& m) { members.push_back(std::move(m)); });
    for (const auto& m : members) {
        auto stream = qm::archive::open_zip_member(*file, m);
        if (!stream) continue;
        constexpr long long kBudget = 64ll << 20;
        long long n = qm::fuzz::drain(*stream, kBudget);
        if (n >= 0 && n < kBudget && static_cast<std::uint64_t>(n) != m.file_size) std::abort();
    }
    return 0;
}
