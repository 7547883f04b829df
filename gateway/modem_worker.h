// One modem's worker: a thread that owns the modem's port and its driver object for the
// gateway's life; nothing else talks to that port.
//
// The contract:
//  1. The thread opens the port at the speed the device check found, runs the driver's init
//     sequence, then takes one message at a time (Hand) and sends it (SendThroughModem).
//  2. `done` runs on the worker's thread once for every message handed, after its send ended,
//     with what became of it; the worker takes the next message only after `done` returned.
//  3. Between messages the worker waits on a condition with a short time-out (IDLE_STEP_MS), so
//     a message handed to an idle worker starts at once. Each time the wait ends without a
//     message, the worker listens to its port: what the modem sent on its own is read, and a
//     port whose read fails is noticed without waiting for the next message.
//  3a. With receive hooks, the worker receives (modem_receive.h): it configures the module
//     after its init sequence and reads what waits in its storage; the notices the idle step
//     hears, and those that came inside the replies of its sends, are read before it takes its
//     next message. Every `sweepMs` (RECEIVE_SWEEP_MS) the idle step also reads what waits in
//     the storage, so a message whose notice was lost does not wait for the next start.
//  4. When the port cannot be opened, or a read or write of it fails (the device went away),
//     `lost` runs once on the worker's thread with the reason, and the thread ends.
//  5. Stop asks the thread to end after the message it is sending, if any (its `done` runs),
//     and returns once the thread has ended. The destructor stops it too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/modem_receive.h"
#include "gateway/modem_send.h"
#include "store/store_types.h"

constexpr uint32_t IDLE_STEP_MS = 200;
// How long the idle step listens to the port: only what has arrived is taken.
constexpr uint32_t IDLE_LISTEN_MS = 1;

class CModemWorker {
  public:
    using MessageDone =
        std::function<void(const ClaimedMessage& claimed, const ModemSendResult& result)>;
    using PortLost = std::function<void(const std::string& reason)>;

    // `portPath` "\\.\COM3"; `phoneType` a PHONE_TYPE_t that has a driver.
    // Without `receive.store` the worker does not receive.
    CModemWorker(std::string portPath, uint32_t baudRate, int32_t phoneType, MessageDone done,
                 PortLost lost, ReceiveHooks receive = ReceiveHooks());
    ~CModemWorker();
    CModemWorker(const CModemWorker&) = delete;
    CModemWorker& operator=(const CModemWorker&) = delete;

    // Starts the thread; false when the system refuses one.
    bool Start();
    // Gives the worker its next message; false (and nothing handed) while it has one, or once
    // it is ending.
    bool Hand(const ClaimedMessage& claimed);
    void Stop();

  private:
    void Run();

    std::string m_portPath;
    uint32_t m_baudRate;
    int32_t m_phoneType;
    MessageDone m_done;
    PortLost m_lost;
    ReceiveHooks m_receive;

    std::mutex m_mutex;  // guards the four below
    std::condition_variable m_wake;
    ClaimedMessage m_next;
    bool m_hasNext = false;
    bool m_stopping = false;
    bool m_ended = false;
    std::thread m_thread;
};
