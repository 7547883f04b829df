/*
 * Tests the console's parsing of operator answers and its choice of send targets from the check
 * records. ParseNumberList and ParsePortList split on commas, semicolons and spaces, and return an
 * empty list when any item fails; ExtractQuotedText strips one pair of quotes only when they
 * enclose the whole text. SelectTargets builds SendTarget entries from m_checkResults, either from
 * an explicit port list or, for an empty answer, by an automatic choice in three passes.
 * UnusableTargetCode reports the first state rule that a target breaks.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/check_console.h"

namespace {

using Strings = std::vector<std::string>;

// The cases fix these rules: 5 to 29 characters counting a leading '+', digits only after it, and
// '+' allowed only first. One bad item empties the whole list, and empty items between separators
// are skipped.
TEST(ParseNumberList, AcceptsDestinationsAndRejectsTheWholeListForOneBadItem) {
    CCheckConsole console;
    const struct {
        const char* text;
        Strings expected;
    } cases[] = {
        {"10086", {"10086"}},
        {"+8613812345678", {"+8613812345678"}},
        {"12345678901234567890123456789", {"12345678901234567890123456789"}},
        {"13800000000,10086", {"13800000000", "10086"}},
        {" ,13800000000 10086;;10010, ", {"13800000000", "10086", "10010"}},
        {"1008", {}},
        {"123456789012345678901234567890", {}},
        {"138-0000-0000", {}},
        {"+", {}},
        {"+1234", {"+1234"}},
        {"+123", {}},
        {"1+2345", {}},
        {"13800000000,1008", {}},
        {"13800000000\xef\xbc\x8c"
         "10086",
         {}},  // a full-width comma separates nothing
        {"13800000000\r\nAT+CMGD=1,4", {}},
        {"", {}},
        {" , ;", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console.ParseNumberList(c.text), c.expected) << c.text;
    }
}

TEST(ParsePortList, AcceptsDigitsOnly) {
    CCheckConsole console;
    EXPECT_EQ(console.ParsePortList("3,4 12;03"), (Strings{"3", "4", "12", "03"}));
    // A twenty-digit port number is still accepted, since only the characters are checked here and
    // not the range.
    EXPECT_EQ(console.ParsePortList("99999999999999999999"), (Strings{"99999999999999999999"}));
    // Prefixes, dots, signs and answers with no items all give an empty list.
    for (const char* bad : {"COM3", "3,COM4", "3.", "a", "-3", "", ","}) {
        EXPECT_EQ(console.ParsePortList(bad), Strings{}) << bad;
    }
}

// Only a pair of quotes that starts and ends the text is removed, and only once: the doubled
// quotes around "twice" lose just the outer pair, and a lone quote stays.
TEST(ExtractQuotedText, LosesOnlyOnePairOfQuotesAroundTheWholeText) {
    CCheckConsole console;
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\"hello\"", "hello"},
        {"\"hi\"", "hi"},
        {"\"\"", ""},
        {"\"\"twice\"\"", "\"twice\""},
        {"say \"hi\" now", "say \"hi\" now"},
        {"x\"abc\"y", "x\"abc\"y"},
        {"\"starts only", "\"starts only"},
        {"ends only\"", "ends only\""},
        {"\"", "\""},
        {"no quotes at all", "no quotes at all"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console.ExtractQuotedText(c.text), c.expected) << c.text;
    }
}

// The identify text decides phoneType: in the tests below the default text gives 3, the MG301 text
// gives 5 and the MC323 text gives 7.
DeviceCheckRecord Device(const std::string& port, bool atOk, const std::string& iccid,
                         const std::string& identifyText = "\r\nQuectel_M35\r\n\r\nOK\r\n") {
    DeviceCheckRecord record;
    record.portPath = "\\\\.\\" + port;
    record.atOk = atOk;
    record.baudText = "115200";
    record.iccid = iccid;
    // A device that did not answer AT has no signal and no serial number, and its rssi is 99.
    record.signalText = atOk ? " 20,99" : "";
    record.rssi = atOk ? 20 : 99;
    record.serialNumber = atOk ? "860000000000001" : "";
    record.identifyText = identifyText;
    return record;
}

TEST(SelectTargets, PortListMatchesThePortNumberExactly) {
    CCheckConsole console;
    console.m_checkResults = {Device("COM3", true, "8986001"),
                              Device("COM4", true, "8986002", "\r\nModel: MG301\r\n\r\nOK\r\n")};
    std::vector<SendTarget> targets;

    // Port 4 is in the check and port 7 is not; both become targets, in the order of the answer.
    ASSERT_TRUE(console.SelectTargets("4,7", targets));
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].portPath, "\\\\.\\COM4");
    EXPECT_EQ(targets[0].baudRate, 115200);
    EXPECT_TRUE(targets[0].atOk);
    EXPECT_EQ(targets[0].iccid, "8986002");
    EXPECT_EQ(targets[0].phoneType, 5);
    EXPECT_TRUE(targets[0].portExists);
    // A port the check did not find: sends nothing, and has no SIM card number.
    EXPECT_EQ(targets[1].portPath, "\\\\.\\COM7");
    EXPECT_EQ(targets[1].baudRate, 115200);
    EXPECT_FALSE(targets[1].atOk);
    EXPECT_EQ(targets[1].iccid, "");
    EXPECT_EQ(targets[1].phoneType, 1);
    EXPECT_FALSE(targets[1].portExists);

    // The port number is compared whole, so "03" and "30" both miss COM3; a failed selection
    // leaves targets empty.
    EXPECT_FALSE(console.SelectTargets("03", targets));  // "03" is not COM3
    EXPECT_FALSE(console.SelectTargets("COM3", targets));
    EXPECT_TRUE(targets.empty());
    EXPECT_FALSE(console.SelectTargets("30", targets));
}

TEST(SelectTargets, AutomaticChoiceInThreePasses) {
    CCheckConsole console;
    std::vector<SendTarget> targets;

    // Pass 1: only complete devices.
    console.m_checkResults = {Device("COM3", true, ""), Device("COM4", true, "8986002"),
                              Device("COM5", false, "")};
    ASSERT_TRUE(console.SelectTargets("", targets));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].portPath, "\\\\.\\COM4");
    EXPECT_EQ(targets[0].phoneType, 3);

    // Pass 2: every device that answered AT, identified.
    console.m_checkResults = {Device("COM3", true, ""), Device("COM5", false, ""),
                              Device("COM6", true, "", "\r\nModel:MC323-a\r\n\r\nOK\r\n")};
    ASSERT_TRUE(console.SelectTargets("", targets));
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].portPath, "\\\\.\\COM3");
    EXPECT_EQ(targets[1].portPath, "\\\\.\\COM6");
    EXPECT_EQ(targets[1].phoneType, 7);

    // Pass 3: every port, not identified.
    console.m_checkResults = {Device("COM5", false, ""), Device("COM8", false, "")};
    ASSERT_TRUE(console.SelectTargets("", targets));
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].phoneType, 1);
    EXPECT_EQ(targets[1].portPath, "\\\\.\\COM8");
    EXPECT_TRUE(targets[1].portExists);

    // With no check records, the selection succeeds and yields no targets.
    console.m_checkResults.clear();
    EXPECT_TRUE(console.SelectTargets("", targets));
    EXPECT_TRUE(targets.empty());
}

// A modem that reports signal 99 (not known) is not chosen while one with a signal is; when it
// is all there is, it is chosen and marked to send nothing. Named in a port list, it sends.
TEST(SelectTargets, UnknownSignalIsNotSuitableWithoutAPortList) {
    CCheckConsole console;
    std::vector<SendTarget> targets;
    DeviceCheckRecord silentSignal = Device("COM3", true, "8986001");
    // rssi 99 is the value the check gives when the signal is not known.
    silentSignal.signalText = "99,99";
    silentSignal.rssi = 99;

    console.m_checkResults = {silentSignal, Device("COM4", true, "8986002")};
    ASSERT_TRUE(console.SelectTargets("", targets));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].portPath, "\\\\.\\COM4");
    EXPECT_FALSE(targets[0].unknownSignal);

    console.m_checkResults = {silentSignal};
    ASSERT_TRUE(console.SelectTargets("", targets));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(targets[0].unknownSignal);

    // An explicit port list takes the same device and clears the flag.
    ASSERT_TRUE(console.SelectTargets("3", targets));
    EXPECT_FALSE(targets[0].unknownSignal);
}

// A port someone else held during the check is busy, not a device that did not answer AT.
TEST(UnusableTargetCode, FirstRuleThatApplies) {
    const struct {
        bool exists;
        bool busy;
        bool atOk;
        const char* iccid;
        int32_t code;
    } cases[] = {
        {false, false, false, "", SEND_NO_SUCH_PORT}, {true, true, false, "", SEND_PORT_BUSY},
        {true, false, false, "", SEND_DEVICE_NOT_AT}, {true, false, true, "", SEND_NO_SIM_CARD},
        {true, false, true, "8986", SEND_SUCCEED},
    };
    for (const auto& c : cases) {
        SendTarget target;
        target.portExists = c.exists;
        target.portBusy = c.busy;
        target.atOk = c.atOk;
        target.iccid = c.iccid;
        EXPECT_EQ(UnusableTargetCode(target), c.code) << c.exists << c.busy << c.atOk;
    }
    CCheckConsole console;
    DeviceCheckRecord held;
    held.portPath = "\\\\.\\COM5";
    // EBUSY as the open error marks the target busy; ENOENT, a missing port, does not.
    held.openErrorCode = EBUSY;
    DeviceCheckRecord missing = held;
    missing.openErrorCode = ENOENT;
    console.m_checkResults = {held};
    std::vector<SendTarget> targets;
    ASSERT_TRUE(console.SelectTargets("5", targets));
    EXPECT_TRUE(targets[0].portBusy);
    console.m_checkResults = {missing};
    ASSERT_TRUE(console.SelectTargets("5", targets));
    EXPECT_FALSE(targets[0].portBusy);
}

TEST(SelectTargets, LineSpeedTextWithoutDigitsGivesZero) {
    CCheckConsole console;
    console.m_checkResults = {Device("COM3", true, "8986001")};
    // An empty line-speed text gives a baud rate of 0 instead of failing the selection.
    console.m_checkResults[0].baudText = "";
    std::vector<SendTarget> targets;
    ASSERT_TRUE(console.SelectTargets("3", targets));
    EXPECT_EQ(targets[0].baudRate, 0);
}

}  // namespace
