// The receiving half of the gateway's store: what the modems receive goes into the inbox, and
// what the service centres report of sent messages onto those messages. As everywhere in the
// store, every change is one short transaction and a call returns after its commit.
//
// Nothing received is lost and nothing is stored twice:
//  1. A message (or part) is deleted from its modem only after StoreReceived committed it.
//  2. The store keeps the key of everything it stored (modem, storage, key), also after its
//     inbox row is deleted, so a message found again (after a crash between the commit and the
//     delete, or left on the modem) is recognised and changes nothing.
//  3. The parts of a long message wait in the store, not in memory, for as long as the part
//     wait; they are joined by modem, sender, reference and count, in their own order, whatever
//     order they came in. Once the wait is over the message is stored with the parts that came
//     (complete false); a part that comes later is stored as a row of its own.
//  4. With the on-receive command, every row gets a pending run in the same transaction that
//     stores it; a run that failed waits for the next start, at most a given number of runs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "store/inbox_types.h"
#include "store/store_result.h"

class CInboxStore {
  public:
    virtual ~CInboxStore() = default;

    // Stores a received message or part (see the contract above). A part that completes its
    // message, or that finds its place taken by a part of an older message with the same
    // reference (which is then stored with what it has), commits whole rows too.
    virtual StoreResult StoreReceived(const ReceivedPart& part, const ReceiveSettings& settings,
                                      ReceiveResult& result) = 0;

    // Stores every long message whose first waiting part came more than the part wait ago, with
    // the parts that came (complete false). `storedIds` receives the new rows.
    virtual StoreResult ExpireWaitingParts(const ReceiveSettings& settings,
                                           std::vector<int64_t>& storedIds) = 0;

    // The inbox in id order; STORE_NOT_FOUND from GetInbox and DeleteInbox for an id no row
    // has. Deleting a row drops its pending command run, never its key.
    virtual StoreResult ListInbox(const InboxFilter& filter, std::vector<InboxRecord>& rows) = 0;
    virtual StoreResult GetInbox(int64_t id, InboxRecord& row) = 0;
    virtual StoreResult DeleteInbox(int64_t id) = 0;

    // Called after every commit of this store that added inbox rows, with the newest id, on the
    // committing thread; it must return at once. One observer; a new one replaces the last,
    // null none.
    virtual void SetInboxObserver(std::function<void(int64_t newestId)> observer) = 0;

    // The on-receive command's runs. ClaimCommandRun takes the oldest pending run (STORE_NOT_FOUND
    // when there is none), counts it and holds it for the caller, who reports with
    // FinishCommandRun: a run that succeeded is done; one that failed waits for the next start,
    // unless it was the last of `maxRuns` (`givenUp` true). At the start, RetryCommandRuns makes
    // the failed runs pending again (a run still held, which a stopped process never finished,
    // counts as failed) and gives up those that had `maxRuns` already: `givenUpInboxIds`
    // receives their rows, `retried` how many wait again.
    virtual StoreResult ClaimCommandRun(CommandRun& run) = 0;
    virtual StoreResult FinishCommandRun(int64_t runId, bool succeeded, int32_t maxRuns,
                                         bool& givenUp) = 0;
    virtual StoreResult RetryCommandRuns(int32_t maxRuns, int64_t& retried,
                                         std::vector<int64_t>& givenUpInboxIds) = 0;

    // A status report that came through modem `modemId`: matched to the part sent through that
    // modem with the report's reference (RecordOutcome kept them) whose destination is the
    // report's recipient, the newest such part first, and not to one a final report already
    // decided. The part takes the report, and its message the outcome of all its parts.
    // `messageId` receives the message; STORE_NOT_FOUND when no part matches (nothing changed).
    virtual StoreResult RecordDeliveryReport(int64_t modemId, const DeliveryReport& report,
                                             int64_t& messageId) = 0;
};
