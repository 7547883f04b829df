// The serial map: port names from a map directory or from the kernel's serial devices, and
// \\.\NAME paths resolved through it.
#include "platform/posix/serial_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "support/pty_pair.h"

namespace {

using platform::posix::KernelDeviceForPortName;
using platform::posix::ListKernelSerialPorts;
using platform::posix::ListMapDirectory;
using platform::posix::ResolveDevicePath;
using Names = std::vector<std::string>;

// A temporary directory, removed with what the test put into it; VLCHECK_SERIAL_MAP is
// restored afterwards.
class SerialMapTest : public ::testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX of pattern in place, so the name is copied into m_dir only after
    // it succeeds. The variable's earlier value is kept together with whether it was set at all,
    // so TearDown can tell "unset" from "set" when putting it back.
    void SetUp() override {
        char pattern[] = "/tmp/vlcheck-serial-map-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        const char* previous = getenv(platform::posix::SERIAL_MAP_VARIABLE);
        m_hadVariable = previous != nullptr;
        if (m_hadVariable) m_previous = previous;
    }
    // Entries are removed newest first, so a file such as ttyS0/type goes before ttyS0/device and
    // that before ttyS0. The final rmdir then finds the directory empty.
    void TearDown() override {
        if (m_hadVariable) {
            setenv(platform::posix::SERIAL_MAP_VARIABLE, m_previous.c_str(), 1);
        } else {
            unsetenv(platform::posix::SERIAL_MAP_VARIABLE);
        }
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) remove(it->c_str());
        rmdir(m_dir.c_str());
    }

    // The link is recorded for cleanup even if symlink fails. The target need not exist: a
    // dangling link is still a map entry.
    std::string Link(const std::string& name, const std::string& target) {
        const std::string path = m_dir + "/" + name;
        EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
        m_created.push_back(path);
        return path;
    }
    // A relative path with a slash needs its parent made first, as the sysfs-like tree below does.
    std::string MakeDir(const std::string& relative) {
        const std::string path = m_dir + "/" + relative;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        m_created.push_back(path);
        return path;
    }
    void WriteFile(const std::string& relative, const std::string& content) {
        const std::string path = m_dir + "/" + relative;
        std::ofstream(path) << content;
        m_created.push_back(path);
    }
    void UseMap(const std::string& directory) {
        setenv(platform::posix::SERIAL_MAP_VARIABLE, directory.c_str(), 1);
    }

    // The paths are kept in the order they were created, which TearDown relies on to remove
    // children before parents.
    std::string m_dir;
    std::vector<std::string> m_created;
    bool m_hadVariable = false;
    std::string m_previous;
};

TEST_F(SerialMapTest, MapDirectoryListsLinksInNameOrder) {
    Link("COM10", "/dev/null");
    Link("COM2", "/nonexistent/gone");  // a port whose device went away is still listed
    Link("COM1", "/dev/null");
    Link(".COM3.tmp", "/dev/null");
    // Names sort as strings, so COM10 comes before COM2. The dangling COM2 is kept and the
    // dot-leading .COM3.tmp is skipped. A missing directory gives an empty list rather than
    // failing.
    EXPECT_EQ(ListMapDirectory(m_dir), (Names{"COM1", "COM10", "COM2"}));
    EXPECT_EQ(ListMapDirectory(m_dir + "/missing"), Names{});

    UseMap(m_dir);
    EXPECT_EQ(platform::ListSerialPortNames(), (Names{"COM1", "COM10", "COM2"}));
    UseMap(m_dir + "/missing");
    EXPECT_EQ(platform::ListSerialPortNames(), Names{});
}

TEST_F(SerialMapTest, DevicePathsResolveThroughTheMapDirectory) {
    const std::string com3 = Link("COM3", "/dev/null");
    UseMap(m_dir);
    // The last case leaves the map with .. and comes back in by the directory's own name (m_dir
    // without its leading "/tmp/"). That path would reach COM3's link, yet it is refused. An empty
    // name and a bare .. are refused too, each with ENOENT.
    const struct {
        std::string path;
        bool found;
        std::string openPath;
    } cases[] = {
        {"\\\\.\\COM3", true, com3},
        {"\\\\.\\com3", true, com3},  // port names ignore case, as on Windows
        {"/dev/ttyUSB7", true, "/dev/ttyUSB7"},
        {"COM3", true, "COM3"},  // only \\.\NAME goes through the map
        {"\\\\.\\COM4", false, ""},
        {"\\\\.\\", false, ""},
        {"\\\\.\\..", false, ""},
        {"\\\\.\\../" + m_dir.substr(5) + "/COM3", false, ""},
    };
    for (const auto& c : cases) {
        std::string openPath;
        // errno is cleared first so that the ENOENT check can only pass if this call set it.
        errno = 0;
        EXPECT_EQ(ResolveDevicePath(c.path, openPath), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(openPath, c.openPath) << c.path;
        } else {
            EXPECT_EQ(errno, ENOENT) << c.path;
        }
    }
}

