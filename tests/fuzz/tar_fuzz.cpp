// Archives through libarchive, opened from a file as a scan opens one: the first byte picks the
// name the file gets, and so the formats tried (tar; 7z and the other formats, cpio among them;
// one compressed file). Any bytes are listed and every member read without a crash, a hang or
// memory past the caps.
#include "engine/archive/tar_reader.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {".tar", ".7z", ".gz", ".cpio"};
    auto reader = qm::archive::TarReader::open(qm::fuzz::input_file(data + 1, size - 1, kNames[data[0] % 4]));
    if (!reader) return 0;
    qm::TarMemberInfo info;
    bool is_dir = false;
    for (int i = 0; i < 10000 && reader->next(info, is_dir); ++i)
        if (!is_dir) qm::fuzz::drain(reader->data(), 64ll << 20);
    return 0;
}
