// Identification of each module family from scripted modem replies, and the commands each
// dialogue sends.
#include "check/module_identification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_line.h"

namespace {

const std::string OK = "\r\nOK\r\n";

// One family's script. cgmi, cgmm and ati3 answer their commands, and ati answers the second ATI.
// The last three fields hold the expected kind, label and sent commands.
struct FamilyCase {
    const char* name;
    const char* cgmi;
    const char* cgmm;
    const char* ati3;
    const char* ati;
    MODULE_KIND_t kind;
    const char* label;
    std::vector<std::string> commands;
};

// The command lists trace the dialogue: ATI, then AT+CGMI. A Huawei or Yuga maker goes on to
// AT+CGMM and the others to ATI3. When nothing names a family, ATI and AT+CGMM are sent once more.
TEST(IdentifyModule, EachFamily) {
    const FamilyCase cases[] = {
        {"MG301",
         "\r\nHUAWEI\r\n\r\nOK\r\n",
         "\r\nMG301\r\n\r\nOK\r\n",
         "",
         "",
         MODULE_HUAWEI_MG301,
         "HuaWeiMG301",
         {"ATI\r", "AT+CGMI\r", "AT+CGMM\r"}},
        {"MC323",
         "\r\nHUAWEI TECHNOLOGIES CO., LTD\r\n\r\nOK\r\n",
         "\r\nMC323-a\r\n\r\nOK\r\n",
         "",
         "",
         MODULE_HUAWEI_MC323,
         "HuaWeiMC323",
         {"ATI\r", "AT+CGMI\r", "AT+CGMM\r"}},
        {"ME909s",
         "\r\nHuawei Technologies Co., Ltd.\r\n\r\nOK\r\n",
         "\r\nME909s-821\r\n\r\nOK\r\n",
         "",
         "",
         MODULE_HUAWEI_ME909S,
         "HuaWeiME909s",
         {"ATI\r", "AT+CGMI\r", "AT+CGMM\r"}},
        {"CLM920",
         "\r\nYuga Co.,Ltd.\r\n\r\nOK\r\n",
         "\r\nCLM920_NC5\r\n\r\nOK\r\n",
         "",
         "",
         MODULE_YUGA_CLM920,
         "CLM920_NC5",
         {"ATI\r", "AT+CGMI\r", "AT+CGMM\r"}},
        // The dot rule is tested last: WISMOQ wins over the dot in its version.
        {"WISMOQ",
         "\r\nWAVECOM MODEM\r\n\r\nOK\r\n",
         "",
         "\r\nR7.43 WISMOQ\r\n\r\nOK\r\n",
         "",
         MODULE_WISMOQ,
         "WISMOQ",
         {"ATI\r", "AT+CGMI\r", "ATI3\r"}},
        {"Q2406B",
         "\r\nWAVECOM MODEM\r\n\r\nOK\r\n",
         "",
         "\r\n651b09gg.Q2406B\r\nOK\r\n",
         "",
         MODULE_Q2406B,
         "Q2406B",
         {"ATI\r", "AT+CGMI\r", "ATI3\r"}},
        // No rule names it: its own model answer does.
        {"M35",
         "\r\nQuectel_Ltd\r\n\r\nOK\r\n",
         "\r\nQuectel_M35\r\n\r\nOK\r\n",
         "\r\nRevision: M35FBR02A03\r\n\r\nOK\r\n",
         "",
         MODULE_UNKNOWN,
         "Quectel_M35",
         {"ATI\r", "AT+CGMI\r", "ATI3\r", "ATI\r", "AT+CGMM\r"}},
        {"dotted firmware",
         "\r\nGeneric\r\nOK\r\n",
         "",
         "\r\nV1.2.34.567\r\nOK\r\n",
         "",
         MODULE_OTHER,
         "2.34.",
         {"ATI\r", "AT+CGMI\r", "ATI3\r"}},
        // The label ends with the version's line.
        {"dot near the line's end",
         "OK",
         "",
         "ver1.abc\r\n+XVER: 9.87654\r\nOK\r\n",
         "",
         MODULE_OTHER,
         "abc",
         {"ATI\r", "AT+CGMI\r", "ATI3\r"}},
        {"SIEMENS",
         "\r\nSIEMENS\r\n\r\nOK\r\n",
         "AT+CGMM\r\r\nMC35i\r\n\r\nOK\r\n",
         "\r\nREVISION 02\r\n",
         "\r\nSIEMENS\r\nMC35i\r\n",
         MODULE_SIEMENS,
         "MC35i",
         {"ATI\r", "AT+CGMI\r", "ATI3\r", "ATI\r", "AT+CGMM\r"}},
        // A model reply cut before its "OK" does not match; it becomes the working reply.
        {"MG301 cut",
         "\r\nHUAWEI\r\n\r\nOK\r\n",
         "\r\nMG301\r\n",
         "\r\nnone\r\n",
         "",
         MODULE_UNKNOWN,
         "MG301",
         {"ATI\r", "AT+CGMI\r", "AT+CGMM\r", "ATI3\r", "ATI\r", "AT+CGMM\r"}},
        // "HUAWEI" and "Huawei" are separate tests: a model reply that names the maker in mixed
        // case goes on to the ME909s-821 query.
        {"HUAWEI then Huawei",
         "\r\nHUAWEI\r\nOK\r\n",
         "\r\nHuawei ME909s-821\r\n\r\nOK\r\n",
         "",
         "",
         MODULE_HUAWEI_ME909S,
         "HuaWeiME909s",
         {"ATI\r", "AT+CGMI\r", "AT+CGMM\r", "AT+CGMM\r"}},
        {"every command ERROR",
         "\r\nERROR\r\n",
         "\r\nERROR\r\n",
         "\r\nERROR\r\n",
         "\r\nERROR\r\n",
         MODULE_UNKNOWN,
         "",
         {"ATI\r", "AT+CGMI\r", "ATI3\r", "ATI\r", "AT+CGMM\r"}},
    };
    for (const FamilyCase& c : cases) {
        CScriptedLine line;
        // ATI first answers with a fixed reply and later with the case's ati field. In every case
        // that first reply must end up as the identify text.
        line.On("ATI\r", {"\r\nfirst ATI\r\n", c.ati})
            .On("AT+CGMI\r", {c.cgmi})
            .On("AT+CGMM\r", {c.cgmm})
            .On("ATI3\r", {c.ati3});
        DeviceCheckRecord record;
        // The stale label shows that the label is always overwritten, even with an empty string
        // when every command fails.
        record.moduleLabel = "stale";
        IdentifyModule(record, line);
        EXPECT_EQ(record.moduleKind, c.kind) << c.name;
        EXPECT_EQ(record.moduleLabel, c.label) << c.name;
        EXPECT_EQ(record.identifyText, "\r\nfirst ATI\r\n") << c.name;
        EXPECT_EQ(line.Sent(), c.commands) << c.name;
    }
}

// The name is the first line that is not the echo, an OK or error result, or a ^ report. A +CGMM:
// prefix is dropped and surrounding blanks are trimmed.
TEST(ModelNameFromReply, FirstLineThatIsNeitherEchoNorResult) {
    const struct {
        const char* reply;
        const char* name;
    } cases[] = {
        {"\r\nMC35i\r\n\r\nOK\r\n", "MC35i"},
        {"\r\n^HCSQ: \"LTE\",33,40\r\n\r\nMC35i\r\n\r\nOK\r\n", "MC35i"},
        {"AT+CGMM\r\r\nQuectel_M35\r\nOK\r\n", "Quectel_M35"},
        {"\r\n+CGMM: \"GSM-1\" \r\nOK\r\n", "\"GSM-1\""},
        {"\r\n  MULTIBAND  900E  1800 \r\n\r\nOK\r\n", "MULTIBAND  900E  180"},
        {"\r\nERROR\r\n", ""},
        {"\r\n+CME ERROR: 100\r\n", ""},
        {"\r\nOK\r\n", ""},
        {"", ""},
    };
    // The name is cut to 20 characters, so MULTIBAND  900E  1800 loses its last digit.
    for (const auto& c : cases) EXPECT_EQ(ModelNameFromReply(c.reply), c.name) << c.reply;
}

}  // namespace
