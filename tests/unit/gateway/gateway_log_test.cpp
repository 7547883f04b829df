// Log lines: time, level, port and text on one line; the level chosen by --quiet/--verbose.
#include "gateway/gateway_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines without their time, after checking that each starts with "YYYY-MM-DD hh:mm:ss ".
std::vector<std::string> LinesAfterTime(const std::string& text) {
    // Each 0 in shape stands for any digit and every other character must match exactly, so a
    // timed line starts with digits and separators laid out like the shape and then a space.
    const std::string shape = "0000-00-00 00:00:00 ";
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A line no longer than the shape counts as untimed, because it would have nothing after
        // the time.
        bool timed = line.size() > shape.size();
        for (std::size_t i = 0; timed && i < shape.size(); ++i) {
            timed = shape[i] == '0' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
        }
        EXPECT_TRUE(timed) << line;
        // An untimed line is kept whole, so the failed comparison shows all of it.
        lines.push_back(timed ? line.substr(shape.size()) : line);
    }
    return lines;
}

TEST(GatewayLog, OneLinePerEventWithTimeLevelAndPort) {
    std::ostringstream out;
    // At LOG_INFO the Debug line is dropped and Info, Warning and Error pass. A call without a
    // port writes no port field, so the level runs straight into the text.
    CGatewayLog log(out, LOG_INFO);
    log.Info("message 17 sent", "COM3");
    log.Warning("token file open to others");
    log.Debug("not shown at this level");
    log.Error("disk full");
    EXPECT_EQ(LinesAfterTime(out.str()),
              (std::vector<std::string>{"info COM3 message 17 sent",
                                        "warning token file open to others", "error disk full"}));

    std::ostringstream quiet;
    CGatewayLog errorsOnly(quiet, LOG_ERROR);
    errorsOnly.Warning("hidden");
    errorsOnly.Info("hidden");
    errorsOnly.Error("shown");
    EXPECT_EQ(LinesAfterTime(quiet.str()), (std::vector<std::string>{"error shown"}));
}

TEST(GatewayLog, OutsideTextStaysOnOneBoundedLine) {
    // CR, LF and DEL each become "?", so outside text cannot start a second, fake log line.
    EXPECT_EQ(CGatewayLog::Printable("/v1/x\r\n2026-01-01 fake line\x7f"),
              "/v1/x??2026-01-01 fake line?");
    // The second argument caps the length: 500 letters come out as 10.
    EXPECT_EQ(CGatewayLog::Printable(std::string(500, 'a'), 10), std::string(10, 'a'));
    // Bytes of UTF-8 text above 0x7f pass through untouched.
    EXPECT_EQ(CGatewayLog::Printable("\xe4\xbd\xa0"), "\xe4\xbd\xa0");
}

}  // namespace
