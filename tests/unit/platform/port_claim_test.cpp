// Who holds a port: UUCP lock files of live, dead and unknown processes, the wait for a port
// that another VLCheck holds, and a port that another program holds, which is never waited for.
#include "platform/posix/port_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/serial_port.h"
#include "support/pty_pair.h"

namespace {

using namespace platform::posix;
using platform::INVALID_PORT_HANDLE;
using platform::PortHandle;
using Clock = std::chrono::steady_clock;

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// A process id that no process has: a child that has ended and been reaped.
pid_t DeadProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(LockFile, NameTextAndOwner) {
    EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(LockFileName("/dev/pts/7"), "LCK..7");
    EXPECT_EQ(LockFileText(1230), "      1230\n");

    const struct {
        const char* text;
        pid_t owner;
    } cases[] = {
        {"      1230\n", 1230},
        {"1230", 1230},
        {"  42\r\n", 42},
        {"1230\nminicom\n", 1230},
        {"", 0},
        {"  \n", 0},
        {"12ab\n", 0},
        {"-5\n", 0},
        {"99999999999\n", 0},
        {"\x01\x02", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LockFileOwner(c.text), c.owner) << c.text;
}

class LockDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vlcheck-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_lock = m_dir + "/LCK..ttyUSB0";
    }
    void TearDown() override {
        unlink(m_lock.c_str());
        rmdir(m_dir.c_str());
    }
    std::string m_dir;
    std::string m_lock;
};

TEST_F(LockDirectoryTest, TakenReleasedAndLeftToOthers) {
    const std::string mine = LockFileText(getpid());
    const struct {
        const char* name;
        std::string existing;  // empty: no file
        LOCK_FILE_t result;
        bool keptAsItWas;
    } cases[] = {
        {"none", "", LOCK_FILE_TAKEN, false},
        {"dead process", LockFileText(DeadProcessId()), LOCK_FILE_TAKEN, false},
        {"live process", LockFileText(getppid()), LOCK_FILE_HELD_ELSEWHERE, true},
        {"names no process", "busy\n", LOCK_FILE_HELD_ELSEWHERE, true},
        {"this process", mine, LOCK_FILE_TAKEN, true},
    };
    for (const auto& c : cases) {
        if (!c.existing.empty()) WriteWhole(m_lock, c.existing);
        EXPECT_EQ(TakeLockFile(m_lock), c.result) << c.name;
        EXPECT_EQ(ReadWhole(m_lock), c.keptAsItWas ? c.existing : mine) << c.name;
        if (c.result == LOCK_FILE_TAKEN) {
            struct stat info {};
            ASSERT_EQ(stat(m_lock.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0644u) << c.name;  // every program may read it
        }
        // Release removes only a file that names this process.
        ReleaseLockFile(m_lock);
        EXPECT_EQ(Exists(m_lock), c.result == LOCK_FILE_HELD_ELSEWHERE) << c.name;
        unlink(m_lock.c_str());
    }
    // Nothing of the temporary names stays behind.
    EXPECT_EQ(rmdir(m_dir.c_str()), 0) << "files left in " << m_dir;
    ASSERT_EQ(mkdir(m_dir.c_str(), 0700), 0);

    // A directory where nothing may be written: honoured, never taken.
    EXPECT_EQ(TakeLockFile(m_dir + "/missing/LCK..ttyUSB0"), LOCK_FILE_NOT_WRITTEN);
}

// The open of a real device (a pseudo-terminal) in the system's lock directory.
class LockedPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.IsValid());
        const std::string directory = LockDirectory();
        if (directory.empty() || access(directory.c_str(), W_OK) != 0) {
            GTEST_SKIP() << "no lock directory that may be written";
        }
        m_lock = directory + "/" + LockFileName(m_pty.SlavePath());
    }
    void TearDown() override {
        if (!m_lock.empty()) unlink(m_lock.c_str());
    }
    CPtyPair m_pty;
    std::string m_lock;
};

TEST_F(LockedPortTest, OurLockFileLivesAsLongAsThePortIsOpen) {
    const PortHandle port = platform::OpenPortExclusive(m_pty.SlavePath());
    ASSERT_NE(port, INVALID_PORT_HANDLE);
    EXPECT_EQ(ReadWhole(m_lock), LockFileText(getpid()));
    platform::ClosePort(port);
    EXPECT_FALSE(Exists(m_lock));
}

