// RunTargetsInParallel: one thread per port, results handed on in list order.
#include "console/parallel_targets.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The indexes that name one port, in index order: the work of one thread.
using IndexGroup = std::vector<std::size_t>;

}  // namespace

void RunTargetsInParallel(const std::vector<std::string>& ports,
                          const std::function<void(std::size_t)>& work,
                          const std::function<void(std::size_t)>& deliver) {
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

    // done[i] turns true once work(i) has finished; only touched under `mutex`.
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> done(count, 0);
    const auto runGroup = [&](const IndexGroup& group) {
        for (const std::size_t index : group) {
            work(index);
            {
                std::lock_guard<std::mutex> hold(mutex);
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
            threads.emplace_back(runGroup, std::cref(groups[g]));
            started[g] = 1;
        } catch (const std::system_error&) {
            // The system refused another thread: this group is worked below, in its turn.
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t g = groupOf[i];
        if (!started[g]) {
            started[g] = 1;
            runGroup(groups[g]);
        }
        {
            std::unique_lock<std::mutex> hold(mutex);
            finished.wait(hold, [&done, i] { return done[i] != 0; });
        }
        deliver(i);
    }
    for (std::thread& thread : threads) thread.join();
}

std::vector<std::string> PortPathsOf(const std::vector<SendTarget>& targets) {
    std::vector<std::string> ports;
    ports.reserve(targets.size());
    for (const SendTarget& target : targets) ports.push_back(target.portPath);
    return ports;
}
