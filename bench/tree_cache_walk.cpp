// One walk of a tree, as the engine's walk makes it, with or without the tree cache, for timing
// side by side under hyperfine. Prints the files and folders seen, the listings the cache
// served and the time taken to load the tree file; with --check also an order-free checksum of
// every path, so that the cached walk can be checked against the plain one before timing.
//
//   tree_cache_walk plain ROOT [--check]
//   tree_cache_walk cache ROOT CACHE_FOLDER [--check]
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/cache/tree_cache.h"
#include "engine/walker.h"

int main(int argc, char** argv) {
    using namespace qm;
    const std::string mode = argc > 2 ? argv[1] : "";
    if (argc < 3 || (mode != "plain" && mode != "cache") || (mode == "cache" && argc < 4)) {
        std::fprintf(stderr, "usage: tree_cache_walk plain ROOT | cache ROOT CACHE_FOLDER\n");
        return 2;
    }
    const std::string root = argv[2];
    const bool check = std::string(argv[argc - 1]) == "--check";
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<cache::TreeCaches> caches;
    WalkRules rules;
    if (mode == "cache") {
        caches = std::make_unique<cache::TreeCaches>(argv[3], 1ull << 30, std::vector<std::string>{root});
        rules.listings = caches->listings();
    }
    const auto loaded = std::chrono::steady_clock::now();
    std::uint64_t files = 0, folders = 0, sum = 0;
    std::string path;
    StopFlag stop;
    Walker(rules).walk(root, stop,
                       [&](const std::string& folder, const platform::FolderListing& l, const platform::FolderHandle&) {
        ++folders;
        files += l.files.size();
        if (!check) return;
        sum += std::hash<std::string>{}(folder);
        for (std::size_t i = 0; i < l.files.size(); ++i) {
            platform::join_path_into(path, folder, l.files[i]);
            sum += std::hash<std::string>{}(path);
        }
    });
    const auto walked = std::chrono::steady_clock::now();
    if (caches) caches->save();
    const auto saved = std::chrono::steady_clock::now();
    const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::fprintf(
        stderr, "files %llu folders %llu checksum %016llx served %llu | load %.1f ms walk %.1f ms save %.1f ms\n",
        static_cast<unsigned long long>(files), static_cast<unsigned long long>(folders),
        static_cast<unsigned long long>(sum), static_cast<unsigned long long>(caches ? caches->listings_served() : 0),
        ms(start, loaded), ms(loaded, walked), ms(walked, saved));
}
