#include "console/parallel_targets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Works on different ports run at the same time: each waits until every one has started, which
// a one-by-one run would never see. Results are still delivered in list order, on the calling
// thread, although the last work finishes first.
TEST(RunTargetsInParallel, WorksAtOnceAndDeliversInListOrder) {
    const std::vector<std::string> ports = {"\\\\.\\COM3", "\\\\.\\COM4", "\\\\.\\COM5",
                                            "\\\\.\\COM6"};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t startedCount = 0;
    std::vector<bool> sawAllStarted(ports.size(), false);
    std::vector<int> finishOrder;
    std::vector<std::size_t> delivered;
    const std::thread::id caller = std::this_thread::get_id();
    bool deliveredOnCaller = true;
    bool deliveredAfterWork = true;

    RunTargetsInParallel(
        ports,
        [&](std::size_t i) {
            std::unique_lock<std::mutex> hold(mutex);
            ++startedCount;
            changed.notify_all();
            sawAllStarted[i] = changed.wait_for(hold, std::chrono::seconds(20),
                                                [&] { return startedCount == ports.size(); });
            hold.unlock();
            // The later the index, the sooner it is done.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * (ports.size() - i)));
            hold.lock();
            finishOrder.push_back(static_cast<int>(i));
        },
        [&](std::size_t i) {
            std::lock_guard<std::mutex> hold(mutex);
            deliveredOnCaller = deliveredOnCaller && std::this_thread::get_id() == caller;
            bool finished = false;
            for (int index : finishOrder) finished = finished || index == static_cast<int>(i);
            deliveredAfterWork = deliveredAfterWork && finished;
            delivered.push_back(i);
        });

    EXPECT_EQ(sawAllStarted, std::vector<bool>(ports.size(), true));
    EXPECT_EQ(finishOrder.size(), ports.size());
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_TRUE(deliveredOnCaller);
    EXPECT_TRUE(deliveredAfterWork);
}

// A port named twice is served twice, one after the other in list order, never at once;
// another port meanwhile runs beside them.
TEST(RunTargetsInParallel, SamePortTwiceRunsOneAfterTheOther) {
    const std::vector<std::string> ports = {"\\\\.\\COM3", "\\\\.\\COM4", "\\\\.\\COM3",
                                            "\\\\.\\COM3"};
    std::mutex mutex;
    std::map<std::string, int> busy;
    bool overlapped = false;
    std::map<std::string, std::vector<std::size_t>> workOrder;
    std::vector<std::size_t> delivered;

    RunTargetsInParallel(
        ports,
        [&](std::size_t i) {
            {
                std::lock_guard<std::mutex> hold(mutex);
                overlapped = overlapped || ++busy[ports[i]] > 1;
                workOrder[ports[i]].push_back(i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::lock_guard<std::mutex> hold(mutex);
            --busy[ports[i]];
        },
        [&](std::size_t i) { delivered.push_back(i); });

    EXPECT_FALSE(overlapped);
    EXPECT_EQ(workOrder["\\\\.\\COM3"], (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(workOrder["\\\\.\\COM4"], (std::vector<std::size_t>{1}));
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(RunTargetsInParallel, NoTargetsNoCalls) {
    int calls = 0;
    RunTargetsInParallel(
        {}, [&](std::size_t) { ++calls; }, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
