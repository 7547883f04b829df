// The gateway's durable store: the message queue, the modems and the gateways' leases, behind
// one interface. Every change is one short transaction; a call returns only after its
// transaction committed (or with the reason it did not). Queued messages live in the database,
// not in memory. Every operation may be called from any thread at any time.
//
// A store serves one host, its gateway's name (HostName): the modems it records are that
// host's, and several stores of several hosts may share one database (SharedByHosts).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/inbox_store.h"
#include "store/store_result.h"
#include "store/store_types.h"

// Picks the modem for a message: `able` holds the modems that may take it (never empty), in
// the order their ids were given to Claim. Returns an index into `able`, or a negative number
// to pass this message over (the claim then looks at the next one).
using ModemChooser =
    std::function<int(const MessageRecord& message, const std::vector<ModemRecord>& able)>;

// The queue and the modems here; what the modems receive in CInboxStore.
class CMessageStore : public CInboxStore {
  public:
    ~CMessageStore() override = default;

    // Queues every message in one transaction, all or none; `ids` receives their ids in the
    // order given, ascending. Returns after the commit: an accepted message survives a killed
    // process from then on.
    virtual StoreResult Enqueue(const std::vector<NewMessage>& messages,
                                std::vector<int64_t>& ids) = 0;

    // STORE_NOT_FOUND for an id no message has.
    virtual StoreResult GetMessage(int64_t id, MessageRecord& message) = 0;
    virtual StoreResult ListMessages(const MessageFilter& filter,
                                     std::vector<MessageRecord>& messages) = 0;
    virtual StoreResult CountMessages(MessageCounts& counts) = 0;

    // Hands one queued message to one of the idle ready modems `idleModemIds` (the caller's
    // word: the store does not look at their states). The contract, clause by clause:
    //  1. Only queued messages are looked at, the oldest (lowest id) first.
    //  2. A message that names a host may go only to a given modem of that host, and one that
    //     names a port only to a given modem on that port; one that names neither, to any
    //     given modem.
    //  3. A modem that has taken a message before never gets it again.
    //  4. A message that no given modem may take, or that `choose` passes over, is skipped: it
    //     never holds up the messages after it.
    //  5. `choose` picks among the modems that may take the message (clause 2 and 3).
    //  6. The message becomes `sending` with the chosen modem as the one that last tried it
    //     (its id, host, port, ICCID and IMEI), attempts + 1, and the modem among those that tried
    //     it; `claimed` receives the message and the modem as they are after the change.
    //  7. One transaction does it all, and nothing is ever claimed twice: concurrent claims,
    //     from several threads or from several stores on one database, each get another
    //     message or none.
    //  8. With nothing to claim the answer is STORE_NOT_FOUND, and nothing changed.
    // Ids that name no modem are ignored.
    virtual StoreResult Claim(const std::vector<int64_t>& idleModemIds, const ModemChooser& choose,
                              ClaimedMessage& claimed) = 0;

    // Records what became of a claimed message and counts it for its modem, in one
    // transaction:
    //   OUTCOME_SENT     the message is `sent` at the store's current time; the modem's sent
    //                    today (on the current UTC+8 day; a new day starts again from 1) and
    //                    sent total + 1, failed in a row back to 0; its SIM card's sent today
    //                    + 1 as well (cardSentToday), whichever modem the card was in before.
    //   OUTCOME_RETRY    `queued` again, for another modem; the modem's failed total and
    //                    failed in a row + 1.
    //   OUTCOME_FAILED   `failed`; the modem's counters as for a retry.
    //   OUTCOME_UNKNOWN  `unknown`; the modem's counters stay (it neither refused nor sent).
    // A sent message that asked for a delivery report keeps the outcome's references (one per
    // part) for the reports to come (RecordDeliveryReport). The outcome's error becomes the
    // message's error text. Only a message that is `sending` with this modem takes an outcome:
    // any other gets STORE_CONFLICT (STORE_NOT_FOUND when the id is unknown) and nothing
    // changes. `modem` receives the modem as it is afterwards.
    virtual StoreResult RecordOutcome(int64_t messageId, int64_t modemId,
                                      const MessageOutcome& outcome, ModemRecord& modem) = 0;

    // At start: this host's `sending` messages become `unknown` (their text may or may not
    // have gone out; they are never sent again by themselves); other hosts' gateways may be
    // sending theirs right now. On a database no other host shares, every `sending` message
    // becomes `unknown`, and this host takes over the rows of any other name (the machine was
    // renamed): its modems, and the queued messages that name it. `recovered` receives how
    // many messages became `unknown`.
    virtual StoreResult RecoverInterrupted(int64_t& recovered) = 0;

    // Records a modem of this host as seen. It is known by its IMEI; a modem seen without one
    // by its ICCID (a row that has another IMEI is never taken for it); a port without either
    // by this host and the port. A known modem keeps its id and counters wherever it turns up
    // (on another host too), and takes the new details; a modem seen with an IMEI for the
    // first time takes over the row its ICCID had without one. Another modem still shown on
    // the same port of this host is `gone` afterwards.
    virtual StoreResult UpsertModem(const ModemSighting& sighting, ModemRecord& modem) = 0;

    // STORE_NOT_FOUND for an unknown id.
    virtual StoreResult SetModemState(int64_t modemId, MODEM_STATE_t state,
                                      int64_t blockedUntilMs) = 0;

    // Every modem the store knows, of every host, in id order.
    virtual StoreResult ListModems(std::vector<ModemRecord>& modems) = 0;

    // ---- hosts and leases: time here is the database's clock, the same for every host ----

    // The host this store serves.
    virtual const std::string& HostName() const = 0;
    // True where other hosts' gateways may share the database.
    virtual bool SharedByHosts() const = 0;

    // Takes this host's lease, or renews it, until leaseMs from now. `lapsed` receives true
    // when the lease had run out and another gateway has already taken over what this one
    // left (ExpireLeases): its `sending` messages are `unknown` and its modems `gone`, and its
    // modems' states are this gateway's to record again.
    virtual StoreResult RenewLease(int64_t leaseMs, bool& lapsed) = 0;

    // Takes over from every other gateway whose lease has run out, once per run-out lease:
    // its `sending` messages become `unknown` (never sent again by themselves) and its modems
    // `gone`. Its queued messages stay queued: those that name no host are anyone's to send,
    // those that name its host wait for it. `expired` receives one entry per gateway taken
    // over; concurrent calls from several stores take over each gateway once between them.
    virtual StoreResult ExpireLeases(std::vector<ExpiredGateway>& expired) = 0;
};
