// The gateway's modem side: the device check at start and every --rescan seconds, a worker per
// modem, and the dispatcher that claims queued messages for idle ready modems.
//
// Threads and what each does:
//   the scanner     checks the ports no worker holds (all of them at start), records every
//                   port's row, and starts a worker for each usable modem;
//   the dispatcher  applies what the workers report (a modem ready again, blocked, at its
//                   daily limit, gone), lifts blocks whose time is over, and claims messages
//                   for the idle ready modems, handing each claim to its worker. It alone
//                   writes the states of the modems that have workers, so they follow each
//                   other in order;
//   the workers     send (modem_worker.h) and record each message's outcome themselves, so a
//                   stop never loses one.
// The dispatcher wakes on MessagesQueued, on a worker's report, and every DISPATCH_TICK_MS.
#include "gateway/modem_side.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "check/device_check.h"
#include "codec/text_convert.h"
#include "drivers/driver_factory.h"
#include "gateway/modem_choice.h"
#include "gateway/modem_sighting.h"
#include "gateway/modem_worker.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace {

constexpr uint32_t DISPATCH_TICK_MS = 500;
// An outcome the store cannot take because the database is out of reach is tried again,
// RECORD_RETRY_MS after the first try and twice as long each time up to RECORD_RETRY_MAX_MS,
// until it is recorded; once the gateway stops, RECORD_TRIES_STOPPING more tries at most.
constexpr uint32_t RECORD_RETRY_MS = 200;
constexpr uint32_t RECORD_RETRY_MAX_MS = 2000;
constexpr int32_t RECORD_TRIES_STOPPING = 5;
// A received message that cannot be committed after this many tries, RECORD_RETRY_MS apart,
// stays on the modem, where the next start finds it.
constexpr int32_t STORE_RECEIVED_TRIES = 5;

// TEST_DELETE_DELAY_VARIABLE: milliseconds, at most a minute; anything else is none.
uint32_t TestDeleteDelayMs() {
    const char* text = std::getenv(TEST_DELETE_DELAY_VARIABLE);
    int64_t ms = 0;
    if (text == nullptr || !ParseDecimal(text, 5, ms) || ms > 60000) return 0;
    return static_cast<uint32_t>(ms);
}

// TEST_SWEEP_VARIABLE: milliseconds, 100 up to RECEIVE_SWEEP_MS; anything else is the usual.
uint32_t SweepMs() {
    const char* text = std::getenv(TEST_SWEEP_VARIABLE);
    int64_t ms = 0;
    if (text == nullptr || !ParseDecimal(text, 5, ms) || ms < 100 || ms > RECEIVE_SWEEP_MS) {
        return RECEIVE_SWEEP_MS;
    }
    return static_cast<uint32_t>(ms);
}

std::string TimeText(int64_t epochMs) {
    return TimestampTextAt(epochMs / 1000);
}

// What a worker tells the dispatcher.
struct WorkerReport {
    int64_t modemId = 0;
    uint64_t worker = 0;    // which of the modem's workers: a modem that moved has had two
    bool portLost = false;  // the worker has ended
    std::string reason;     // why the port was lost
    bool recorded = false;  // the message's outcome is in the store; `modem` is as it left it
    ModemRecord modem;
};

// A modem that has a worker.
struct ModemSlot {
    ModemRecord modem;    // as the store last gave it
    uint64_t serial = 0;  // its worker's number
    std::string portName;
    std::unique_ptr<CModemWorker> worker;
    MODEM_STATE_t state = MODEM_READY;  // ready, busy or blocked
    bool idle = true;                   // no message handed
    bool lost = false;                  // the worker ended: its port failed
};

class CGatewayModemSide : public CModemSide {
  public:
    CGatewayModemSide(CMessageStore& store, const ServeOptions& options, CGatewayLog& log)
        : m_store(store),
          m_options(options),
          m_receiveSettings(ReceiveSettingsOf(options)),
          m_deleteDelayMs(TestDeleteDelayMs()),
          m_sweepMs(SweepMs()),
          m_log(log) {}
    ~CGatewayModemSide() override { Stop(); }

