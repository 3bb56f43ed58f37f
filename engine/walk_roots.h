// The roots of one run's walk, and the order they are walked in. A folder given twice as a root
// (told by identity, so spelling and links do not matter) is walked once. A root inside another
// is walked after the roots above it: the walk of one above that comes to it covers it, and its
// own walk is left out, unless the depth limit would cut it short there; it is then left out of
// that walk for its own, with the depth counted from itself. A root the walks above never reach
// (a folder left out on the way, or one that cannot be listed) gets its own walk too. Either way
// each folder is walked once.
//
// Finding the roots inside others costs a look at each root and the folders above it; then, in
// runs that have such roots only, a look at each folder walked. Used by one walk at a time; the
// question armed into the walk rules is asked by one walk worker at a time (ParallelWalker holds
// a lock around it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/search_config.h"
#include "engine/walker.h"

namespace qm {

// The request's roots (or its one search path), each folder once, in the order given.
std::vector<std::string> distinct_roots(const SearchConfig& config);

class RootOrder {
public:
    // `roots` as distinct_roots gives them; `max_depth` the walk's depth limit.
    RootOrder(std::vector<std::string> roots, std::optional<int> max_depth);
    RootOrder(const RootOrder&) = delete;
    RootOrder& operator=(const RootOrder&) = delete;

    // Tells the walk which folders are roots inside others and asks this object, on coming to
    // one, whether to go on into it. `rules` is used only while this object lives.
    void arm(WalkRules& rules);
    // The next root to walk, or nullptr when every root is walked or covered.
    const std::string* next();

private:
    std::vector<std::string> roots_;
    std::optional<int> max_depth_;
    std::vector<std::size_t> order_;  // outer roots first, else as given
    std::size_t next_ = 0;            // in order_
    std::vector<platform::FolderId> inner_ids_;
    std::vector<std::size_t> inner_root_;  // the root of each of inner_ids_
    std::vector<char> done_;               // walked, or covered by the walk of a root above
};

}  // namespace qm
