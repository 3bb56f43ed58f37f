// tar through libarchive: any bytes are listed and every member read without a crash or a hang.
#include "engine/archive/tar_reader.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = qm::archive::TarReader::open(qm::fuzz::input_file(data, size));
    if (!reader) return 0;
    qm::TarMemberInfo info;
    bool is_dir = false;
    for (int i = 0; i < 10000 && reader->next(info, is_dir); ++i)
        if (!is_dir) qm::fuzz::drain(reader->data(), 64ll << 20);
    return 0;
}
