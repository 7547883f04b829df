// The device check: port order, one record per chosen port however many there are, the ports
// a list chooses, probe threads the system refuses, and two checks at once.
#include "check/device_check.h"
#include "check/device_check_record.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.h"

namespace {

TEST(ComparePortNumber, SortsByTheNumberAfterCom) {
    const struct {
        const char* path;
        int32_t number;
    } numbers[] = {
        {"\\\\.\\COM3", 3},  {"\\\\.\\COM10", 10},  {"\\\\.\\CNCA0", 0},    {"\\\\.\\COM", 0},
        {"\\\\.\\COMx7", 0}, {"\\\\.\\COM 12", 12}, {"\\\\.\\ttyCOM5a", 5}, {"", 0}};
    for (const auto& c : numbers) EXPECT_EQ(PortNumber(c.path), c.number) << c.path;

    std::vector<DeviceCheckRecord> records(4);
    const char* listed[] = {"\\\\.\\COM10", "\\\\.\\COM2", "\\\\.\\CNCA0", "\\\\.\\COM1"};
    for (int i = 0; i < 4; ++i) records[i].portPath = listed[i];
    std::sort(records.begin(), records.end(), ComparePortNumber);
    std::vector<std::string> order;
    for (const auto& r : records) order.push_back(r.portPath);
    EXPECT_EQ(order, (std::vector<std::string>{"\\\\.\\CNCA0", "\\\\.\\COM1", "\\\\.\\COM2",
                                               "\\\\.\\COM10"}));
}

// A serial map directory: links named COM1, COM2, ... that point at devices that do not exist
// (every open fails at once, so a check over hundreds of ports is fast), or at the slave of a
// pseudo-terminal, a port that opens and never answers.
class SerialMap : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vlcheck-check-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("VLCHECK_SERIAL_MAP", m_dir.c_str(), 1);
    }
    void TearDown() override {
        for (const std::string& name : m_names) unlink((m_dir + "/" + name).c_str());
        rmdir(m_dir.c_str());
        unsetenv("VLCHECK_SERIAL_MAP");
    }
    void AddLink(const std::string& name, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), (m_dir + "/" + name).c_str()), 0);
        m_names.push_back(name);
    }
    void AddMissingPorts(int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string name = "COM" + std::to_string(i);
            AddLink(name, m_dir + "/absent-" + name);
        }
    }
    std::string m_dir;
    std::vector<std::string> m_names;
};

std::vector<std::string> PathsOf(const std::vector<DeviceCheckRecord>& records) {
    std::vector<std::string> paths;
    for (const DeviceCheckRecord& r : records) paths.push_back(r.portPath);
    return paths;
}

TEST_F(SerialMap, EveryPortBeyond255GetsOneRecordInPortOrder) {
    AddMissingPorts(300);
    const std::vector<DeviceCheckRecord> records = CheckDevices(DeviceCheckRequest());
    ASSERT_EQ(records.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(records[i].portPath, "\\\\.\\COM" + std::to_string(i + 1));
        EXPECT_FALSE(records[i].portPresent);
        EXPECT_FALSE(records[i].atOk);
        EXPECT_TRUE(records[i].baudText.empty());
        EXPECT_EQ(records[i].openErrorCode, ENOENT);
    }
}

TEST_F(SerialMap, NoPortsGiveNoRecords) {
    EXPECT_TRUE(CheckDevices(DeviceCheckRequest()).empty());
    std::vector<std::string> names;
    EXPECT_FALSE(EnumSerialPorts(names));
}

TEST_F(SerialMap, APortListChoosesOnlyTheMachinesListedPorts) {
    AddMissingPorts(5);
    DeviceCheckRequest request;
    request.everyPort = false;
    request.portNames = {"COM4", "COM9", "COM2", "com3"};  // names as the map has them
    EXPECT_EQ(PathsOf(CheckDevices(request)),
              (std::vector<std::string>{"\\\\.\\COM2", "\\\\.\\COM4"}));
    request.portNames.clear();
    EXPECT_TRUE(CheckDevices(request).empty());
}

// The system refuses some probe threads: those ports are probed on the calling thread and
// still get their records, and every port the check opened is closed when it returns.
TEST_F(SerialMap, RefusedThreadsStillProbeAndEveryPortIsClosed) {
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    AddLink("COM1", pty.SlavePath());
    for (const char* name : {"COM2", "COM3", "COM4"}) AddLink(name, m_dir + "/absent");

    int calls = 0;
    DeviceCheckRequest request;
    request.startThread = [&calls](const std::function<void()>& body, std::thread& thread) {
        // COM1 and COM3 are refused.
        if (calls++ % 2 == 0) return false;
        return StartProbeThread(body, thread);
    };
    const std::vector<DeviceCheckRecord> records = CheckDevices(request);
    EXPECT_EQ(calls, 4);
    ASSERT_EQ(PathsOf(records), (std::vector<std::string>{"\\\\.\\COM1", "\\\\.\\COM2",
                                                          "\\\\.\\COM3", "\\\\.\\COM4"}));
    EXPECT_TRUE(records[0].portPresent);
    EXPECT_EQ(records[0].baudText, "115200");  // silent at both speeds
    for (const DeviceCheckRecord& r : records) {
        EXPECT_EQ(r.portHandle, platform::INVALID_PORT_HANDLE) << r.portPath;
    }
    const platform::PortHandle again = platform::OpenPortExclusive(pty.SlavePath());
    EXPECT_NE(again, platform::INVALID_PORT_HANDLE) << platform::LastErrorCode();
    platform::ClosePort(again);
}

// Two checks at once, on two threads, share nothing: each returns every port once.
TEST_F(SerialMap, ChecksOnTwoThreadsAtOnceDoNotMeet) {
    AddMissingPorts(200);
    std::vector<DeviceCheckRecord> first;
    std::vector<DeviceCheckRecord> second;
    std::thread other([&second] { second = CheckDevices(DeviceCheckRequest()); });
    first = CheckDevices(DeviceCheckRequest());
    other.join();
    EXPECT_EQ(PathsOf(first), PathsOf(second));
    EXPECT_EQ(first.size(), 200u);
}

TEST(KeepValuesPrintable, ValuesEndAtTheirLineEndAndLoseControlCharacters) {
    DeviceCheckRecord record;
    record.moduleLabel = "20.3\r\n\r\nOK";
    record.operatorText = "0,0,\"CHINA\x1b[31m MOBILE\"";
    record.iccid = "8986\t0012\n";
    record.serialNumber = "\x7f\x01";
    record.signalText = "23,99";
    record.identifyText = "\r\nModel: MG301\r\n";
    KeepValuesPrintable(record);
    EXPECT_EQ(record.moduleLabel, "20.3");
    EXPECT_EQ(record.operatorText, "0,0,\"CHINA[31m MOBILE\"");
    EXPECT_EQ(record.iccid, "89860012");
    EXPECT_EQ(record.serialNumber, "");
    EXPECT_EQ(record.signalText, "23,99");
    EXPECT_EQ(record.identifyText, "\r\nModel: MG301\r\n");  // the drivers match it as it came
}

}  // namespace
