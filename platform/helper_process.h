// Running a helper program and reading what it writes: the child gets the caller's arguments,
// no input, its standard output on a pipe and its errors discarded; its address space and CPU
// time are capped by the operating system, and it is killed when it runs past its wall-clock
// time, writes more than the caller takes, or the caller asks for a stop. The child never
// outlives the call. Free function; any thread may call it, each call owns its child.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm::platform {

struct HelperLimits {
    std::uint64_t address_space = 512ull << 20;  // bytes the child may map
    double seconds = 20;                         // wall-clock time; CPU time is capped to the same
    std::size_t max_output = 64ull << 20;        // bytes of standard output taken
};

enum class HelperEnd {
    kExited,      // ended by itself; exit_code says how
    kCrashed,     // ended by a signal or an abnormal status of its own (a memory cap often ends so)
    kTimedOut,    // killed at its time limit
    kOutputFull,  // killed for writing more than max_output
    kStopped,     // killed because `stop` said so
    kNotStarted,  // the program could not be started
};

struct HelperResult {
    HelperEnd end = HelperEnd::kNotStarted;
    int exit_code = -1;
    std::string output;  // standard output as read, up to max_output bytes
};

// Runs `program` (a path, not looked up in PATH) with `args` (argv[1..]). `stop`, when set, is
// asked a few times a second.
HelperResult run_helper(const std::string& program, const std::vector<std::string>& args, const HelperLimits& limits,
                        const std::function<bool()>& stop = {});

// The path of helper program `name` ("name.exe" on Windows): beside the running executable
// when it is there (a build folder, a portable folder), else in the installed package's private
// folder for helpers (POSIX: <bin>/../libexec/quillmere), which keeps helpers off the PATH.
std::string helper_program_path(const std::string& name);
// The same for an executable in `program_dir`.
std::string helper_program_path_in(const std::string& program_dir, const std::string& name);

}  // namespace qm::platform
