// The store written once in portable SQL over the connection layer (store/db_connection.h);
// each database is one backend of that layer.
//
// Group commit: Enqueue calls that arrive while a commit is under way wait, and the next of
// them to run commits every request waiting at that moment in one transaction. Each request
// still returns only after the commit that holds its messages; one fsync then serves them
// all. When that shared transaction fails, each request is committed alone again, so one
// request never fails because of another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/db_connection.h"
#include "store/message_store.h"

class CSqlMessageStore : public CMessageStore {
  public:
    // The current time in UTC epoch milliseconds.
    using Clock = std::function<int64_t()>;

    // Brings the database's schema up to date and returns the store of host `hostName`; the
    // reason in the result when it cannot.
    static StoreResult Open(std::unique_ptr<CDbConnection> connection, std::string hostName,
                            Clock nowMs, std::unique_ptr<CSqlMessageStore>& store);

    CSqlMessageStore(const CSqlMessageStore&) = delete;
    CSqlMessageStore& operator=(const CSqlMessageStore&) = delete;

    StoreResult Enqueue(const std::vector<NewMessage>& messages,
                        std::vector<int64_t>& ids) override;
    StoreResult GetMessage(int64_t id, MessageRecord& message) override;
    StoreResult ListMessages(const MessageFilter& filter,
                             std::vector<MessageRecord>& messages) override;
    StoreResult CountMessages(MessageCounts& counts) override;
    // `choose` runs inside the claim's transaction: it must not call the store.
    StoreResult Claim(const std::vector<int64_t>& idleModemIds, const ModemChooser& choose,
                      ClaimedMessage& claimed) override;
    StoreResult RecordOutcome(int64_t messageId, int64_t modemId, const MessageOutcome& outcome,
                              ModemRecord& modem) override;
    StoreResult RecoverInterrupted(int64_t& recovered) override;
    StoreResult UpsertModem(const ModemSighting& sighting, ModemRecord& modem) override;
    StoreResult SetModemState(int64_t modemId, MODEM_STATE_t state,
                              int64_t blockedUntilMs) override;
    StoreResult ListModems(std::vector<ModemRecord>& modems) override;
    const std::string& HostName() const override;
    bool SharedByHosts() const override;
    StoreResult RenewLease(int64_t leaseMs, bool& lapsed) override;
    StoreResult ExpireLeases(std::vector<ExpiredGateway>& expired) override;

    // What the modems receive (sql_inbox_store.cpp).
    StoreResult StoreReceived(const ReceivedPart& part, const ReceiveSettings& settings,
                              ReceiveResult& result) override;
    StoreResult ExpireWaitingParts(const ReceiveSettings& settings,
                                   std::vector<int64_t>& storedIds) override;
    StoreResult ListInbox(const InboxFilter& filter, std::vector<InboxRecord>& rows) override;
    StoreResult GetInbox(int64_t id, InboxRecord& row) override;
    StoreResult DeleteInbox(int64_t id) override;
    void SetInboxObserver(std::function<void(int64_t newestId)> observer) override;
    StoreResult ClaimCommandRun(CommandRun& run) override;
    StoreResult FinishCommandRun(int64_t runId, bool succeeded, int32_t maxRuns,
                                 bool& givenUp) override;
    StoreResult RetryCommandRuns(int32_t maxRuns, int64_t& retried,
                                 std::vector<int64_t>& givenUpInboxIds) override;
    StoreResult RecordDeliveryReport(int64_t modemId, const DeliveryReport& report,
                                     int64_t& messageId) override;

  private:
    struct PendingEnqueue {
        const std::vector<NewMessage>* messages;
        std::vector<int64_t>* ids;
        StoreResult result;
        bool done = false;
    };

    CSqlMessageStore(std::unique_ptr<CDbConnection> connection, std::string hostName, Clock nowMs);

    // With the connection's lock held.
    void CommitGroup(const std::vector<PendingEnqueue*>& group);
    DbResult InsertMessages(const std::vector<const NewMessage*>& messages, int64_t nowMs,
                            std::vector<int64_t>& ids);
    DbResult ReadModem(int64_t modemId, int64_t today, ModemRecord& modem, bool& found);
    DbResult FindModemRow(const ModemSighting& sighting, std::vector<CDbRow>& rows);
    int64_t Today() const;
    // With the connection's lock held, inside a write transaction.
    DbResult InsertInboxRow(const InboxRecord& row, int64_t reference, int64_t count,
                            const ReceiveSettings& settings, int64_t& id);
    DbResult StoreWaitingGroup(const ReceivedPart& group, const ReceiveSettings& settings,
                               int64_t nowMs, std::vector<int64_t>& storedIds);
    // After a commit that stored rows, without the connection's lock.
    void InboxCommitted(const std::vector<int64_t>& storedIds);

    DbResult AdoptOtherNames();

    std::unique_ptr<CDbConnection> m_connection;
    const std::string m_hostName;
    const bool m_shared;
    Clock m_nowMs;
    std::mutex m_connectionMutex;  // one caller at a time on the connection

    std::mutex m_pendingMutex;  // guards the three below
    std::condition_variable m_groupCommitted;
    std::vector<PendingEnqueue*> m_pending;
    bool m_committing = false;

    std::mutex m_observerMutex;
    std::function<void(int64_t)> m_inboxObserver;
};
