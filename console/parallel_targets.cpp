// RunTargetsInParallel: one thread per port, results handed on in list order.
#include "console/parallel_targets.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The indexes that name one port, in index order: the work of one thread.
using IndexGroup = std::vector<std::size_t>;

// Runs work(index) and says how it ended. Nothing leaves it: an exception that left a thread's
// function would end the whole program (std::terminate).
WorkOutcome RunContained(const std::function<void(std::size_t)>& work, std::size_t index) {
    WorkOutcome outcome;
    try {
        work(index);
    } catch (const std::exception& error) {
        outcome.threw = true;
        outcome.reason = error.what();
    } catch (...) {
        outcome.threw = true;
        outcome.reason = "unknown exception";
    }
    return outcome;
}

}  // namespace

std::thread StartSystemThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

void RunTargetsInParallel(const std::vector<std::string>& ports,
                          const std::function<void(std::size_t)>& work,
                          const std::function<void(std::size_t, const WorkOutcome&)>& deliver,
                          const ThreadStarter& startThread) {
    const std::size_t count = ports.size();

    // Groups in the order of their first index.
    std::vector<IndexGroup> groups;
    std::vector<std::size_t> groupOf(count);
    std::map<std::string, std::size_t> groupOfPort;
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = groupOfPort.emplace(ports[i], groups.size());
        if (entry.second) groups.emplace_back();
        groupOf[i] = entry.first->second;
        groups[groupOf[i]].push_back(i);
    }

    // done[i] turns true once work(i) has finished, and outcomes[i] is then how; both are only
    // touched under `mutex`.
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> done(count, 0);
    std::vector<WorkOutcome> outcomes(count);
    const auto runGroup = [&](const IndexGroup& group) {
        for (const std::size_t index : group) {
            WorkOutcome outcome = RunContained(work, index);
            {
                std::lock_guard<std::mutex> hold(mutex);
                outcomes[index] = std::move(outcome);
                done[index] = 1;
            }
            finished.notify_all();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(groups.size());
    std::vector<char> started(groups.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        try {
            const IndexGroup& group = groups[g];
            std::thread thread = startThread([&runGroup, &group] { runGroup(group); });
            if (thread.joinable()) {
                threads.push_back(std::move(thread));
                started[g] = 1;
            }
        } catch (const std::exception&) {
            // The system refused another thread (std::system_error), or had no memory for its
            // start: this group is worked below, in its turn.
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t g = groupOf[i];
        if (!started[g]) {
            started[g] = 1;
            runGroup(groups[g]);
        }
        WorkOutcome outcome;
        {
            std::unique_lock<std::mutex> hold(mutex);
            finished.wait(hold, [&done, i] { return done[i] != 0; });
            outcome = std::move(outcomes[i]);
        }
        deliver(i, outcome);
    }
    for (std::thread& thread : threads) thread.join();
}

std::vector<std::string> PortPathsOf(const std::vector<SendTarget>& targets) {
    std::vector<std::string> ports;
    ports.reserve(targets.size());
    for (const SendTarget& target : targets) ports.push_back(target.portPath);
    return ports;
}
