// Running a child on POSIX: posix_spawnp with a pipe as its standard input.
//
// - posix_spawn, not fork: nothing of this threaded program runs in the child between the
//   fork and the exec, where only async-signal-safe calls would be allowed.
// - Every descriptor from 3 up is closed in the child (posix_spawn_file_actions_addclosefrom_np,
//   glibc 2.34). The program's own descriptors are close-on-exec, but the HTTP library's
//   sockets are not, and a child that kept the listening socket would hold the address after
//   the gateway ended.
// - The child leads a process group of its own, so the kill at the limit reaches whatever it
//   started; it starts with no signal blocked and SIGPIPE at its default action, whatever this
//   thread has.
// - The input goes out through a non-blocking pipe between the looks at the child, so a large
//   input never holds up the limit. A child that closes its end makes the write fail with
//   EPIPE: the writing thread blocks SIGPIPE around the write and takes back one it raised, so
//   the program never gets it.
// - The end is found with waitpid(WNOHANG) every POLL_MS: no SIGCHLD handler, which would be
//   the whole program's, and a command runs seldom.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

constexpr int POLL_MS = 10;
constexpr std::size_t WRITE_CHUNK = 65536;

// Writes what it can without blocking; false once the child's end is closed (or the write
// failed otherwise): the rest of the input is then dropped.
bool WriteSome(int fd, const std::string& input, std::size_t& written) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const std::size_t count = std::min(input.size() - written, WRITE_CHUNK);
    const ssize_t result = write(fd, input.data() + written, count);
    const int error = errno;
    if (result < 0 && error == EPIPE) {
        // Take back the SIGPIPE this write raised for this thread, if it is still pending.
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (result > 0) written += static_cast<std::size_t>(result);
    return result >= 0 || error == EAGAIN || error == EINTR;
}

// Kills the child's process group and reaps the child.
void KillAndReap(pid_t pid) {
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

ChildOutcome NotStarted(int error) {
    ChildOutcome outcome;
    outcome.end = CHILD_NOT_STARTED;
    outcome.error = std::strerror(error);
    return outcome;
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& arguments, const std::string& input,
                      uint32_t limitMs, const std::atomic<bool>* cancel) {
    if (arguments.empty() || arguments.front().empty()) return NotStarted(ENOENT);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return NotStarted(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        return NotStarted(spawned);
    }

    int inputFd = fds[1];
    fcntl(inputFd, F_SETFL, fcntl(inputFd, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    ChildOutcome outcome;
    for (;;) {
        if (inputFd >= 0 && written == input.size()) {
            close(inputFd);  // the end of its input
            inputFd = -1;
        }
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFSIGNALED(status)) {
                outcome.end = CHILD_SIGNALLED;
                outcome.exitCode = WTERMSIG(status);
            } else {
                outcome.end = CHILD_EXITED;
                outcome.exitCode = WEXITSTATUS(status);
            }
            break;
        }
        if (cancel != nullptr && cancel->load()) {
            KillAndReap(pid);
            outcome.end = CHILD_CANCELLED;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            KillAndReap(pid);
            outcome.end = CHILD_TIMED_OUT;
            break;
        }
        pollfd ready{inputFd, POLLOUT, 0};
        if (poll(&ready, inputFd >= 0 ? 1 : 0, POLL_MS) > 0 && inputFd >= 0 &&
            !WriteSome(inputFd, input, written)) {
            close(inputFd);  // the child closed its end: it takes no more
            inputFd = -1;
        }
    }
    if (inputFd >= 0) close(inputFd);
    return outcome;
}

}  // namespace platform
