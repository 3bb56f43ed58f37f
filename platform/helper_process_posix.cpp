#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/helper_process.h"
#include "platform/paths.h"

namespace qm::platform {

namespace {

constexpr int kPollMillis = 100;

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs in the child of vfork(): it shares the caller's memory until execv, so it only reads,
// makes system calls and never returns (and only async-signal-safe calls: other threads may
// hold locks the child would never see released). `old_mask` is the signal mask to run the
// program with.
[[noreturn]] void become_helper(const char* program, char* const argv[], int out_fd, const HelperLimits& limits,
                                const sigset_t& old_mask) {
    const rlimit as{static_cast<rlim_t>(limits.address_space), static_cast<rlim_t>(limits.address_space)};
    setrlimit(RLIMIT_AS, &as);
    const auto cpu_seconds = static_cast<rlim_t>(std::ceil(limits.seconds));
    // The soft limit sends SIGXCPU, which a program may catch; the hard one a second later kills.
    const rlimit cpu{cpu_seconds, cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 2) < 0 || dup2(out_fd, 1) < 0) _exit(127);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    execv(program, argv);
    _exit(127);
}

// Waits for the child's end until `deadline`; false when it is still running then.
bool reap(pid_t pid, double deadline, int& status) {
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return true;
        if (got < 0 && errno != EINTR) return true;  // nothing left to wait for
        if (seconds_now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void kill_and_reap(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::string helper_program_path_in(const std::string& program_dir, const std::string& name) {
    const std::string beside = program_dir + "/" + name;
    if (access(beside.c_str(), X_OK) == 0) return beside;
    // Where the install rules put helpers (platform/CMakeLists.txt names the folder).
    return program_dir + "/" QM_HELPER_DIR_FROM_BIN "/" + name;
}

std::string helper_program_path(const std::string& name) { return helper_program_path_in(executable_dir(), name); }

HelperResult run_helper(const std::string& program, const std::vector<std::string>& args, const HelperLimits& limits,
                        const std::function<bool()>& stop) {
    HelperResult result;
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    // vfork, not fork: fork copies the caller's page tables, and a caller with a large address
    // space (the window with its toolkit) paid for that on every document, slower than the
    // command line by half or more. No signal handler may run in the child while it borrows the
    // caller's memory: every signal waits until the program is started.
    sigset_t all, old_mask;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_mask);
    const pid_t pid = vfork();
    if (pid == 0) become_helper(program.c_str(), argv.data(), fds[1], limits, old_mask);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }

    const double deadline = seconds_now() + limits.seconds;
    HelperEnd killed_for = HelperEnd::kExited;
    char buf[65536];
    for (;;) {
        if (stop && stop()) {
            killed_for = HelperEnd::kStopped;
            break;
        }
        const double left = deadline - seconds_now();
        if (left <= 0) {
            killed_for = HelperEnd::kTimedOut;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int wait_ms = std::min(kPollMillis, static_cast<int>(left * 1000) + 1);
        const int ready = poll(&p, 1, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child closed its output: it has ended or is about to
        const std::size_t room = limits.max_output - result.output.size();
        if (static_cast<std::size_t>(n) > room) {
            result.output.append(buf, room);
            killed_for = HelperEnd::kOutputFull;
            break;
        }
        result.output.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);

    int status = 0;
    if (killed_for != HelperEnd::kExited || !reap(pid, deadline, status)) {
        kill_and_reap(pid);
        result.end = killed_for == HelperEnd::kExited ? HelperEnd::kTimedOut : killed_for;
        return result;
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
        // execv's failure in the child is exit 127, the shells' "command not found".
        result.end = result.exit_code == 127 ? HelperEnd::kNotStarted : HelperEnd::kExited;
    } else {
        result.end = HelperEnd::kCrashed;
    }
    return result;
}

}  // namespace qm::platform
