// SevenZipIndex: what a 7z archive's header says of its folders (the units its data is
// compressed in), read before libarchive reads the archive. libarchive makes each decoder with
// the memory the header declares (an LZMA dictionary, a PPMd model), so the reader first learns
// here each folder's need and whether libarchive has all of its methods, and which folder holds
// each entry, in header order as libarchive lists them. A header that is itself compressed is
// decoded here too, with no more memory than its size needs. Plain value; read() may be called
// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive/archive_limits.h"
#include "engine/archive/tar_input.h"

namespace qm::archive {

struct SevenZipIndex {
    enum class Outcome {
        NotSevenZip,  // no 7z signature where libarchive would look for one
        Read,
        Encrypted,   // the header is encrypted: libarchive says so itself
        TooBig,      // a header past 64 MiB, or a folder past the cap in an archive that holds
                     // symbolic links
        Unreadable,  // damaged, or of a shape libarchive does not read either
    };
    struct Folder {
        std::uint64_t memory = 0;   // what its decoders declare they need
        bool known_methods = true;  // every coder one that libarchive decodes
    };
    struct Entry {
        std::string name;          // UTF-8
        std::int64_t folder = -1;  // -1: no data
    };
    std::vector<Folder> folders;
    std::vector<Entry> entries;

    // Reads the archive's header. A symbolic link's target is its data, which libarchive decodes
    // as it lists the entry: a folder past the cap beside such an entry makes the whole archive
    // TooBig.
    static Outcome read(PositionedBytes& bytes, const ArchiveLimits& limits, SevenZipIndex& out);
};

}  // namespace qm::archive
