// Listing ahead of the walk for a cold disk: a few helper threads list the folders the walk
// will come to next, in the walk's own order, so that their blocks are read from the disk
// several at a time and the walk finds them in the cache. Only a hint to the cache: the walk
// still lists every folder itself when its turn comes, so the order of the results, the stop
// and a folder that vanishes or changes meanwhile are exactly as without it.
//
// Bounded: the helpers stay at most kAhead folders ahead of the walk and open folders by path,
// holding no folder open between listings. Used by one Walker (the thread that calls add and
// walked_one); destroying it stops the helpers after the listing each has under way.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/walker.h"

namespace qm {

class ListAhead {
public:
    // rules: the walk's (folders it leaves out are not listed; links are never followed here);
    // depth_limit: the deepest folder the walk lists; relative_begin: where the path below the
    // root begins in a folder's path. Starts the helpers; throws when no thread can be started.
    ListAhead(const WalkRules& rules, std::size_t depth_limit, std::size_t relative_begin);
    ~ListAhead();
    ListAhead(const ListAhead&) = delete;
    ListAhead& operator=(const ListAhead&) = delete;

    struct Folder {
        std::string path;
        std::size_t depth = 0;
    };
    // Folders to list next, first the one the walk comes to first. The helpers list them and
    // then, before anything added earlier, their subfolders: the walk's depth-first order.
    void add(const std::vector<Folder>& in_walk_order);
    // The walk has come to one more folder (listed it or failed to).
    void walked_one();

    static constexpr std::size_t kHelpers = 4;
    static constexpr std::size_t kAhead = 64;

private:
    void work();

    const WalkRules& rules_;
    const std::size_t depth_limit_;
    const std::size_t relative_begin_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Folder> stack_;  // the next folder to list at the back
    std::size_t listed_ = 0;     // taken by a helper
    std::size_t walked_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace qm
