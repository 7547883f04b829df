// Stop requests on POSIX. The handler may only do what is async-signal-safe: it records the
// signal in lock-free atomics, gives SIGINT and SIGTERM back their default action (so that a
// second one ends the program), and writes one byte into a pipe, whose read end the waiters
// poll. The byte is never read back, so every waiter, then and later, wakes at once.
#include "platform/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>

namespace platform {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

std::atomic<bool> gStopRequested{false};
std::atomic<int> gStopSignal{0};
// The wake-up pipe: read end, write end; -1 until the handlers are installed.
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};

void Wake() {
    const int fd = gWakeWrite.load();
    if (fd < 0) return;
    const char byte = 1;
    // A full pipe already wakes everyone; nothing else can go wrong that matters here.
    const ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
}

void OnStopSignal(int signalNumber) {
    const int savedErrno = errno;
    int none = 0;
    gStopSignal.compare_exchange_strong(none, signalNumber == SIGTERM ? STOP_SIGTERM : STOP_SIGINT);
    gStopRequested.store(true);
    // From now on either signal has its default action: a second one ends the program.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGINT, &fallback, nullptr);
    sigaction(SIGTERM, &fallback, nullptr);
    Wake();
    errno = savedErrno;
}

bool MakeWakePipe() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    for (int fd : fds) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    gWakeRead.store(fds[0]);
    gWakeWrite.store(fds[1]);
    return true;
}

}  // namespace

bool InstallStopHandlers() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (!MakeWakePipe()) return;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // other threads' system calls go on undisturbed
        installed =
            sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
    });
    return installed;
}

bool StopRequested() {
    return gStopRequested.load();
}

int StopSignal() {
    return gStopSignal.load();
}

void RequestStop() {
    gStopRequested.store(true);
    Wake();
}

bool WaitForStop(uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (gStopRequested.load()) return true;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        const int wait = static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
        const int fd = gWakeRead.load();
        if (fd >= 0) {
            struct pollfd watched {
                fd, POLLIN, 0
            };
            poll(&watched, 1, wait);
        } else {
            // Without the handlers only RequestStop can ask; look again now and then.
            struct timespec step {
                0, std::min(wait, 50) * 1000000L
            };
            nanosleep(&step, nullptr);
        }
    }
}

}  // namespace platform