    bool Start(std::string& error) override {
        try {
            m_dispatcher = std::thread([this] { DispatchLoop(); });
        } catch (const std::system_error& e) {
            error = std::string("no thread for the dispatcher: ") + e.what();
            return false;
        }
        try {
            m_scanner = std::thread([this] { ScanLoop(); });
        } catch (const std::system_error& e) {
            error = std::string("no thread for the device check: ") + e.what();
            Stop();
            return false;
        }
        return true;
    }

    void MessagesQueued() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_claimWanted = true;
        }
        m_wake.notify_all();
    }

    void RecordModemsAgain() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_recordAgain = true;
        }
        m_wake.notify_all();
    }

    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped) return;
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_dispatcher.joinable()) m_dispatcher.join();
        if (m_scanner.joinable()) m_scanner.join();
        // Every worker finishes the message it is sending (recording its outcome), all at once.
        std::vector<CModemWorker*> workers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& entry : m_slots) workers.push_back(entry.second.worker.get());
        }
        std::vector<std::thread> stoppers;
        for (CModemWorker* worker : workers) {
            try {
                stoppers.emplace_back([worker] { worker->Stop(); });
            } catch (const std::system_error&) {
                worker->Stop();
            }
        }
        for (std::thread& stopper : stoppers) stopper.join();
        ApplyReports();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots.clear();
        m_stopped = true;
    }

  private:
    // ---- the dispatcher ------------------------------------------------------------------

    void DispatchLoop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::milliseconds(DISPATCH_TICK_MS), [this] {
                return m_stopping || m_claimWanted || m_recordAgain || !m_reports.empty();
            });
            if (m_stopping) break;
            m_claimWanted = false;
            const bool recordAgain = m_recordAgain;
            m_recordAgain = false;
            lock.unlock();
            if (recordAgain) RecordStatesAgain();
            ApplyReports();
            LiftBlocks();
            ClaimForIdleModems();
            lock.lock();
        }
    }

    // The rows of the modems that have workers, written again as the dispatcher knows them.
    void RecordStatesAgain() {
        std::vector<std::pair<int64_t, std::pair<MODEM_STATE_t, int64_t>>> states;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& entry : m_slots) {
                if (entry.second.lost) continue;
                states.push_back(
                    {entry.first, {entry.second.state, entry.second.modem.blockedUntilMs}});
            }
        }
        for (const auto& modem : states)
            SetState(modem.first, modem.second.first, modem.second.second);
    }

    void SetState(int64_t modemId, MODEM_STATE_t state, int64_t blockedUntilMs) {
        const StoreResult result = m_store.SetModemState(modemId, state, blockedUntilMs);
        if (!result.Ok()) {
            m_log.Error("cannot record modem " + std::to_string(modemId) + " as " +
                        ModemStateName(state) + ": " + result.message);
        }
    }

    // Ready again after a message, unless the modem has refused too often in a row or its
    // card has sent its share of the day.
    void AfterMessage(const WorkerReport& report, const std::string& portName) {
        const int64_t now = platform::UtcEpochMilliseconds();
        MODEM_STATE_t state = MODEM_READY;
        int64_t until = 0;
        if (report.recorded && m_options.blockAfter > 0 &&
            report.modem.failedInARow >= m_options.blockAfter) {
            state = MODEM_BLOCKED;
            until = now + static_cast<int64_t>(m_options.blockForSeconds) * 1000;
            m_log.Warning("modem blocked until " + TimeText(until) + ": " +
                              std::to_string(report.modem.failedInARow) +
                              " messages refused in a row",
                          portName);
        } else if (report.recorded && AtDailyLimit(report.modem, m_options.dailyLimit)) {
            state = MODEM_BLOCKED;
            until = NextUtc8DayStartMs(now);
            m_log.Info("modem at its daily limit of " + std::to_string(m_options.dailyLimit) +
                           " messages; ready again at " + TimeText(until),
                       portName);
        }
        SetState(report.modemId, state, until);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_slots.find(report.modemId);
        // A modem found on another port meanwhile has a new worker, which is idle.
        if (found == m_slots.end() || found->second.serial != report.worker) return;
        ModemSlot& slot = found->second;
        if (report.recorded) slot.modem = report.modem;
        slot.state = state;
        slot.modem.blockedUntilMs = until;
        slot.idle = true;
    }

    void ApplyReports() {
        std::deque<WorkerReport> reports;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            reports.swap(m_reports);
        }
        for (const WorkerReport& report : reports) {
            std::unique_ptr<CModemWorker> ended;
            std::unique_lock<std::mutex> lock(m_mutex);
            auto found = m_slots.find(report.modemId);
            if (found == m_slots.end() || found->second.serial != report.worker) continue;
            ModemSlot& slot = found->second;
            if (!report.portLost) {
                if (slot.lost) continue;
                const std::string portName = slot.portName;
                lock.unlock();  // the store is not called under the lock
                AfterMessage(report, portName);
                continue;
            }
            // The port is gone: the row says so, the worker's thread is joined, and the port is
            // free for the next rescan.
            const int64_t modemId = slot.modem.id;
            const int64_t blockedUntilMs = slot.modem.blockedUntilMs;
            const std::string portName = slot.portName;
            ended = std::move(slot.worker);
            m_slots.erase(found);
            lock.unlock();
            if (ended) ended->Stop();
            SetState(modemId, MODEM_GONE, blockedUntilMs);
            m_log.Warning("modem gone: " + report.reason, portName);
        }
    }

    void LiftBlocks() {
        const int64_t now = platform::UtcEpochMilliseconds();
        std::vector<std::pair<int64_t, std::string>> over;  // modem id, port
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& entry : m_slots) {
                ModemSlot& slot = entry.second;
                if (slot.state == MODEM_BLOCKED && !slot.lost && slot.modem.blockedUntilMs <= now) {
                    // Ready from now on for the dispatcher; the row follows.
                    slot.state = MODEM_READY;
                    slot.modem.blockedUntilMs = 0;
                    over.emplace_back(entry.first, slot.portName);
                }
            }
        }
        for (const auto& modem : over) {
            SetState(modem.first, MODEM_READY, 0);
            m_log.Info("modem back: ready again", modem.second);
        }
    }

    void ClaimForIdleModems() {
        const ModemChooser choose = [this](const MessageRecord&,
                                           const std::vector<ModemRecord>& able) {
            return ChooseModem(able, m_options.dailyLimit);
        };
        for (;;) {
            std::vector<int64_t> idle;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopping) return;
                for (const auto& entry : m_slots) {
                    const ModemSlot& slot = entry.second;
                    if (slot.idle && !slot.lost && slot.state == MODEM_READY) {
                        idle.push_back(entry.first);
                    }
                }
            }
            if (idle.empty()) return;
            ClaimedMessage claimed;
            const StoreResult result = m_store.Claim(idle, choose, claimed);
            if (result.status == STORE_NOT_FOUND) {
                m_claimFailing = false;
                return;
            }
            if (!result.Ok()) {
                // Once while the database is away, not at every tick.
                if (!m_claimFailing || result.status != STORE_UNAVAILABLE) {
                    m_log.Error("cannot claim a message: " + result.message);
                }
                m_claimFailing = true;
                return;
            }
            m_claimFailing = false;
            bool handed = false;
            std::string portName;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto found = m_slots.find(claimed.modem.id);
                if (found != m_slots.end() && found->second.worker) {
                    ModemSlot& slot = found->second;
                    handed = slot.worker->Hand(claimed);
                    if (handed) {
                        slot.idle = false;
                        slot.state = MODEM_BUSY;
                    }
                    portName = slot.portName;
                }
            }
            if (handed) {
                m_log.Debug("message " + std::to_string(claimed.message.id) + " handed over",
                            portName);
                SetState(claimed.modem.id, MODEM_BUSY, 0);
            } else {
                // The worker ended since the claim: nothing was written to the modem.
                Record(claimed, MessageOutcome{OUTCOME_RETRY,
                                               "the modem went away before the "
                                               "message was sent"});
            }
        }
    }

    // ---- the workers' reports (on their threads) -----------------------------------------

    bool AnotherModemMayTry(const ClaimedMessage& claimed) {
        if (!claimed.message.port.empty()) return false;  // that port only
        if (claimed.message.attempts >= m_options.attempts) return false;
        // Each attempt was another modem: with more live modems than attempts, one of them has
        // not tried it yet.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto live = std::count_if(m_slots.begin(), m_slots.end(),
                                        [](const auto& entry) { return !entry.second.lost; });
        return live > claimed.message.attempts;
    }

    // Records an outcome, trying again while the database is out of reach: the outcome is
    // kept until it is back. A message whose outcome cannot be recorded (the gateway stopped
    // with the database still away) stays `sending`, and becomes `unknown` at the next start.
    bool Record(const ClaimedMessage& claimed, const MessageOutcome& outcome,
                ModemRecord* after = nullptr) {
        ModemRecord modem;
        StoreResult result;
        uint32_t waitMs = RECORD_RETRY_MS;
        int32_t triesStopping = 0;
        bool told = false;
        for (;;) {
            result = m_store.RecordOutcome(claimed.message.id, claimed.modem.id, outcome, modem);
            if (result.status != STORE_UNAVAILABLE) break;
            if (Stopping() && ++triesStopping > RECORD_TRIES_STOPPING) break;
            if (!told) {
                m_log.Warning("message " + std::to_string(claimed.message.id) +
                                  ": the database is out of reach (" + result.message +
                                  "); its outcome is recorded once it is back",
                              claimed.modem.port);
                told = true;
            }
            platform::SleepMs(waitMs);
            waitMs = std::min(waitMs * 2, RECORD_RETRY_MAX_MS);
        }
        if (!result.Ok()) {
            m_log.Error("cannot record what became of message " +
                            std::to_string(claimed.message.id) + ": " + result.message,
                        claimed.modem.port);
            return false;
        }
        if (after != nullptr) *after = modem;
        return true;
    }

    void OnMessageDone(uint64_t worker, const ClaimedMessage& claimed,
                       const ModemSendResult& result) {
        const MessageOutcome outcome = MessageOutcomeOf(
            result, result.end == MODEM_SEND_NOT_SENT && AnotherModemMayTry(claimed));
        WorkerReport report;
        report.modemId = claimed.modem.id;
        report.worker = worker;
        report.recorded = Record(claimed, outcome, &report.modem);
        const std::string id = "message " + std::to_string(claimed.message.id);
        const std::string error = CGatewayLog::Printable(outcome.error);
        switch (outcome.outcome) {
            case OUTCOME_SENT:
                m_log.Info(id + " sent", claimed.modem.port);
                break;
            case OUTCOME_RETRY:
                m_log.Warning(id + " not sent (" + error + "); queued for another modem",
                              claimed.modem.port);
                break;
            case OUTCOME_FAILED:
                m_log.Warning(id + " failed: " + error, claimed.modem.port);
                break;
            case OUTCOME_UNKNOWN:
                m_log.Warning(id + " unknown: " + error + "; it is not sent again",
                              claimed.modem.port);
                break;
        }
        Report(std::move(report));
    }

    void OnPortLost(uint64_t worker, int64_t modemId, const std::string& reason) {
        WorkerReport report;
        report.modemId = modemId;
        report.worker = worker;
        report.portLost = true;
        report.reason = CGatewayLog::Printable(reason);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_slots.find(modemId);
            if (found != m_slots.end() && found->second.serial == worker) found->second.lost = true;
        }
        Report(std::move(report));
    }

    void Report(WorkerReport report) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(std::move(report));
        }
        m_wake.notify_all();
    }

    // ---- the scanner ---------------------------------------------------------------------

    void ScanLoop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            Scan();
            lock.lock();
            m_wake.wait_for(lock, std::chrono::seconds(std::max(m_options.rescanSeconds, 1)),
                            [this] { return m_stopping; });
        }
    }

    // Checks every port no worker holds, records each one's row, and starts a worker for each
    // usable modem. Rows of modems that were neither seen now nor have a worker are `gone`.
    void Scan() {
        std::vector<std::string> names;
        EnumSerialPorts(names);
        std::set<std::string> held;
        std::set<int64_t> working;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& entry : m_slots) {
                held.insert(entry.second.portName);
                working.insert(entry.first);
            }
        }
        DeviceCheckRequest request;
        request.everyPort = false;
        for (const std::string& name : names) {
            if (held.count(name) == 0) request.portNames.push_back(name);
        }
        request.portWaitMs = 0;
        std::vector<DeviceCheckRecord> records;
        if (!request.portNames.empty()) records = CheckDevices(request);

        std::set<int64_t> seen;
        for (const DeviceCheckRecord& record : records) {
            if (Stopping()) return;
            const ModemFinding finding = FindingOf(record);
            ModemRecord modem;
            const StoreResult result = m_store.UpsertModem(finding.sighting, modem);
            if (!result.Ok()) {
                m_log.Error("cannot record the port: " + result.message, finding.sighting.port);
                continue;
            }
            seen.insert(modem.id);
            LogFinding(finding, modem);
            if (finding.sighting.state == MODEM_READY) StartWorker(record, finding, modem);
        }
        MarkUnseenGone(seen, working);
    }

    bool Stopping() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping;
    }

    void LogFinding(const ModemFinding& finding, const ModemRecord& modem) {
        const std::string& port = finding.sighting.port;
        const MODEM_STATE_t state = finding.sighting.state;
        auto last = m_portStates.find(port);
        const bool changed = last == m_portStates.end() || last->second != state;
        m_portStates[port] = state;
        if (state == MODEM_READY) {
            m_log.Info("modem found: " + DescribeModem(modem), port);
        } else if (changed) {
            m_log.Info(std::string(ModemStateName(state)) + ": " + finding.detail, port);
        } else {
            m_log.Debug(std::string(ModemStateName(state)) + ": " + finding.detail, port);
        }
    }

    void StartWorker(const DeviceCheckRecord& record, const ModemFinding& finding,
                     const ModemRecord& modem) {
        const int64_t modemId = modem.id;
        const uint64_t serial = ++m_workerSerial;
        auto worker = std::make_unique<CModemWorker>(
            record.portPath, finding.baudRate, finding.phoneType,
            [this, serial](const ClaimedMessage& claimed, const ModemSendResult& result) {
                OnMessageDone(serial, claimed, result);
            },
            [this, serial, modemId](const std::string& reason) {
                OnPortLost(serial, modemId, reason);
            },
            ReceiveHooksFor(modem, finding.sighting.port));
        ModemSlot slot;
        slot.serial = serial;
        slot.modem = modem;
        slot.portName = finding.sighting.port;
        const int64_t now = platform::UtcEpochMilliseconds();
        // A block or a daily limit outlives a restart or a trip to another port.
        if (modem.blockedUntilMs > now) {
            slot.state = MODEM_BLOCKED;
        } else if (AtDailyLimit(modem, m_options.dailyLimit)) {
            slot.state = MODEM_BLOCKED;
            slot.modem.blockedUntilMs = NextUtc8DayStartMs(now);
        }
        if (slot.state == MODEM_BLOCKED) {
            SetState(modemId, MODEM_BLOCKED, slot.modem.blockedUntilMs);
            m_log.Info("modem blocked until " + TimeText(slot.modem.blockedUntilMs), slot.portName);
        }
        CModemWorker* started = worker.get();
        slot.worker = std::move(worker);
        std::unique_ptr<CModemWorker> stale;
        std::string stalePort;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
            // The modem answers on another port than its worker's: it was unplugged there
            // without its worker noticing yet. That worker's port is dead; it ends.
            auto old = m_slots.find(modemId);
            if (old != m_slots.end()) {
                stale = std::move(old->second.worker);
                stalePort = old->second.portName;
            }
            m_slots[modemId] = std::move(slot);
        }
        if (stale) {
            stale->Stop();
            m_log.Info("modem moved here from " + stalePort, finding.sighting.port);
        }
        if (!started->Start()) {
            OnPortLost(serial, modemId, "the system refused a thread for the modem");
            return;
        }
        MessagesQueued();  // a new modem may take what waits
    }

    // ---- receiving (on the workers' threads) --------------------------------------------

    ReceiveHooks ReceiveHooksFor(const ModemRecord& modem, const std::string& port) {
        ReceiveHooks hooks;
        const int64_t modemId = modem.id;
        const std::string iccid = modem.iccid;
        hooks.store = [this, modemId, port, iccid](ReceivedPart& part) {
            part.modemId = modemId;
            part.port = port;
            part.iccid = iccid;
            return StoreReceived(part);
        };
        hooks.report = [this, modemId, port](const DeliveryReport& report) {
            int64_t messageId = 0;
            const StoreResult result = m_store.RecordDeliveryReport(modemId, report, messageId);
            const std::string about = "status report " + std::to_string(report.status) +
                                      " for reference " + std::to_string(report.reference);
            if (result.Ok()) {
                m_log.Info(about + ": message " + std::to_string(messageId), port);
            } else if (result.status == STORE_NOT_FOUND) {
                m_log.Info(about + " matches no message", port);
            } else {
                m_log.Error("cannot record " + about + ": " + result.message, port);
            }
        };
        hooks.logInfo = [this, port](const std::string& line) { m_log.Info(line, port); };
        hooks.logWarning = [this, port](const std::string& line) { m_log.Warning(line, port); };
        hooks.keepOnModem = m_options.keepOnModem;
        hooks.deleteDelayMs = m_deleteDelayMs;
        hooks.sweepMs = m_sweepMs;
        return hooks;
    }

    // Commits a received message or part, trying again while the store is busy for a moment.
    bool StoreReceived(const ReceivedPart& part) {
        ReceiveResult received;
        StoreResult result;
        for (int32_t tries = 0; tries < STORE_RECEIVED_TRIES; ++tries) {
            if (tries > 0) platform::SleepMs(RECORD_RETRY_MS);
            result = m_store.StoreReceived(part, m_receiveSettings, received);
            if (result.status != STORE_UNAVAILABLE) break;
        }
        const std::string from = "message from " + CGatewayLog::Printable(part.sender, 40);
        if (!result.Ok()) {
            m_log.Error(
                "cannot store a " + from + ": " + result.message + " (it stays on the modem)",
                part.port);
            return false;
        }
        if (received.known) {
            m_log.Debug(from + " stored before", part.port);
        } else if (received.waiting) {
            m_log.Info("part " + std::to_string(part.partSequence) + " of " +
                           std::to_string(part.partCount) + " of a " + from + " waits for the rest",
                       part.port);
        }
        for (int64_t id : received.storedIds) {
            m_log.Info(from + " stored as inbox message " + std::to_string(id), part.port);
        }
        return true;
    }

    void MarkUnseenGone(const std::set<int64_t>& seen, const std::set<int64_t>& working) {
        std::vector<ModemRecord> modems;
        if (!m_store.ListModems(modems).Ok()) return;
        for (const ModemRecord& modem : modems) {
            // Other hosts' modems are their gateways' to judge.
            if (modem.host != m_store.HostName()) continue;
            if (modem.state == MODEM_GONE || seen.count(modem.id) || working.count(modem.id)) {
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_slots.count(modem.id)) continue;
            }
            SetState(modem.id, MODEM_GONE, modem.blockedUntilMs);
            if (m_portStates.erase(modem.port) > 0 || modem.state == MODEM_READY) {
                m_log.Info("gone: not found on any port", modem.port);
            }
        }
    }

    CMessageStore& m_store;
    const ServeOptions m_options;
    const ReceiveSettings m_receiveSettings;
    const uint32_t m_deleteDelayMs;
    const uint32_t m_sweepMs;
    CGatewayLog& m_log;

    std::mutex m_mutex;  // guards everything below but the threads and m_portStates
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_stopped = false;
    bool m_claimWanted = true;
    bool m_recordAgain = false;            // RecordModemsAgain was called
    std::map<int64_t, ModemSlot> m_slots;  // by modem id
    std::deque<WorkerReport> m_reports;

    std::map<std::string, MODEM_STATE_t> m_portStates;  // the scanner's: what it last logged
    uint64_t m_workerSerial = 0;                        // the scanner's
    bool m_claimFailing = false;                        // the dispatcher's: the last claim failed
    std::thread m_dispatcher;
    std::thread m_scanner;
};

}  // namespace

std::unique_ptr<CModemSide> MakeModemSide(CMessageStore& store, const ServeOptions& options,
                                          CGatewayLog& log) {
    return std::unique_ptr<CModemSide>(new CGatewayModemSide(store, options, log));
}
