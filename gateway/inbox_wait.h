// Requests that wait for the inbox (GET /v1/inbox?wait=...): each waits until a message newer
// than the one it has seen is stored, its wait ends or the gateway stops.
//
// The contract:
//  1. Committed is called after every commit of new inbox rows in this process (the store's
//     observer); it wakes every waiting request whose rows have come at once.
//  2. At most `places` requests wait at once; a request that finds no place answers with what
//     there is, so long polls never take the whole thread pool of the HTTP server.
//  3. A wait ends after at most `pollMs` even without a commit in this process, so the caller
//     looks at the store again and sees rows that another process (another gateway on the same
//     database) stored.
//  4. Stop ends every wait at once and makes every later one return at once, so the server's
//     stop never waits for a long poll.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class CInboxWait {
  public:
    explicit CInboxWait(std::size_t places);
    CInboxWait(const CInboxWait&) = delete;
    CInboxWait& operator=(const CInboxWait&) = delete;

    void Committed(int64_t newestId);
    // How many requests hold a place now.
    std::size_t Waiting();
    void Stop();
    bool Stopped();

    // A place among the waiting requests, held while it lives.
    class CPlace {
      public:
        explicit CPlace(CInboxWait& wait);
        ~CPlace();
        CPlace(const CPlace&) = delete;
        CPlace& operator=(const CPlace&) = delete;
        // False when every place was taken, or after Stop: then the request must not wait.
        bool Held() const { return m_held; }

      private:
        CInboxWait& m_wait;
        bool m_held;
    };

    // The newest id committed in this process so far: read it before looking at the store,
    // then wait past it when the store had nothing, and no commit in between is missed.
    int64_t Newest();

    // With a place held: returns once a row newer than `seenNewest` was committed in this
    // process, after `pollMs`, or at the stop. True when such a row was committed.
    bool WaitPast(int64_t seenNewest, uint32_t pollMs);

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::size_t m_places;
    std::size_t m_taken = 0;
    int64_t m_newestId = 0;
    bool m_stopped = false;
};
