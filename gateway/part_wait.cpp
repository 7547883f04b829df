// The part wait's thread.
#include "gateway/part_wait.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr uint32_t PART_WAIT_LOOK_MIN_MS = 250;

}  // namespace

// A tenth of the part wait, kept between 250 ms and PART_WAIT_LOOK_MAX_MS. For example, 600 s is
// 600000 ms, a tenth is 60000, and that is clamped to 5000; 1 s is 1000 ms, a tenth is 100, and
// that is raised to 250.
uint32_t PartWaitLookMs(int64_t partWaitMs) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(partWaitMs / 10, PART_WAIT_LOOK_MIN_MS, PART_WAIT_LOOK_MAX_MS));
}

CPartWait::CPartWait(CMessageStore& store, const ReceiveSettings& settings, CGatewayLog& log)
    : m_store(store), m_settings(settings), m_log(log) {}

CPartWait::~CPartWait() {
    Stop();
}

void CPartWait::Start() {
    m_thread = std::thread([this] { Run(); });
}

void CPartWait::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void CPartWait::Run() {
    const auto interval = std::chrono::milliseconds(PartWaitLookMs(m_settings.partWaitMs));
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_for with the predicate returns true only once m_stopping is set, so each time-out runs
    // one look. The mutex is released during the store call, and because the flag is checked again
    // before the next wait, a stop set meanwhile is not missed.
    while (!m_stopped.wait_for(lock, interval, [this] { return m_stopping; })) {
        lock.unlock();
        std::vector<int64_t> stored;
        const StoreResult result = m_store.ExpireWaitingParts(m_settings, stored);
        if (!result.Ok()) {
            m_log.Error("cannot store the long messages whose part wait is over: " +
                        result.message);
        }
        for (int64_t id : stored) {
            m_log.Info("inbox message " + std::to_string(id) +
                       " stored without every part: the part wait is over");
        }
        lock.lock();
    }
}
