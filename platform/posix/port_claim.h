// Who holds a serial port, and the marks by which this process holds one, on POSIX.
//
// A port is held in three ways at once, each for a different reader:
//
// - The VLCheck mark: an abstract Unix socket named after the device ("vlcheck-port-188:3"),
//   bound for as long as the port is open. Only VLCheck binds these names, the kernel frees the
//   name when its holder dies however it dies, and the name is visible to every user, so
//   another VLCheck (a second one-shot run, a gateway run by a system user) learns that a
//   VLCheck holds the port without touching the port. That is the one holder worth waiting
//   for: it lets go within seconds, or it is a gateway, and either way the port is a modem.
//   Abstract socket names exist on Linux only; elsewhere there is no mark, and every held
//   port counts as held by another program.
// - The UUCP lock file of the Filesystem Hierarchy Standard, /var/lock/LCK..<device base name>
//   (or /run/lock where /var/lock is missing), holding the owner's process id as ten ASCII
//   characters and a line end. Other serial programs (minicom, ModemManager, gpsd, ...) write
//   and honour it. A lock file of a live process other than this one means another program
//   holds the port: it is unavailable at once and never opened. A lock file of a dead process
//   is stale and removed. Ours is written before the port is opened and removed when it is
//   closed; where the directory may not be written, lock files are still honoured.
// - flock and TIOCEXCL on the device itself (see serial_port.cpp), which keep out programs
//   that honour neither of the above.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {
namespace posix {

// The lock directory: /var/lock, else /run/lock, whichever is a directory; empty when neither.
std::string LockDirectory();

// "LCK.." and the base name of the device node: "LCK..ttyUSB0" for /dev/ttyUSB0.
std::string LockFileName(const std::string& deviceNode);

// The lock file's text for a process: "%10d\n".
std::string LockFileText(pid_t pid);

// The process id a lock file's text names (blanks, then decimal digits, then the end or a
// line end); 0 when it names none.
pid_t LockFileOwner(const std::string& text);

enum LOCK_FILE_t {
    LOCK_FILE_TAKEN,           // the file now holds this process's id
    LOCK_FILE_NOT_WRITTEN,     // no other process holds it, but it could not be written here
    LOCK_FILE_HELD_ELSEWHERE,  // a live process other than this one holds it (or an unreadable one)
};

// Takes the lock file at `path` for this process. A file of a dead process is removed first.
// The file is made under a temporary name and linked into place, so that a reader never sees
// it half written and of two takers only one succeeds.
LOCK_FILE_t TakeLockFile(const std::string& path);

// Removes the lock file at `path` when it still names this process.
void ReleaseLockFile(const std::string& path);

enum PORT_CLAIM_t {
    CLAIM_TAKEN,            // the mark and the lock file are ours: the port may be opened
    CLAIM_HELD_BY_VLCHECK,  // another VLCheck holds the port
    CLAIM_HELD_ELSEWHERE,   // another program, or this process, holds the port
    CLAIM_NOT_NEEDED,       // the path is no character device: nothing to claim
    CLAIM_FAILED,           // the device could not be looked at (errno says why)
};

// This process's claim on one device, held from Take to Release (or destruction).
class CPortClaim {
  public:
    CPortClaim() = default;
    ~CPortClaim() { Release(); }
    CPortClaim(const CPortClaim&) = delete;
    CPortClaim& operator=(const CPortClaim&) = delete;

    // Claims the device that `openPath` leads to, in this order: this process's own claims,
    // the VLCheck mark, the lock file. Nothing is opened, written or read on the device.
    PORT_CLAIM_t Take(const std::string& openPath);
    void Release();

  private:
    std::string
        m_identity;  // the device's number, the key of the mark and of this process's claims
    int m_markSocket = -1;
    std::string m_lockPath;  // empty when no lock file is ours
};

}  // namespace posix
}  // namespace platform
