// A stop asked by a signal is recorded, wakes a waiter at once, and stays asked.
#include "platform/stop_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/clock.h"

namespace {

TEST(StopSignal, ASignalIsRecordedAndWakesTheWaiter) {
    ASSERT_TRUE(platform::InstallStopHandlers());
    ASSERT_TRUE(platform::InstallStopHandlers());  // again: nothing changes
    EXPECT_FALSE(platform::StopRequested());
    EXPECT_FALSE(platform::WaitForStop(20));

    std::thread signaller([] {
        platform::SleepMs(50);
        kill(getpid(), SIGTERM);
    });
    const uint64_t start = platform::MonotonicMs();
    EXPECT_TRUE(platform::WaitForStop(60000));
    EXPECT_LT(platform::MonotonicMs() - start, 30000u);  // woken, not timed out
    signaller.join();
    EXPECT_TRUE(platform::StopRequested());
    EXPECT_TRUE(platform::WaitForStop(0));
}

}  // namespace