TEST_F(SerialMapTest, PortOpensThroughItsMapLink) {
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    Link("COM5", pty.SlavePath());
    UseMap(m_dir);
    const platform::PortHandle port = platform::OpenPortExclusive("\\\\.\\COM5");
    ASSERT_NE(port, platform::INVALID_PORT_HANDLE) << platform::LastErrorCode();
    // While the port is open through its link, opening the same device by its own path fails.
    EXPECT_EQ(platform::OpenPortExclusive(pty.SlavePath()), platform::INVALID_PORT_HANDLE);
    EXPECT_TRUE(platform::ClosePort(port));

    // A name with no link in the map fails with ENOENT, the same code a missing device file would
    // give.
    EXPECT_EQ(platform::OpenPortExclusive("\\\\.\\COM6"), platform::INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), ENOENT);
}

// COM1-32 map to ttyS0-31, COM33-64 to ttyUSB0-31 and COM65-96 to ttyACM0-31. For example, COM33
// gives ttyUSB(33-33) = ttyUSB0, and COM66 gives ttyACM1. Case is ignored. A number outside 1-96,
// a missing number, trailing characters or another prefix is no port.
TEST(SerialMapKernel, WineNumbering) {
    const struct {
        const char* name;
        const char* device;  // nullptr: not a port of the map
    } cases[] = {
        {"COM1", "/dev/ttyS0"},     {"COM32", "/dev/ttyS31"},  {"COM33", "/dev/ttyUSB0"},
        {"COM64", "/dev/ttyUSB31"}, {"COM65", "/dev/ttyACM0"}, {"COM96", "/dev/ttyACM31"},
        {"com2", "/dev/ttyS1"},     {"COM97", nullptr},        {"COM0", nullptr},
        {"COM", nullptr},           {"COM1x", nullptr},        {"LPT1", nullptr},
        {"COM-1", nullptr},
    };
    for (const auto& c : cases) {
        std::string device;
        EXPECT_EQ(KernelDeviceForPortName(c.name, device), c.device != nullptr) << c.name;
        if (c.device != nullptr) {
            EXPECT_EQ(device, c.device) << c.name;
        }
    }
}

// An entry counts only if it has a device subdirectory and, for ttyS, a type other than 0. Its
// name must also fall in the numbering above. So ttyS1, ttyS2, ttyUSB40, tty0 and ttySAC0 drop
// out, and ttyS0, ttyS10, ttyUSB0 and ttyACM1 become COM1, COM11, COM33 and COM66.
TEST_F(SerialMapTest, KernelDevicesWithHardwareBehindThem) {
    const struct {
        const char* name;
        bool device;
        const char* uartType;  // nullptr: no type file
    } ttys[] = {
        {"ttyS0", true, "4"},       // a 16550A
        {"ttyS1", true, "0"},       // registered, but no UART answers
        {"ttyS2", false, nullptr},  // nothing behind it
        {"ttyS10", true, "1"},      {"ttyUSB0", true, nullptr}, {"ttyUSB40", true, nullptr},
        {"ttyACM1", true, nullptr}, {"tty0", true, nullptr},    {"ttySAC0", true, "4"},
    };
    for (const auto& t : ttys) {
        MakeDir(t.name);
        if (t.device) MakeDir(std::string(t.name) + "/device");
        if (t.uartType != nullptr) WriteFile(std::string(t.name) + "/type", t.uartType);
    }
    EXPECT_EQ(ListKernelSerialPorts(m_dir), (Names{"COM1", "COM11", "COM33", "COM66"}));
    EXPECT_EQ(ListKernelSerialPorts(m_dir + "/missing"), Names{});
}

}  // namespace
