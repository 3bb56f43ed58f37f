// TempTree: a throwaway folder built from a list of relative paths and contents, removed at the
// end of the test. Paths ending in "/" are folders.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qm::test {

class TempTree {
public:
    explicit TempTree(const std::vector<std::pair<std::string, std::string>>& files = {});
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    void write(const std::string& rel, const std::string& content) const;

    // Any file by its full path: written whole (folders made on the way), read whole.
    static void write_file(const std::string& path, const std::string& content);
    static std::string read_file(const std::string& path);

private:
    std::string root_;
};

}  // namespace qm::test
