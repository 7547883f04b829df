// The gateway's lease on the shared database, kept by a thread of its own:
//
//  1. Every LEASE_RENEW_MS the lease is renewed until LEASE_MS from then (on the database's
//     clock): a gateway that dies or loses its network is found out by the others within
//     LEASE_MS + LEASE_RENEW_MS, which is less than 2 x LEASE_MS.
//  2. Once this gateway has held its lease without a break for a whole LEASE_MS, each round
//     also takes over from the gateways whose lease ran out (CMessageStore::ExpireLeases):
//     their `sending` messages become `unknown`, their modems `gone`. The wait gives the
//     others, after a database that was away for all of them, the time to reconnect and renew
//     before anyone takes their work (they reconnect within POSTGRES_RECONNECT_MAX_MS, well
//     inside it).
//  3. A renewal that fails means the database is out of reach: one log line when it goes and
//     one when it is back. Requests find it out by themselves (the store answers
//     STORE_UNAVAILABLE, the API 503) and the store reconnects with back-off.
//  4. A lease that had run out and was taken over is logged as a warning when it is renewed,
//     and the keeper's `onLapsed` is called (on its thread) so that this gateway's modems are
//     shown as they are again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/gateway_log.h"
#include "store/message_store.h"

constexpr int64_t LEASE_RENEW_MS = 2000;
constexpr int64_t LEASE_MS = 3 * LEASE_RENEW_MS;

class CLeaseKeeper {
  public:
    // The store and the log outlive it; `onLapsed` returns at once.
    CLeaseKeeper(CMessageStore& store, CGatewayLog& log, std::function<void()> onLapsed);
    ~CLeaseKeeper();
    CLeaseKeeper(const CLeaseKeeper&) = delete;
    CLeaseKeeper& operator=(const CLeaseKeeper&) = delete;

    // Takes the lease, then starts the thread; false with the reason when the first renewal
    // fails.
    bool Start(std::string& error);
    // Ends the thread; the lease then runs out by itself.
    void Stop();

  private:
    void Run();
    // One round: renew, and take over from others once the lease has been held long enough.
    void Round();

    CMessageStore& m_store;
    CGatewayLog& m_log;
    std::function<void()> m_onLapsed;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_away = false;         // the last renewal failed
    uint64_t m_heldSinceMs = 0;  // monotonic: since the lease has been held without a break
};
