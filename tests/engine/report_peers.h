// Helpers for the run-report tests: real peers started on 127.0.0.1 (tests/peers/*.py run by
// Debian's /usr/bin/python3) and a throwaway certificate authority made with openssl. Every peer
// ends by itself: when the test lets go of it (its stdin closes) or after its lifetime,
// whichever comes first.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_tree.h"

extern char** environ;

namespace qm::test {

inline std::string peers_dir() { return QM_TEST_PEERS_DIR; }

// One peer process. Construction waits (bounded) for its "PORT <n>" line.
class Peer {
public:
    Peer(const std::string& script, std::vector<std::string> args)
        : out_(dir_.path("events.jsonl")), stderr_path_(dir_.path("stderr.txt")) {
        int in_pipe[2];
        int out_pipe[2];
        if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
        // The servers' own chatter (tracebacks of refused handshakes) goes beside the events.
        posix_spawn_file_actions_addopen(&fa, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
        posix_spawn_file_actions_addclose(&fa, out_pipe[0]);

        std::vector<std::string> argv_s{"/usr/bin/python3", peers_dir() + "/" + script, "--out", out_};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        stdin_ = in_pipe[1];
        ::fcntl(stdin_, F_SETFD, FD_CLOEXEC);
        if (rc != 0) {
            ::close(out_pipe[0]);
            throw std::runtime_error("cannot start " + script);
        }
        port_ = read_port(out_pipe[0]);
        ::close(out_pipe[0]);
        if (port_ <= 0) throw std::runtime_error(script + " did not announce its port");
    }

    ~Peer() {
        ::close(stdin_);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return port_; }

    // Every event recorded so far, in order.
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(out_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    // The events of one kind, in order.
    std::vector<nlohmann::json> events(const std::string& kind) const {
        std::vector<nlohmann::json> out;
        for (auto& e : events())
            if (e["event"] == kind) out.push_back(e);
        return out;
    }

    // Kinds of all events in order, e.g. "ehlo starttls ehlo auth rcpt data quit".
    std::string event_kinds() const {
        std::string out;
        for (auto& e : events()) out += (out.empty() ? "" : " ") + e["event"].get<std::string>();
        return out;
    }

private:
    static int read_port(int fd) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        int port = 0;
        return std::sscanf(got.c_str(), "PORT %d", &port) == 1 ? port : 0;
    }

    TempTree dir_;
    std::string out_;
    std::string stderr_path_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

// A loopback port on which nothing listens (bound, then released).
inline int closed_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

// A throwaway CA and two server certificates signed by it: one for 127.0.0.1 and localhost,
// one for another host name only. Made once per test program.
struct TestCertificates {
    std::string ca;
    std::string server_cert, server_key;
    std::string other_host_cert, other_host_key;

    static const TestCertificates& get() {
        static TempTree dir;
        static TestCertificates certs = make(dir);
        return certs;
    }

private:
    static void run(const std::string& cmd) {
        if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
    }

    static void issue(const TempTree& dir, const std::string& name, const std::string& san) {
        const std::string d = dir.root() + "/";
        dir.write(name + ".ext",
                  "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + d + name +
            ".key' -out '" + d + name + ".csr' -subj '/CN=" + name + "'");
        run("openssl x509 -req -in '" + d + name + ".csr' -CA '" + d + "ca.pem' -CAkey '" + d +
            "ca.key' -CAcreateserial -days 2 -out '" + d + name + ".pem' -extfile '" + d + name + ".ext'");
    }

    static TestCertificates make(const TempTree& dir) {
        const std::string d = dir.root() + "/";
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + d +
            "ca.key' -out '" + d + "ca.pem' -days 2 -subj '/CN=Throwaway Test CA'");
        issue(dir, "server", "IP:127.0.0.1,DNS:localhost");
        issue(dir, "other", "DNS:other-host.test");
        return {d + "ca.pem", d + "server.pem", d + "server.key", d + "other.pem", d + "other.key"};
    }
};

}  // namespace qm::test
