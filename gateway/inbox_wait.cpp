// The inbox's waiting requests: one lock, one condition variable, the newest id committed.
#include "gateway/inbox_wait.h"

#include <chrono>

CInboxWait::CInboxWait(std::size_t places) : m_places(places) {}

// m_newestId only grows: an id not above it returns without waking anyone. The notify comes after
// the lock is released, so woken waiters can take the mutex at once.
void CInboxWait::Committed(int64_t newestId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (newestId <= m_newestId) return;
        m_newestId = newestId;
    }
    m_changed.notify_all();
}

void CInboxWait::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

bool CInboxWait::Stopped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

// Counted under the lock; after Stop, or with all m_places taken, the place is not held and
// m_taken stays as it was.
CInboxWait::CPlace::CPlace(CInboxWait& wait) : m_wait(wait), m_held(false) {
    std::lock_guard<std::mutex> lock(m_wait.m_mutex);
    if (m_wait.m_stopped || m_wait.m_taken >= m_wait.m_places) return;
    ++m_wait.m_taken;
    m_held = true;
}

// Only a held place gives its count back, so refused places never lower m_taken.
CInboxWait::CPlace::~CPlace() {
    if (!m_held) return;
    std::lock_guard<std::mutex> lock(m_wait.m_mutex);
    --m_wait.m_taken;
}

int64_t CInboxWait::Newest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_newestId;
}

bool CInboxWait::WaitPast(int64_t seenNewest, uint32_t pollMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate absorbs spurious wakes, and the second test makes a wake by Stop alone return
    // false. Example: seen 40, a commit of 41 gives true.
    return m_changed.wait_for(lock, std::chrono::milliseconds(pollMs), [this, seenNewest] {
        return m_stopped || m_newestId > seenNewest;
    }) && m_newestId > seenNewest;
}

std::size_t CInboxWait::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_taken;
}
