// The device check driver without modems: port order, and one record per listed port however
// many there are.
#include "check/device_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

// A serial map directory whose links point at devices that do not exist: every open fails at
// once, so a check over hundreds of ports is fast.
class MissingPortsMap : public ::testing::Test {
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
    void AddPorts(int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string name = "COM" + std::to_string(i);
            ASSERT_EQ(symlink((m_dir + "/absent-" + name).c_str(), (m_dir + "/" + name).c_str()),
                      0);
            m_names.push_back(name);
        }
    }
    std::string m_dir;
    std::vector<std::string> m_names;
};

TEST_F(MissingPortsMap, EveryPortBeyond255GetsOneRecord) {
    AddPorts(300);
    std::vector<DeviceCheckRecord> results;
    CheckAllPorts(results);
    ASSERT_EQ(results.size(), 300u);
    std::vector<int32_t> numbers;
    for (const DeviceCheckRecord& r : results) {
        EXPECT_FALSE(r.portPresent);
        EXPECT_FALSE(r.atOk);
        EXPECT_TRUE(r.baudText.empty());
        numbers.push_back(PortNumber(r.portPath));
    }
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < 300; ++i) EXPECT_EQ(numbers[i], i + 1);

    // A second check starts from an empty shared list.
    std::vector<DeviceCheckRecord> again;
    CheckAllPorts(again);
    EXPECT_EQ(again.size(), 300u);
}

TEST_F(MissingPortsMap, NoPortsGiveNoRecords) {
    std::vector<DeviceCheckRecord> results;
    CheckAllPorts(results);
    EXPECT_TRUE(results.empty());
    std::vector<std::string> names;
    EXPECT_FALSE(EnumSerialPorts(names));
}

}  // namespace
