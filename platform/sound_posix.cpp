#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/sound.h"

extern char** environ;

namespace qm::platform {

namespace {

// Players tried in this order; the first one found on PATH gets the file.
constexpr const char* kPlayers[] = {"pw-play", "paplay", "aplay"};

// Starts `player file` with its standard streams on /dev/null, searched on PATH, without a
// shell. Returns the child's id, or -1 when the player could not be started.
pid_t spawn_player(const char* player, const std::string& file) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // A group of its own, so that a Ctrl+C meant for us does not cut the sound short, and back
    // to default signal handling whatever the parent has set.
    posix_spawnattr_t attr;
    bool attr_ok = posix_spawnattr_init(&attr) == 0;
    if (attr_ok) {
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    }

    std::string arg0 = player;
    std::string arg1 = file;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, player, &actions, attr_ok ? &attr : nullptr, argv, environ);
    if (attr_ok) posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

void play_sound_async(const std::string& utf8_path) {
    struct stat st {};
    if (utf8_path.empty() || ::stat(utf8_path.c_str(), &st) != 0) return;

    for (const char* player : kPlayers) {
        pid_t pid = spawn_player(player, utf8_path);
        if (pid < 0) continue;
        // The player outlives this call; a detached waiter reaps it so it leaves no zombie.
        try {
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (...) {
            // No thread to spare: the child stays unreaped until we exit, which is harmless.
        }
        return;
    }
}

}  // namespace qm::platform
