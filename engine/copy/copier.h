// Copier: copying the matches of one run into its copy folder. The folder is made once per run
// (always a new one); each copy is written under no name or a temporary one and gets its real
// name only when complete, so the folder never holds a partial copy. Failures are logged as
// "Err Copy: NAME: REASON" and end that one copy. Any number of workers may copy at once.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/byte_stream.h"
#include "engine/run_context.h"

namespace qm::copy {

class PendingCopy;

class Copier {
public:
    explicit Copier(const RunContext& run) : run_(run) {}

    // Makes the run's copy folder under the requested path, named after the run's start; throws
    // std::runtime_error when it cannot.
    std::string create_copy_folder() const;
    // Copies one file into `target_dir` under `filename` (or a variant of it when taken).
    void copy_file(const std::string& filepath, const std::string& filename, const std::string& target_dir) const;
    // Writes what `data` gives into `target_dir` under `filename` (or a variant of it), as the copy of
    // `shown`; `unreadable` says why when a read of the data fails. The path made, or nullopt.
    std::optional<std::string> copy_stream(ByteStream& data, const std::string& shown, const std::string& filename,
                                           const std::string& target_dir,
                                           const std::function<std::string()>& unreadable) const;
    // Gives a written copy its name: the one place a copy is counted. The failure is logged
    // under `shown`. The path made, or nullopt.
    std::optional<std::string> commit(PendingCopy& copy, const std::string& shown, const std::string& filename) const;
    void log_failure(const std::string& name, const std::string& reason) const;
    // The average copy speed since the run started, as "12.3 MB/s".
    std::string speed_text() const;

private:
    const RunContext& run_;
};

}  // namespace qm::copy
