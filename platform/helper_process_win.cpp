#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/helper_process.h"
#include "platform/paths.h"
#include "platform/win_text.h"

namespace qm::platform {

namespace {

// A steady clock, so setting the system time does not move a deadline.
double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One argument as CommandLineToArgvW reads it back: quoted, with backslashes doubled only
// where they precede a quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Doubles the pending backslashes and adds one to escape the quote: one backslash before a
        // quote becomes three.
        if (c == L'"') slashes = slashes * 2 + 1;
        line.append(slashes, L'\\');
        slashes = 0;
        line += c;
    }
    // Doubled because the closing quote follows; otherwise an argument ending in a backslash would
    // escape that quote and run into the next argument.
    line.append(slashes * 2, L'\\');
    line += L'"';
}

// Closes its handle on every return path. Both failure values are skipped, as CreateFileW reports
// failure differently from the other calls. Do not copy one: both copies would close the same
// handle.
struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

std::string helper_program_path_in(const std::string& program_dir, const std::string& name) {
    return program_dir + "\\" + name + ".exe";  // the programs share one folder on Windows
}

std::string helper_program_path(const std::string& name) { return helper_program_path_in(executable_dir(), name); }

HelperResult run_helper(const std::string& program, const std::vector<std::string>& args, const HelperLimits& limits,
                        const std::function<bool()>& stop) {
    // Starts as kNotStarted, which is what the early returns below report.
    HelperResult result;
    const std::wstring exe = win::widen(program);
    std::wstring line;
    append_argument(line, exe);
    for (const std::string& a : args) append_argument(line, win::widen(a));

    // The job holds the limits and kills the child with its last handle, so a child cannot
    // outlive this call even when the caller is itself ended.
    Handle job{CreateJobObjectW(nullptr, nullptr)};
    if (!job.h) return result;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME |
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
        JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
    // The helper itself is the one process allowed, so it cannot start others in the job.
    info.BasicLimitInformation.ActiveProcessLimit = 1;
    // Counts user-mode CPU time only; 20 seconds become 200000000 units. A helper that merely
    // sleeps is caught by the deadline in the loop instead.
    info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
        static_cast<LONGLONG>(limits.seconds * 1e7);  // 100 ns units
    info.ProcessMemoryLimit = static_cast<SIZE_T>(limits.address_space);
    if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &info, sizeof info)) return result;

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end, write_end, null_in;
    if (!CreatePipe(&read_end.h, &write_end.h, &inherit, 0)) return result;
    // The pipe was created with both ends inheritable; the child is to get only the write end.
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
    null_in.h = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in.h;
    si.hStdOutput = write_end.h;
    si.hStdError = null_in.h;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> cmd(line.begin(), line.end());
    cmd.push_back(L'\0');
    // Started suspended so that it runs no instruction outside the job.
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return result;
    Handle process{pi.hProcess}, thread{pi.hThread};
    if (!AssignProcessToJobObject(job.h, process.h)) {
        // Still suspended and outside the job, the child would not end with the job handle, so it
        // is ended here.
        TerminateProcess(process.h, 1);
        return result;
    }
    ResumeThread(thread.h);
    // While this copy stayed open, the pipe would never report closed after the child's end. The
    // null below keeps the destructor from closing it twice.
    CloseHandle(write_end.h);
    write_end.h = nullptr;

    const double deadline = seconds_now() + limits.seconds;
    HelperEnd killed_for = HelperEnd::kExited;
    char buf[65536];
    for (;;) {
        if (stop && stop()) {
            killed_for = HelperEnd::kStopped;
            break;
        }
        if (seconds_now() >= deadline) {
            killed_for = HelperEnd::kTimedOut;
            break;
        }
        DWORD available = 0;
        // Peeking first keeps ReadFile from blocking on an empty pipe, which would hold up the
        // stop and deadline checks.
        if (!PeekNamedPipe(read_end.h, nullptr, 0, nullptr, &available, nullptr)) break;  // closed: ended
        if (available == 0) {
            // This wait also paces the loop while the child is silent.
            if (WaitForSingleObject(process.h, 20) == WAIT_OBJECT_0) {
                // Ended: what it wrote last is still in the pipe.
                if (!PeekNamedPipe(read_end.h, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
            } else {
                continue;
            }
        }
        DWORD got = 0;
        if (!ReadFile(read_end.h, buf, std::min<DWORD>(available, sizeof buf), &got, nullptr) || got == 0) break;
        // Cannot wrap, as output never exceeds max_output. With a limit of 100 and 90 held, a read
        // of 20 adds 10 and ends as kOutputFull; exactly 100 is still accepted.
        const std::size_t room = limits.max_output - result.output.size();
        if (got > room) {
            result.output.append(buf, room);
            killed_for = HelperEnd::kOutputFull;
            break;
        }
        result.output.append(buf, got);
    }

    // A child may close its output and keep running; it gets only the time that is left.
    const double left = std::max(0.0, deadline - seconds_now());
    if (killed_for != HelperEnd::kExited ||
        WaitForSingleObject(process.h, static_cast<DWORD>(left * 1000)) != WAIT_OBJECT_0) {
        TerminateJobObject(job.h, 1);
        // Termination is asynchronous, so the wait makes sure the child is gone before returning.
        WaitForSingleObject(process.h, INFINITE);
        // killed_for is still kExited here only when the wait above did not see the child end in
        // time.
        result.end = killed_for == HelperEnd::kExited ? HelperEnd::kTimedOut : killed_for;
        return result;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    result.exit_code = static_cast<int>(code);
    // A process ended by the job's memory or time limit, or by an exception, has an NTSTATUS
    // error code (0xC...) as its exit code.
    result.end = (code & 0xC0000000u) == 0xC0000000u ? HelperEnd::kCrashed : HelperEnd::kExited;
    return result;
}

}  // namespace qm::platform
