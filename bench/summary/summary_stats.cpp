// Measures content summaries on a tree: how fast they are built, how large they are, and how
// many files and bytes a repeat run would still have to read for a few keywords. Every "no" is
// checked against the content test on the same bytes before anything is printed.
//
//   summary_stats ROOT [--gram N] [--sample N] [--cap-bits-per-kib N] [--fill-percent N]
//                      [--min-log2 N] [--max-log2 N]
//
// The files are read into memory first, so the build speed is the builder's alone (one thread,
// the bytes fed in 1 MiB pieces as the content test reads them, CPU time: the machine is shared).
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/cache/content_summary.h"

namespace {

// A file's bytes, held for the whole program, and the summary built from them, which each build
// round overwrites.
struct File {
    std::string bytes;
    std::string summary;
};

// Reads the whole tree into memory, so the tree has to fit there. An error while listing folders
// is thrown and ends the program.
std::vector<File> read_tree(const std::string& root) {
    std::vector<File> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // is_regular_file follows links, so a link to a file needs the second test; without it the
        // target's bytes could be counted twice.
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // A file that cannot be opened yields no characters and is kept as an empty one.
        files.push_back({std::string(std::istreambuf_iterator<char>(in), {}), {}});
    }
    return files;
}

// Sets the two switches the cases differ in; the other options keep their defaults.
qm::ContentOptions options(bool case_sensitive, bool whole_words) {
    qm::ContentOptions o;
    o.case_sensitive = case_sensitive;
    o.whole_words = whole_words;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: summary_stats ROOT [--gram N] [--sample N] [--cap-bits-per-kib N] "
                     "[--fill-percent N] [--min-log2 N] [--max-log2 N]\n");
        return 2;
    }
    qm::cache::SummaryTuning tuning;
    // Flags come in pairs with their values from the third argument on. An unknown flag is skipped
    // together with its value, and a value that is no number reads as 0.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const auto value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (flag == "--gram") tuning.gram = value;
        else if (flag == "--sample") tuning.sample = value;
        else if (flag == "--cap-bits-per-kib") tuning.cap_bits_per_kib = value;
        else if (flag == "--fill-percent") tuning.fill_percent = value;
        else if (flag == "--min-log2") tuning.min_bits_log2 = value;
        else if (flag == "--max-log2") tuning.max_bits_log2 = value;
    }
    std::vector<File> files = read_tree(argv[1]);
    std::uint64_t total = 0;
    for (const File& f : files) total += f.bytes.size();

    // Larger than any real time, so the first round always replaces it.
    double best = 1e30;
    // The fastest of three rounds counts, as it is the one least disturbed by cold caches and
    // other work.
    for (int round = 0; round < 3; ++round) {
        const std::clock_t start = std::clock();
        for (File& f : files) {
            qm::cache::SummaryBuilder builder(f.bytes.size(), tuning);
            const std::string_view all(f.bytes);
            // substr cuts the last piece to what is left. An empty file gets no add() at all, only
            // finish().
            for (std::size_t at = 0; at < all.size(); at += qm::ContentMatcher::kReadSize)
                builder.add(all.substr(at, qm::ContentMatcher::kReadSize));
            // The queries further down use the summaries of the last round.
            f.summary = builder.finish();
        }
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    std::uint64_t summary_bytes = 0;
    for (const File& f : files) summary_bytes += f.summary.size();
    std::printf("tuning: gram %u, sample %u, at most %u bits/KiB, halved to %u%% full, sets 2^%u..2^%u bits\n",
                tuning.gram, tuning.sample, tuning.cap_bits_per_kib, tuning.fill_percent, tuning.min_bits_log2,
                tuning.max_bits_log2);
    // MB here means 1,000,000 bytes, while the cap in the tuning line is given per KiB.
    std::printf("files %zu, bytes %llu; build %.3f s CPU (best of 3) = %.0f MB/s on one thread\n", files.size(),
                static_cast<unsigned long long>(total), best, total / best / 1e6);
    std::printf("summaries %llu bytes = %.2f%% of the bytes\n", static_cast<unsigned long long>(summary_bytes),
                100.0 * static_cast<double>(summary_bytes) / static_cast<double>(total));

    // One table row: the label printed, the keyword and the options it is searched with.
    struct Case {
        const char* name;
        const char* term;
        qm::ContentOptions options;
    };
    // Three keywords, each in three ways: ignoring case (-i), respecting it (-c), and ignoring it
    // on whole words (-iw). The literals are split after \x99 because a hex escape takes in every
    // hex digit that follows, and the "e" of "eskoun" is one. The two escaped bytes are a single
    // UTF-8 letter, so these cases cover text outside ASCII.
    const std::vector<Case> cases = {
        {"Vrzlquorpt -i", "Vrzlquorpt", options(false, false)},
        {"Vrzlquorpt -c", "Vrzlquorpt", options(true, false)},
        {"Vrzlquorpt -iw", "Vrzlquorpt", options(false, true)},
        {"Quillfeather -i", "Quillfeather", options(false, false)},
        {"Quillfeather -c", "Quillfeather", options(true, false)},
        {"Quillfeather -iw", "Quillfeather", options(false, true)},
        {"V\xC5\x99"
         "eskoun -i",
         "V\xC5\x99"
         "eskoun",
         options(false, false)},
        {"V\xC5\x99"
         "eskoun -c",
         "V\xC5\x99"
         "eskoun",
         options(true, false)},
        {"V\xC5\x99"
         "eskoun -iw",
         "V\xC5\x99"
         "eskoun",
         options(false, true)},
    };
    {
        // The content test itself over the same bytes, for scale: what the summaries add to a run
        // that reads every file.
        const qm::ContentMatcher matcher({"Vrzlquorpt"}, options(false, false));
        // Measured like the build, as the best of three rounds in CPU time, so that the two can be
        // divided.
        double test_best = 1e30;
        for (int round = 0; round < 3; ++round) {
            const std::clock_t start = std::clock();
            for (const File& f : files) {
                // A new stream for each file and round, so that every test reads from the first
                // byte.
                qm::MemoryStream stream(f.bytes);
                (void)matcher.test_stream(stream, qm::StopFlag{});
            }
            test_best = std::min(test_best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
        }
        // A factor of 0.50 means that building the summaries takes half the CPU time of testing
        // the same bytes for one keyword.
        std::printf("content test for Vrzlquorpt on the same bytes: %.3f s CPU; building is %.2fx that\n", test_best,
                    best / test_best);
    }
    std::printf("%-18s %8s %14s %8s %8s  %s\n", "keyword", "maybe", "maybe bytes", "files%", "bytes%", "matches");
    int wrong = 0;
    for (const Case& c : cases) {
        // The query and the matcher get the same keyword and options; otherwise their answers
        // could not be compared.
        const qm::cache::SummaryQuery query({c.term}, c.options);
        const qm::ContentMatcher matcher({c.term}, c.options);
        std::size_t maybe = 0, matches = 0;
        std::uint64_t maybe_bytes = 0;
        for (const File& f : files) {
            qm::MemoryStream stream(f.bytes);
            // The content test runs on every file, also on those the summary rules out, because
            // its answer is what the summary is checked against.
            const bool found = matcher.test_stream(stream, qm::StopFlag{});
            matches += found;
            // The summary's answer is one-sided: "no" must be certain, while "maybe" may turn out
            // to be no match. Only a "no" for a file that matches is an error.
            if (query.proves_no_match(f.summary)) {
                if (found) ++wrong;
                continue;
            }
            // A repeat run would still have to read these files. With 1000 files, 30 maybes and 10
            // matches, files% shows 3.00 and 20 files would be read in vain.
            ++maybe;
            maybe_bytes += f.bytes.size();
        }
        std::printf("%-18s %8zu %14llu %7.2f%% %7.2f%%  %zu\n", c.name, maybe,
                    static_cast<unsigned long long>(maybe_bytes),
                    100.0 * static_cast<double>(maybe) / static_cast<double>(files.size()),
                    100.0 * static_cast<double>(maybe_bytes) / static_cast<double>(total), matches);
    }
    // Counted per keyword case, so one file can add more than one. The exit code lets a script
    // notice it.
    if (wrong > 0) {
        std::printf("WRONG: %d files proved without the keyword hold it\n", wrong);
        return 1;
    }
    return 0;
}
