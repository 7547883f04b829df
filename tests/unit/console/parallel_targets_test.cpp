#include "console/parallel_targets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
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
        [&](std::size_t i, const WorkOutcome&) {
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
        [&](std::size_t i, const WorkOutcome&) { delivered.push_back(i); });

    EXPECT_FALSE(overlapped);
    EXPECT_EQ(workOrder["\\\\.\\COM3"], (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(workOrder["\\\\.\\COM4"], (std::vector<std::size_t>{1}));
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// An exception out of one work is that index's outcome; the process goes on (std::terminate
// otherwise), and so does every other work, the same port's next one included.
TEST(RunTargetsInParallel, WorkThatThrowsIsToldToItsDeliveryAndTheOthersGoOn) {
    const std::vector<std::string> ports = {"\\\\.\\COM3", "\\\\.\\COM4", "\\\\.\\COM3",
                                            "\\\\.\\COM5"};
    std::mutex mutex;
    std::vector<std::size_t> worked;
    std::vector<std::size_t> delivered;
    std::vector<WorkOutcome> outcomes;
    RunTargetsInParallel(
        ports,
        [&](std::size_t i) {
            {
                std::lock_guard<std::mutex> hold(mutex);
                worked.push_back(i);
            }
            if (i == 0) throw std::runtime_error("modem on fire");
            if (i == 3) throw 7;
        },
        [&](std::size_t i, const WorkOutcome& outcome) {
            delivered.push_back(i);
            outcomes.push_back(outcome);
        });

    EXPECT_EQ(std::set<std::size_t>(worked.begin(), worked.end()),
              (std::set<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3}));
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_TRUE(outcomes[0].threw);
    EXPECT_EQ(outcomes[0].reason, "modem on fire");
    EXPECT_FALSE(outcomes[1].threw);
    EXPECT_FALSE(outcomes[2].threw);
    EXPECT_TRUE(outcomes[3].threw);
    EXPECT_EQ(outcomes[3].reason, "unknown exception");
}

// When the system refuses threads (here: the starts named in `refused`, counted from 0 in
// the order of the ports' first indexes), the contract holds clause by clause: a refused
// port's indexes are worked on the calling thread, in index order, when the turn of its first
// index comes and not before; the other ports still get threads of their own; deliveries stay
// in list order with their outcomes, an exception on the calling thread included; and every
// thread that started has ended on return.
TEST(RunTargetsInParallel, RefusedThreadsAreWorkedOnTheCallingThreadInTurn) {
    // COM3 (indexes 0 and 2) is the first start, COM4 (1) the second, COM5 (3) the third.
    const std::vector<std::string> ports = {"\\\\.\\COM3", "\\\\.\\COM4", "\\\\.\\COM3",
                                            "\\\\.\\COM5"};
    const std::size_t firstOfPort[] = {0, 1, 0, 3};
    struct Case {
        const char* name;
        std::set<int> refused;
        std::vector<std::size_t> onCaller;  // in the order they are worked
    };
    const Case cases[] = {
        {"none refused", {}, {}},
        {"COM4 refused", {1}, {1}},
        {"COM3 refused", {0}, {0, 2}},
        {"all refused", {0, 1, 2}, {0, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int starts = 0;
        std::atomic<int> ended{0};
        const ThreadStarter starter = [&](std::function<void()> body) {
            if (c.refused.count(starts++) != 0) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::thread([body, &ended] {
                body();
                ++ended;
            });
        };
        const std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::vector<std::size_t> delivered;
        std::map<std::size_t, bool> ranOnCaller;
        std::map<std::size_t, std::size_t> deliveredBeforeStart;
        std::vector<std::size_t> callerOrder;
        std::vector<WorkOutcome> outcomes;

        RunTargetsInParallel(
            ports,
            [&](std::size_t i) {
                std::lock_guard<std::mutex> hold(mutex);
                ranOnCaller[i] = std::this_thread::get_id() == caller;
                deliveredBeforeStart[i] = delivered.size();
                if (ranOnCaller[i]) callerOrder.push_back(i);
                if (i == 1) throw std::runtime_error("refused or not, it throws");
            },
            [&](std::size_t i, const WorkOutcome& outcome) {
                std::lock_guard<std::mutex> hold(mutex);
                delivered.push_back(i);
                outcomes.push_back(outcome);
            },
            starter);

        EXPECT_EQ(ended.load(), starts - static_cast<int>(c.refused.size()));
        EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3}));
        ASSERT_EQ(outcomes.size(), 4u);
        EXPECT_EQ(callerOrder, c.onCaller);
        const std::set<std::size_t> onCaller(c.onCaller.begin(), c.onCaller.end());
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(outcomes[i].threw, i == 1) << i;
            EXPECT_EQ(ranOnCaller[i], onCaller.count(i) != 0) << i;
            if (onCaller.count(i) != 0) {
                EXPECT_EQ(deliveredBeforeStart[i], firstOfPort[i]) << i;
            }
        }
        EXPECT_EQ(outcomes[1].reason, "refused or not, it throws");
    }
}

TEST(RunTargetsInParallel, NoTargetsNoCalls) {
    int calls = 0;
    RunTargetsInParallel(
        {}, [&](std::size_t) { ++calls; }, [&](std::size_t, const WorkOutcome&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
