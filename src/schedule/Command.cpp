/*
 * Starts a program directly, without a shell, with standard input from /dev/null and both standard
 * output and standard error joined into one pipe. It reads that pipe until end of file or until a
 * deadline taken once from `limit`. The same deadline bounds the wait for the program to end; past
 * it the child gets SIGKILL and is still waited for. `started` is set only after a successful
 * spawn, and `exitCode` only for an exit within the bound.
 */
#include "schedule/Command.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace schedule {

namespace {

// Owns a descriptor and closes it at scope exit. Setting it to -1 hands the descriptor off, which
// is how the write end is given up early.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

// Ties the spawn file actions to a scope, so every early return destroys them.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

} // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    CommandResult result;
    // An empty argv spawns nothing: the result has `started` false and `exitCode` -1.
    if (argv.empty())
        return result;
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child except where dup2 places the write end on 1 and
    // 2.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    Fd readEnd{pipeFds[0]};
    Fd writeEnd{pipeFds[1]};

    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.fd, 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.fd, 2);
    // Nothing of this program's (the history file, sockets, a lock) reaches the manager's tools.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &spawn.actions, nullptr, args.data(), environ) != 0)
        return result;
    result.started = true;
    // The parent's own copy of the write end must go, or read never sees end of file while the
    // parent itself still holds a writer.
    close(writeEnd.fd);
    writeEnd.fd = -1;

    // Read until the program closes its output or the bound passes; output past the cap is read
    // and dropped so that the program never blocks on a full pipe.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd p{readEnd.fd, POLLIN, 0};
        // Each wait is the time still left, so a retry after EINTR never extends the bound.
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // Zero means the bound passed; a poll error other than EINTR ends reading without
            // counting as a timeout.
            result.timedOut = ready == 0;
            break;
        }
        const ssize_t n = read(readEnd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Room never goes negative because an append never passes the cap. With 65,000 bytes kept
        // and 4096 read, 536 are appended and later reads add nothing.
        const std::size_t room = kMaxCommandOutput - result.output.size();
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    // A program that closed its output may still not end: its wait is bounded too.
    int status = 0;
    bool reaped = false;
    // Skipped when reading already timed out. Otherwise waitpid is polled every 5 ms until the
    // child ends or the deadline passes.
    while (!result.timedOut) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            reaped = done == pid;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            break;
        }
        poll(nullptr, 0, 5);
    }
    if (result.timedOut)
        kill(pid, SIGKILL);
    // Reaps a child that was killed, or one whose non-blocking wait failed, so no zombie is left.
    if (!reaped) {
        pid_t done = 0;
        while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        reaped = done == pid;
    }
    // `exitCode` stays -1 after a timeout, a death by signal, or a failed wait.
    if (!result.timedOut && reaped && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace schedule
