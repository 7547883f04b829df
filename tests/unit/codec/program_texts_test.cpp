// The text shown for a port's system error code.
#include "codec/program_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/serial_port.h"

namespace {

TEST(PortErrorText, CodeThenTheSystemsMessageOrTheUnknownErrorText) {
    std::string system;
    ASSERT_TRUE(platform::SystemErrorText(ENOENT, system));
    EXPECT_EQ(PortErrorText(ENOENT), "Code:" + std::to_string(ENOENT) + "   " + system);

    // A code the system has no message for.
    std::string unknown = ConsoleText(TEXT_UNKNOWN_ERROR_FORMAT);
    unknown.replace(unknown.find("%d"), 2, "123456");
    EXPECT_EQ(PortErrorText(123456), "Code:123456   " + unknown);
    EXPECT_NE(PortErrorText(123456).find("(123456)}"), std::string::npos);
}

}  // namespace
