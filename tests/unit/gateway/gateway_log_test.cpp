// Log lines: time, level, port and text on one line; the level chosen by --quiet/--verbose.
#include "gateway/gateway_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

TEST(GatewayLog, OneLinePerEventWithTimeLevelAndPort) {
    std::ostringstream out;
    CGatewayLog log(out, LOG_INFO);
    log.Info("message 17 sent", "COM3");
    log.Warning("token file open to others");
    log.Debug("not shown at this level");
    log.Error("disk full");
    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d info COM3 message 17 sent\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d warning token file open to others\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d error disk full\n");
    EXPECT_TRUE(std::regex_match(out.str(), expected)) << out.str();

    std::ostringstream quiet;
    CGatewayLog errorsOnly(quiet, LOG_ERROR);
    errorsOnly.Warning("hidden");
    errorsOnly.Info("hidden");
    errorsOnly.Error("shown");
    EXPECT_EQ(quiet.str().find("hidden"), std::string::npos);
    EXPECT_NE(quiet.str().find("error shown\n"), std::string::npos);
}

TEST(GatewayLog, OutsideTextStaysOnOneBoundedLine) {
    EXPECT_EQ(CGatewayLog::Printable("/v1/x\r\n2026-01-01 fake line\x7f"),
              "/v1/x??2026-01-01 fake line?");
    EXPECT_EQ(CGatewayLog::Printable(std::string(500, 'a'), 10), std::string(10, 'a'));
    EXPECT_EQ(CGatewayLog::Printable("\xe4\xbd\xa0"), "\xe4\xbd\xa0");
}

}  // namespace
