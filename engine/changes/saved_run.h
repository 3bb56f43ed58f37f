// What changed since the last run of a saved search: the result list each run keeps beside the
// saved file, the difference between two such lists, and the run that takes the list's lock,
// collects its matches, compares them with the stored list and puts the new one in its place.
//
// A file is new when its path was not in the stored list, gone when it is no longer matched,
// changed when its size, modification time or identity (device and file number, where known)
// differ. The stored list is bounded: past `limit` files only the first `limit` paths in order
// are kept and the rest is not compared (the list says where it was cut). A difference whose
// report could not be delivered is kept too and goes into the next report, merged with that
// run's own. Everything is written to a temporary file and renamed over the old one; a list
// that cannot be read back whole (checksum, format) is said to be damaged and every match of
// the run is new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.h"

namespace qm::changes {

struct RecordedFile {
    std::string path;
    std::int64_t size = -1;
    double mtime = 0;
    std::uint64_t device = 0, node = 0;  // 0, 0: not known (an archive member)
    bool member = false;
    bool operator==(const RecordedFile&) const = default;
};

enum class ChangeKind { New, Changed, Gone };
// "new", "changed", "gone".
const char* change_word(ChangeKind kind);

struct Change {
    ChangeKind kind = ChangeKind::New;
    std::string path;
    bool operator==(const Change&) const = default;
};

// Sorted by path; a path at most once.
struct ChangeLists {
    std::vector<Change> items;
    bool carried = false;  // holds a difference of an earlier run that was not delivered
    std::size_t count(ChangeKind kind) const;
    std::vector<std::string> paths(ChangeKind kind) const;
    bool operator==(const ChangeLists&) const = default;
};

// The stored list: sorted by path. `cut`, when set, is the last path kept of a longer list.
struct StoredList {
    std::vector<RecordedFile> files;
    std::optional<std::string> cut;
    ChangeLists pending;  // not yet delivered
};

// The difference from `before` to `after` (both sorted by path). Paths past the cut of either
// list are not compared.
ChangeLists difference(const StoredList& before, const StoredList& after);

// An undelivered difference followed by a later one, as one: what a reader of the first report
// would need to learn. New then gone is nothing, gone then new is changed, new then changed
// stays new.
ChangeLists merge(const ChangeLists& earlier, const ChangeLists& later);

enum class ListRead { kOk, kMissing, kDamaged };
struct ListReadResult {
    ListRead result = ListRead::kMissing;
    StoredList list;
    std::string why;  // for kDamaged
};
ListReadResult read_list(const std::string& path);
// Writes a temporary file beside `path` and renames it over `path`; false with `why` when not.
bool write_list(const std::string& path, const StoredList& list, std::string& why);

// The stored list of a saved search and its lock, beside the saved file.
std::string list_path_of(const std::string& saved_file);
std::string lock_path_of(const std::string& saved_file);

inline constexpr std::size_t kListLimit = 200000;

// One run of a saved search. begin() takes the lock (kept until the object goes); add() may be
// called from any thread; the rest on the run's thread after the walk.
class SavedRun {
public:
    // nullptr with `why` when another run of the same search holds the lock or it cannot be taken.
    static std::shared_ptr<SavedRun> begin(const std::string& saved_file, std::string& why,
                                           std::size_t limit = kListLimit);

    void add(const std::string& path, std::int64_t size, double mtime, bool member);
    // Reads the stored list and compares. `complete` is false for a run that was stopped: its
    // matches are not all there, so nothing is compared and nothing will be kept.
    void finish(bool complete);
    // This run against the last one.
    const ChangeLists& changes() const { return changes_; }
    // What the report carries: an undelivered earlier difference merged with this run's.
    const ChangeLists& to_report() const { return report_; }
    // Said in the run's log: the stored list was damaged, or a long list was cut; empty otherwise.
    const std::vector<std::string>& notes() const { return notes_; }
    bool compared() const { return compared_; }
    // Puts this run's list in place of the stored one, keeping the report's difference when it
    // was not delivered. False with `why` when it cannot be written (the old list then stays).
    bool keep(bool delivered, std::string& why);

private:
    SavedRun(std::string list_path, platform::FileLock lock, std::size_t limit)
        : list_path_(std::move(list_path)), lock_(std::move(lock)), limit_(limit) {}
    std::string list_path_;
    platform::FileLock lock_;
    std::size_t limit_;
    std::mutex mu_;
    std::vector<RecordedFile> found_;
    StoredList now_;
    ChangeLists changes_, report_;
    std::vector<std::string> notes_;
    bool compared_ = false;
};

}  // namespace qm::changes
