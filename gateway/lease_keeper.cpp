// The lease thread: renew, take over from the dead, log what changed.
#include "gateway/lease_keeper.h"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/clock.h"

CLeaseKeeper::CLeaseKeeper(CMessageStore& store, CGatewayLog& log, std::function<void()> onLapsed)
    : m_store(store), m_log(log), m_onLapsed(std::move(onLapsed)) {}

CLeaseKeeper::~CLeaseKeeper() {
    Stop();
}

// The first renewal runs on the caller's thread before the thread starts, so an unreachable
// database fails Start with a message; whether that renewal found the lease lapsed is not looked
// at.
bool CLeaseKeeper::Start(std::string& error) {
    bool lapsed = false;
    const StoreResult renewed = m_store.RenewLease(LEASE_MS, lapsed);
    if (!renewed.Ok()) {
        error = "cannot take this gateway's lease: " + renewed.message;
        return false;
    }
    // Other gateways' leases are not expired until this one has been held for LEASE_MS from here.
    m_heldSinceMs = platform::MonotonicMs();
    m_thread = std::thread([this] { Run(); });
    return true;
}

// The flag is set under the lock so Run cannot miss it between its test and its wait; joining only
// when joinable lets Stop run twice, as the destructor may, or without Start.
void CLeaseKeeper::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// The lock is dropped during Round, so Stop can set the flag while a round runs and the next wait
// sees it at once; rounds start LEASE_RENEW_MS after the previous one ends.
void CLeaseKeeper::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(LEASE_RENEW_MS),
                        [this] { return m_stopping; });
        if (m_stopping) return;
        lock.unlock();
        Round();
        lock.lock();
    }
}

void CLeaseKeeper::Round() {
    bool lapsed = false;
    const StoreResult renewed = m_store.RenewLease(LEASE_MS, lapsed);
    if (!renewed.Ok()) {
        // m_away makes the outage log once when the database goes and "back" once when it returns,
        // not every round.
        if (!m_away) {
            m_log.Error("the database is out of reach (" + renewed.message +
                        "): requests are answered 503 until it is back");
        }
        m_away = true;
        return;
    }
    const uint64_t now = platform::MonotonicMs();
    if (m_away) {
        m_log.Info("the database is back");
        m_away = false;
        // After an outage, and after a lapse below, the held time starts again, so expiring other
        // gateways waits until this lease has been held unbroken for LEASE_MS.
        m_heldSinceMs = now;
    }
    if (lapsed) {
        m_log.Warning(
            "this gateway's lease had run out: another gateway took its messages being sent "
            "as unknown and showed its modems as gone");
        m_heldSinceMs = now;
        if (m_onLapsed) m_onLapsed();
    }
    if (now - m_heldSinceMs < static_cast<uint64_t>(LEASE_MS)) return;
    std::vector<ExpiredGateway> expired;
    const StoreResult taken = m_store.ExpireLeases(expired);
    if (!taken.Ok()) return;  // tried again next round
    // One warning per gateway whose lease this round expired.
    for (const ExpiredGateway& gateway : expired) {
        m_log.Warning("gateway " + gateway.name +
                      " stopped renewing its lease: " + std::to_string(gateway.unknownMessages) +
                      " message(s) it was sending are unknown now, " +
                      std::to_string(gateway.goneModems) + " of its modem(s) gone");
    }
}
