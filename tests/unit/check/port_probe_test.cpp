// The network mode and operator steps of the probe.
#include "check/port_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "scripted_line.h"

namespace {

// QueryModeConfig sends AT^MODECONFIG? only for a CLM920 record and stores the number after
// "^MODECONFIG:". The ERROR reply and the non-numeric "x" both leave 0 rather than the earlier
// value.
TEST(ModeConfig, QueryReadsTheModeOfAClm920Only) {
    const struct {
        const char* reply;
        int32_t mode;
    } cases[] = {{"\r\n^MODECONFIG: 22\r\n\r\nOK\r\n", 22},
                 {"\r\n^MODECONFIG:2\r\nOK\r\n", 2},
                 {"\r\nERROR\r\n", 0},
                 {"\r\n^MODECONFIG: x\r\n", 0}};
    for (const auto& c : cases) {
        CScriptedLine line;
        line.On("AT^MODECONFIG?\r", {c.reply});
        DeviceCheckRecord record;
        record.moduleKind = MODULE_YUGA_CLM920;
        // The seeded 7 makes each expectation prove that the query overwrote the field, including
        // the failed replies that store 0.
        record.modeConfig = 7;
        QueryModeConfig(record, line);
        EXPECT_EQ(record.modeConfig, c.mode) << c.reply;
    }

    // For another module kind nothing is written and the seeded value survives, so the query is
    // gated on the module kind before any exchange.
    CScriptedLine line;
    DeviceCheckRecord other;
    other.moduleKind = MODULE_HUAWEI_MG301;
    other.modeConfig = 7;
    QueryModeConfig(other, line);
    EXPECT_EQ(other.modeConfig, 7);
    EXPECT_TRUE(line.Sent().empty());
}

// Rows are CLM920 with a SIM unless noted. Mode 22 with rssi 99 or 120 switches to 2, but rssi 98
// does not. Mode 2 switches to 22 only for rssi 0..98 together with a quoted CHN-CT or CHINA
// TELECOM operator. Any other mode (0, 14) goes to 2.
TEST(ModeConfig, AdjustCommandTable) {
    const struct {
        MODULE_KIND_t kind;
        const char* iccid;
        int32_t mode;
        int32_t rssi;
        const char* operatorText;
        const char* command;
    } cases[] = {
        {MODULE_YUGA_CLM920, "8986", 22, 99, "", "AT^MODECONFIG=2\r"},
        {MODULE_YUGA_CLM920, "8986", 22, 120, "", "AT^MODECONFIG=2\r"},
        {MODULE_YUGA_CLM920, "8986", 22, 98, "", ""},
        {MODULE_YUGA_CLM920, "8986", 2, 20, "0,0,\"CHN-CT\"", "AT^MODECONFIG=22\r"},
        {MODULE_YUGA_CLM920, "8986", 2, 0, "0,0,\"CHINA TELECOM\"", "AT^MODECONFIG=22\r"},
        {MODULE_YUGA_CLM920, "8986", 2, 99, "0,0,\"CHN-CT\"", ""},
        {MODULE_YUGA_CLM920, "8986", 2, -1, "0,0,\"CHN-CT\"", ""},
        {MODULE_YUGA_CLM920, "8986", 2, 20, "0,0,\"CHINA MOBILE\"", ""},
        {MODULE_YUGA_CLM920, "8986", 2, 20, "0,0,CT", ""},  // no closing quote after CT
        {MODULE_YUGA_CLM920, "8986", 0, 20, "", "AT^MODECONFIG=2\r"},
        {MODULE_YUGA_CLM920, "8986", 14, 20, "", "AT^MODECONFIG=2\r"},
        {MODULE_YUGA_CLM920, "", 0, 20, "", ""},  // no SIM card: nothing
        {MODULE_HUAWEI_MG301, "8986", 0, 20, "", ""},
    };
    // Each row checks the pure command builder and the effect of AdjustModeConfig, so the two must
    // agree.
    for (const auto& c : cases) {
        DeviceCheckRecord record;
        record.moduleKind = c.kind;
        record.iccid = c.iccid;
        record.modeConfig = c.mode;
        record.rssi = c.rssi;
        record.operatorText = c.operatorText;
        EXPECT_EQ(ModeConfigCommand(record), c.command)
            << c.mode << " " << c.rssi << " " << c.operatorText;

        // A fresh line per row keeps WrittenOnly from counting earlier rows.
        CScriptedLine line;
        AdjustModeConfig(record, line);
        // Written without reading its reply, and only when a command applies.
        EXPECT_EQ(line.WrittenOnly().size(), std::string(c.command).empty() ? 0u : 1u);
    }
}

// The blank after "+COPS:" is dropped but the quotes stay, because ModeConfigCommand matches the
// operator by its quoted name.
TEST(QueryOperator, KeepsTheQuotes) {
    CScriptedLine line;
    line.On("AT+COPS?\r", {"\r\n+COPS: 0,0,\"CHINA MOBILE\"\r\n\r\nOK\r\n"});
    DeviceCheckRecord record;
    QueryOperator(record, line);
    EXPECT_EQ(record.operatorText, "0,0,\"CHINA MOBILE\"");
}

}  // namespace
