// Who holds a serial port, and the marks by which this process holds one, on POSIX.
#include "platform/posix/port_claim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {
namespace posix {
namespace {

constexpr const char* LOCK_DIRECTORIES[] = {"/var/lock", "/run/lock"};
constexpr char MARK_PREFIX[] = "vlcheck-port-";
// Rounds of "linked into place, else look at the file in the way": a stale file is removed in
// one round and ours linked in the next; a third covers another taker removing it meanwhile.
constexpr int LOCK_TAKE_ROUNDS = 3;
// A lock file is eleven bytes; one much longer is not a lock file of this kind.
constexpr std::size_t LOCK_FILE_READ_BYTES = 64;

// The devices this process has claimed, by identity: a second claim in this process fails at
// once, where waiting would only wait for ourselves.
std::mutex gClaimsMutex;
std::set<std::string> gClaims;

// Temporary names in the lock directory, distinct for every thread of this process.
std::atomic<unsigned> gTemporaryCount{0};

bool IsDirectory(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The first bytes of a file; false (errno set) when it cannot be opened.
bool ReadHead(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[LOCK_FILE_READ_BYTES];
    ssize_t count = 0;
    do {
        count = read(fd, buffer, sizeof(buffer));
    } while (count < 0 && errno == EINTR);
    close(fd);
    text.assign(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    return true;
}

// A process that has ended but was not yet reaped by its parent (a zombie) holds nothing: its
// descriptors are closed and its lock file is stale. Linux tells it in /proc; elsewhere it
// counts as alive.
bool IsZombie(pid_t pid) {
    std::string stat;
    if (!ReadHead("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
    // "pid (command) state ...": the command may hold blanks and parentheses; the state is
    // the first character after the last ") ".
    const std::size_t end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'Z';
}

bool IsProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    // EPERM: it exists, under another user.
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    return !IsZombie(pid);
}

// Writes this process's lock file text to a new file; false when the directory refuses it.
bool WriteNewFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Readable by every other program whatever the umask: they must be able to honour it.
    fchmod(fd, 0644);
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) unlink(path.c_str());
    return written;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Who holds the lock file in the way: LOCK_FILE_TAKEN when it names this process (a file
// left by an earlier process with our id is ours now), LOCK_FILE_HELD_ELSEWHERE for a live
// process or a text that names none, LOCK_FILE_NOT_WRITTEN for a dead one (stale).
LOCK_FILE_t OwnerOfExisting(const std::string& text) {
    const pid_t owner = LockFileOwner(text);
    if (owner == getpid()) return LOCK_FILE_TAKEN;
    // A file that names no process may be half written by another program: keep off.
    if (owner == 0 || IsProcessAlive(owner)) return LOCK_FILE_HELD_ELSEWHERE;
    return LOCK_FILE_NOT_WRITTEN;
}

}  // namespace

std::string LockDirectory() {
    for (const char* directory : LOCK_DIRECTORIES) {
        if (IsDirectory(directory)) return directory;
    }
    return std::string();
}

std::string LockFileName(const std::string& deviceNode) {
    const std::size_t slash = deviceNode.rfind('/');
    return "LCK.." + (slash == std::string::npos ? deviceNode : deviceNode.substr(slash + 1));
}

std::string LockFileText(pid_t pid) {
    char text[32];
    std::snprintf(text, sizeof(text), "%10d\n", static_cast<int>(pid));
    return text;
}

pid_t LockFileOwner(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t digits = i;
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return 0;
        ++i;
    }
    if (i == digits) return 0;
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') return 0;
    return static_cast<pid_t>(value);
}

LOCK_FILE_t TakeLockFile(const std::string& path) {
    const std::string temporary = DirectoryOf(path) + "/LTMP." + std::to_string(getpid()) + "." +
                                  std::to_string(gTemporaryCount.fetch_add(1));
    const bool haveTemporary = WriteNewFile(temporary, LockFileText(getpid()));
    bool canLink = haveTemporary;

    // Undecided after every round: other takers keep getting in the way; keep off the port.
    LOCK_FILE_t result = LOCK_FILE_HELD_ELSEWHERE;
    for (int round = 0; round < LOCK_TAKE_ROUNDS; ++round) {
        if (canLink) {
            if (link(temporary.c_str(), path.c_str()) == 0) {
                result = LOCK_FILE_TAKEN;
                break;
            }
            canLink = errno == EEXIST;  // a file system without links: no lock file of ours
        }
        std::string text;
        if (!ReadHead(path, text)) {
            if (errno == ENOENT && canLink) continue;  // removed meanwhile: try again
            // No lock file (and none of ours can be put there), or one that cannot be read:
            // a file we may not read may well be another program's lock.
            result = errno == ENOENT ? LOCK_FILE_NOT_WRITTEN : LOCK_FILE_HELD_ELSEWHERE;
            break;
        }
        result = OwnerOfExisting(text);
        if (result != LOCK_FILE_NOT_WRITTEN) break;
        // Stale: its process is gone. Removed where the directory lets us, and honoured as
        // free either way.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) break;
        if (!canLink) break;
        result = LOCK_FILE_HELD_ELSEWHERE;
    }
    if (haveTemporary) unlink(temporary.c_str());
    return result;
}

void ReleaseLockFile(const std::string& path) {
    std::string text;
    if (ReadHead(path, text) && LockFileOwner(text) == getpid()) unlink(path.c_str());
}

PORT_CLAIM_t CPortClaim::Take(const std::string& openPath) {
    Release();
    struct stat info {};
    if (stat(openPath.c_str(), &info) != 0) return CLAIM_FAILED;
    // Lock files and marks are for devices; the open itself refuses anything else.
    if (!S_ISCHR(info.st_mode)) return CLAIM_NOT_NEEDED;

    // The device number names the device whatever link or path leads to it.
    const std::string identity =
        std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    {
        std::lock_guard<std::mutex> hold(gClaimsMutex);
        if (!gClaims.insert(identity).second) {
            errno = EBUSY;
            return CLAIM_HELD_ELSEWHERE;
        }
    }
    m_identity = identity;

#ifdef __linux__
    m_markSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_markSocket >= 0) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = MARK_PREFIX + identity;
        // A leading NUL puts the name in the abstract namespace: no file, gone with its holder.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(m_markSocket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            const int error = errno;
            close(m_markSocket);
            m_markSocket = -1;
            if (error == EADDRINUSE) {
                Release();
                errno = EBUSY;
                return CLAIM_HELD_BY_VLCHECK;
            }
            // Any other refusal leaves the port without a mark; the lock file still counts.
        }
    }
#endif

    const std::string directory = LockDirectory();
    if (!directory.empty()) {
        char deviceNode[PATH_MAX] = {};
        const std::string node = realpath(openPath.c_str(), deviceNode) ? deviceNode : openPath;
        const std::string lockPath = directory + "/" + LockFileName(node);
        switch (TakeLockFile(lockPath)) {
            case LOCK_FILE_TAKEN:
                m_lockPath = lockPath;
                break;
            case LOCK_FILE_NOT_WRITTEN:
                break;
            case LOCK_FILE_HELD_ELSEWHERE:
                Release();
                errno = EBUSY;
                return CLAIM_HELD_ELSEWHERE;
        }
    }
    return CLAIM_TAKEN;
}

void CPortClaim::Release() {
    const int error = errno;
    if (!m_lockPath.empty()) {
        ReleaseLockFile(m_lockPath);
        m_lockPath.clear();
    }
    if (m_markSocket >= 0) {
        close(m_markSocket);
        m_markSocket = -1;
    }
    if (!m_identity.empty()) {
        std::lock_guard<std::mutex> hold(gClaimsMutex);
        gClaims.erase(m_identity);
        m_identity.clear();
    }
    errno = error;
}

}  // namespace posix
}  // namespace platform
