// Runs scan_archive over an archive written into a temporary tree and collects what the run
// would show: the found display paths with their times, the counters and the extracted files.
#pragma once

// The engine headers come first: <sys/stat.h>, pulled in by GoogleTest, defines st_mtime.
#include "engine/search_engine.h"
#include "tests/support/archive_builders.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qm::test {

struct ScanResult {
    std::vector<std::string> found;             // display paths without the archive part, sorted
    std::map<std::string, double> mtimes;       // by member path
    std::map<std::string, std::int64_t> sizes;  // by member path, as the list shows them (-1: unknown)
    std::map<std::string, std::string> files;   // extracted: file name -> content
    std::int64_t matched = 0, matched_size = 0, copied = 0;
    std::vector<std::string> log;      // the engine's log lines
    std::vector<std::string> skipped;  // "member path: reason" in the order posted; "" for the archive
};

class ArchiveScan {
public:
    explicit ArchiveScan(SearchConfig cfg = {}) : cfg_(std::move(cfg)) {}

    SearchConfig& config() { return cfg_; }
    ArchiveLimits& limits() { return limits_; }
    const TempTree& tree() const { return tree_; }

    // Writes `bytes` as `name`, scans it (copying into out/ when do_copy is set) and collects.
    ScanResult scan(const std::string& name, const std::string& bytes) {
        tree_.write(name, bytes);
        std::filesystem::remove_all(tree_.path("out"));
        TargetDir target;
        if (cfg_.do_copy) {
            std::filesystem::create_directories(tree_.path("out"));
            target = tree_.path("out");
        }
        auto queue = std::make_shared<ResultQueue>();
        ScanResult r;
        SearchEngine engine(
            cfg_, [&](LogKind, const std::string& line) { r.log.push_back(line); }, queue);
        engine.archive_limits = limits_;
        engine.scan_archive(tree_.path(name), target);
        std::string prefix = tree_.path(name) + " > ";
        while (auto m = queue->try_pop()) {
            if (m->kind == ResultMessage::Kind::Skipped) {
                // The archive itself ("": reason) or one of its members.
                EXPECT_EQ(m->text.rfind(tree_.path(name), 0), 0u) << m->text;
                const std::string member = m->text.size() > prefix.size() ? m->text.substr(prefix.size()) : "";
                r.skipped.push_back(member + ": " + skip_text(m->reason));
                continue;
            }
            EXPECT_EQ(m->kind, ResultMessage::Kind::Found);
            EXPECT_TRUE(m->archive_member);
            // The message's parts make its text, and the archive is the one on disk.
            EXPECT_TRUE(m->member && display_path(*m->member) == m->text && m->member->archive == tree_.path(name))
                << m->text;
            EXPECT_EQ(m->text.rfind(prefix, 0), 0u) << m->text;
            std::string member = m->text.substr(prefix.size());
            r.found.push_back(member);
            r.mtimes[member] = m->value;
            r.sizes[member] = m->size;
        }
        std::sort(r.found.begin(), r.found.end());
        if (cfg_.do_copy) {
            for (const auto& e : std::filesystem::directory_iterator(tree_.path("out"))) {
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                r.files[e.path().filename().string()] = ss.str();
            }
        }
        r.matched = engine.stats.matched.load();
        r.matched_size = engine.stats.matched_size.load();
        r.copied = engine.stats.copied.load();
        EXPECT_EQ(engine.stats.copy_bytes.load(), 0);  // extraction never adds to it
        return r;
    }

private:
    SearchConfig cfg_;
    ArchiveLimits limits_;
    TempTree tree_;
};

inline SearchConfig content_search(std::vector<std::string> keywords, bool opt_not = false) {
    SearchConfig cfg;
    cfg.content_keywords = std::move(keywords);
    cfg.opt_not = opt_not;
    return cfg;
}

using Names = std::vector<std::string>;

}  // namespace qm::test
