// The command executor on a line that was dropped: the exchange ends at the first failed read
// instead of polling a dead port through the whole budget.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "drivers/command_executor.h"
#include "drivers/phone_ql44_rt_up.h"
#include "serial/com_port_base.h"
#include "support/pty_pair.h"

namespace {

TEST(ExecuteAtCommandRegression, DroppedLineEndsTheExchangeWithThePortsError) {
    CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    CComPortBase link(pty.SlavePath(), 115200);
    ASSERT_TRUE(link.IsOpen()) << link.GetErrorCode();
    CPhone_QL44_RT_UP driver;
    pty.CloseMaster();  // the modem hangs up

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ExecuteAtCommand({&driver, &link, "0011000B813118325476F80008AA0400410042\x1A",
                                   SendResultHandler(), PAYLOAD_POLLS}));
    // 1200 polls of a dead line would take two minutes; the bound only says it stopped early.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(link.HasError());
    EXPECT_NE(link.GetErrorCode(), 0);
}

}  // namespace