TEST_F(LockedPortTest, AnotherProgramsLockIsHonouredAtOnceAndAStaleOneRemoved) {
    // Locked by a live program: busy at once, however long a VLCheck would be waited for.
    const std::string other = LockFileText(getppid());
    WriteWhole(m_lock, other);
    const auto start = Clock::now();
    EXPECT_EQ(platform::OpenPortExclusive(m_pty.SlavePath(), 20000), INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), EBUSY);
    EXPECT_TRUE(platform::IsPortBusyError(platform::LastErrorCode()));
    EXPECT_LT(MsSince(start), 10000);
    EXPECT_EQ(ReadWhole(m_lock), other);
    // The line was never opened: the exclusive flag of an open is not set on it.
    int exclusive = 1;
    ASSERT_EQ(ioctl(m_pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);

    // The lock of a process that is gone: removed, and the port is ours.
    WriteWhole(m_lock, LockFileText(DeadProcessId()));
    const PortHandle port = platform::OpenPortExclusive(m_pty.SlavePath());
    ASSERT_NE(port, INVALID_PORT_HANDLE) << platform::LastErrorCode();
    EXPECT_EQ(ReadWhole(m_lock), LockFileText(getpid()));
    platform::ClosePort(port);
}

// Held by another VLCheck (another process that opened it through this layer): waited for,
// and taken as soon as it is let go; with no wait allowed, busy at once.
TEST_F(LockedPortTest, AnotherVlcheckIsWaitedFor) {
    int release[2];
    int opened[2];
    ASSERT_EQ(pipe(release), 0);
    ASSERT_EQ(pipe(opened), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(release[1]);
        const PortHandle held = platform::OpenPortExclusive(m_pty.SlavePath());
        const char answer = held != INVALID_PORT_HANDLE ? 'y' : 'n';
        char go = 0;
        if (write(opened[1], &answer, 1) == 1) (void)!read(release[0], &go, 1);
        platform::ClosePort(held);
        _exit(0);
    }
    close(release[0]);
    char answer = 0;
    ASSERT_EQ(read(opened[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    EXPECT_EQ(platform::OpenPortExclusive(m_pty.SlavePath(), 0), INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), EBUSY);

    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(release[1]);
    });
    const PortHandle port = platform::OpenPortExclusive(m_pty.SlavePath(), 20000);
    releaser.join();
    EXPECT_NE(port, INVALID_PORT_HANDLE) << platform::LastErrorCode();
    if (port != INVALID_PORT_HANDLE) platform::ClosePort(port);
    int status = 0;
    waitpid(child, &status, 0);
    close(opened[0]);
    close(opened[1]);
}

// Held by a program that takes neither the mark nor a lock file (flock alone, as the
// simulator's busy port does): busy at once, never waited for.
TEST_F(LockedPortTest, AProgramWithoutLockFileIsNotWaitedFor) {
    const int other = open(m_pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    const auto start = Clock::now();
    EXPECT_EQ(platform::OpenPortExclusive(m_pty.SlavePath(), 20000), INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), EBUSY);
    EXPECT_LT(MsSince(start), 10000);
    EXPECT_FALSE(Exists(m_lock));  // ours was taken back
    close(other);
}

TEST(ConfiguredPortWait, SecondsFromTheEnvironment) {
    const struct {
        const char* value;  // nullptr: unset
        uint32_t ms;
    } cases[] = {
        {nullptr, 30000}, {"", 30000},    {"0", 0},      {"5", 5000},   {"3600", 3600000},
        {"3601", 30000},  {"1.5", 30000}, {"-1", 30000}, {"5s", 30000}, {"99999999999", 30000},
    };
    for (const auto& c : cases) {
        if (c.value == nullptr) {
            unsetenv("VLCHECK_PORT_WAIT");
        } else {
            setenv("VLCHECK_PORT_WAIT", c.value, 1);
        }
        EXPECT_EQ(platform::ConfiguredPortWaitMs(), c.ms) << (c.value ? c.value : "unset");
    }
    unsetenv("VLCHECK_PORT_WAIT");
}

}  // namespace
