/*
 * Runs the command-line program and turns the first Ctrl-C into a stop request, which reaches the
 * running search through a shared pointer to its stop flag.
 */
#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "engine/search_engine.h"
#include "platform/terminal.h"

namespace {

// Null before and after a run: the flag lives in run_cli's engine, so the handler must not reach
// it later.
std::atomic<qm::StopFlag*> g_stop{nullptr};

// A second Ctrl-C ends the program at once, taking away the copies it was still writing.
extern "C" void on_second_interrupt(int) {
    qm::SearchEngine::remove_unfinished_copies();
    // With the default action back, the raised signal ends the process instead of calling this
    // handler again.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

extern "C" void on_interrupt(int) {
    if (qm::StopFlag* flag = g_stop.load()) flag->set();
    std::signal(SIGINT, on_second_interrupt);
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    qm::cli::CliOptions opts;
    std::string message;
    int rc = qm::cli::parse_cli(argc, argv, opts, message);
    if (rc >= 0) {
        (rc == 0 ? std::cout : std::cerr) << message;
        return rc;
    }
    std::signal(SIGINT, on_interrupt);
    return qm::cli::run_cli(
        opts, std::cout, std::cerr, [](qm::StopFlag* flag) { g_stop.store(flag); }, qm::platform::stdout_is_terminal());
}
