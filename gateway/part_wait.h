// --part-wait SECONDS: a long message whose parts have not all come that long after its first
// one is stored with the parts that came (complete false). A thread of its own looks at the
// store for such messages a few times per part wait, at least every PART_WAIT_LOOK_MAX_MS.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "gateway/gateway_log.h"
#include "store/message_store.h"

constexpr uint32_t PART_WAIT_LOOK_MAX_MS = 5000;

// How often the waiting parts are looked at for a part wait: a tenth of it, from 250 ms to
// PART_WAIT_LOOK_MAX_MS.
uint32_t PartWaitLookMs(int64_t partWaitMs);

class CPartWait {
  public:
    CPartWait(CMessageStore& store, const ReceiveSettings& settings, CGatewayLog& log);
    ~CPartWait();
    CPartWait(const CPartWait&) = delete;
    CPartWait& operator=(const CPartWait&) = delete;

    void Start();
    void Stop();

  private:
    void Run();

    CMessageStore& m_store;
    const ReceiveSettings m_settings;
    CGatewayLog& m_log;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};
