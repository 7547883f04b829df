// The dialogue trace file written by several ports' threads at once. The trace is opened once
// per process, so this is its only test that sets VLCHECK_TRACE; the rest is end to end
// (tests/e2e/test_trace.py).
#include "platform/port_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(PortTrace, RecordsOfManyThreadsAreInStampOrderInAnOwnerOnlyFile) {
    char directory[] = "/tmp/vlcheck-trace-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/trace.log";
    const mode_t savedMask = umask(022);
    setenv("VLCHECK_TRACE", path.c_str(), 1);

    // Every thread writes through a port of its own as fast as it can, so the records wait for
    // each other's turn; a stamp taken before the turn would be out of order across a tick.
    constexpr int THREADS = 4;
    constexpr int RECORDS = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            const platform::PortHandle handle = 1000 + t;
            platform::TracePortOpened(handle, "\\\\.\\COM" + std::to_string(t + 1));
            for (int i = 0; i < RECORDS; ++i) {
                platform::TracePortBytes(handle, platform::TRACE_WRITE, "AT\r", 3);
            }
            platform::TracePortClosed(handle);
        });
    }
    for (std::thread& thread : threads) thread.join();
    unsetenv("VLCHECK_TRACE");
    umask(savedMask);

    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Each record whole on its line: "<stamp> COMn write AT\r".
    std::ifstream file(path);
    std::string line;
    int lines = 0;
    int whole = 0;
    int outOfOrder = 0;
    unsigned long long previous = 0;
    while (std::getline(file, line)) {
        ++lines;
        std::istringstream fields(line);
        unsigned long long stamp = 0;
        std::string port, direction, bytes, rest;
        fields >> stamp >> port >> direction >> bytes;
        if (port.rfind("COM", 0) == 0 && direction == "write" && bytes == "AT\\r" &&
            !(fields >> rest)) {
            ++whole;
        }
        if (stamp < previous) ++outOfOrder;
        previous = stamp;
    }
    EXPECT_EQ(lines, THREADS * RECORDS);
    EXPECT_EQ(whole, lines);
    EXPECT_EQ(outOfOrder, 0);
    unlink(path.c_str());
    rmdir(directory);
}

}  // namespace
