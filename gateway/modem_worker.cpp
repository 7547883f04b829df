// The worker's thread: the port, the driver, one message at a time, and the idle step.
#include "gateway/modem_worker.h"

#include <memory>
#include <system_error>
#include <utility>

#include "codec/program_texts.h"
#include "codec/text_convert.h"
#include "drivers/command_executor.h"
#include "drivers/driver_factory.h"
#include "platform/clock.h"
#include "serial/com_port_base.h"

CModemWorker::CModemWorker(std::string portPath, uint32_t baudRate, int32_t phoneType,
                           MessageDone done, PortLost lost, ReceiveHooks receive)
    : m_portPath(std::move(portPath)),
      m_baudRate(baudRate),
      m_phoneType(phoneType),
      m_done(std::move(done)),
      m_lost(std::move(lost)),
      m_receive(std::move(receive)) {}

CModemWorker::~CModemWorker() {
    Stop();
}

bool CModemWorker::Start() {
    try {
        // Making a thread can throw std::system_error; it becomes false here so that nothing
        // escapes Start.
        m_thread = std::thread([this] { Run(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool CModemWorker::Hand(const ClaimedMessage& claimed) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only one message can wait at a time. It is refused while one is pending or being sent,
        // after Stop, or once the thread has ended, and then the caller still holds the claim.
        if (m_hasNext || m_stopping || m_ended) return false;
        m_next = claimed;
        m_hasNext = true;
    }
    m_wake.notify_one();
    return true;
}

void CModemWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // Join only if the thread was started; after a join the thread is no longer joinable, so the
    // destructor's second Stop returns at once.
    if (m_thread.joinable()) m_thread.join();
}

void CModemWorker::Run() {
    CComPortBase link(m_portPath, m_baudRate);
    std::unique_ptr<CPhoneCardBase> driver = CreatePhoneDriver(m_phoneType);
    // Marking the worker ended under the lock makes every later Hand refuse; m_lost is called
    // outside the lock.
    const auto end = [this](const std::string& reason) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_lost(reason);
    };
    if (!link.IsOpen()) {
        end("cannot open the port: " + AnsiToUtf8(PortErrorText(link.GetErrorCode())));
        return;
    }
    if (!driver) {
        end("no driver for this module");
        return;
    }
    RunInitSequence(driver.get(), &link);
    const bool receiving = static_cast<bool>(m_receive.store);
    const uint32_t sweepMs = m_receive.sweepMs;
    CModemReceiver receiver(*driver, link, m_receive);
    const auto portFailed = [&link] {
        return "the port failed: " + AnsiToUtf8(PortErrorText(link.GetErrorCode()));
    };
    if (receiving) {
        receiver.Configure();
        receiver.ReadStored();
        if (!receiver.Work()) {
            end(portFailed());
            return;
        }
    }

    uint64_t nextSweepMs = platform::MonotonicMs() + sweepMs;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The wait wakes for a handed message or a stop, and otherwise every IDLE_STEP_MS for the
        // idle step.
        m_wake.wait_for(lock, std::chrono::milliseconds(IDLE_STEP_MS),
                        [this] { return m_hasNext || m_stopping; });
        // A handed message is checked before stopping, so one already handed is still sent during
        // a stop.
        if (m_hasNext) {
            const ClaimedMessage claimed = std::move(m_next);
            // The lock is released during the send so that Hand and Stop never block on it.
            // m_hasNext stays true until the end, so no second message is accepted mid-send.
            lock.unlock();
            const ModemSendResult result =
                SendThroughModem(*driver, link, claimed.message.destination, claimed.message.text,
                                 claimed.message.reportRequested);
            // The outcome goes to m_done before a port failure ends the thread, so the exchange is
            // always recorded.
            m_done(claimed, result);
            if (result.portFailed) {
                end(result.error);
                return;
            }
            // Notices that came inside the send's replies.
            if (receiving && !receiver.Work()) {
                end(portFailed());
                return;
            }
            lock.lock();
            m_hasNext = false;
            continue;
        }
        if (m_stopping) return;
        // The idle step: what the modem sent on its own is read and its notices taken up, and a
        // port whose read fails (the device went away) is noticed now.
        lock.unlock();
        std::string heard;
        const WAIT_END_t waited = link.ReadReply(
            heard, [](const std::string&) { return REPLY_INCOMPLETE; },
            platform::MonotonicMs() + IDLE_LISTEN_MS);
        if (waited == WAIT_FAILED) {
            end(portFailed());
            return;
        }
        if (receiving) {
            receiver.Heard(heard);
            // A notice lost on the line leaves its message waiting: the storage is looked
            // through now and then.
            if (platform::MonotonicMs() >= nextSweepMs) {
                receiver.ReadStored();
                // The next sweep is timed from when this one finished, not from when it was due.
                nextSweepMs = platform::MonotonicMs() + sweepMs;
            }
            if (!receiver.Work()) {
                end(portFailed());
                return;
            }
        } else {
            // When not receiving, unsolicited lines are discarded so they do not pile up in the
            // driver.
            driver->m_unsolicited.clear();
        }
        lock.lock();
    }
}
