// The seam between the gateway's HTTP side and its modem side (the device check at start and
// the rescans, one worker thread per modem that owns its port, and the dispatcher that claims
// queued messages from the store for idle ready modems).
//
// The contract:
//  1. `vlcheck serve` opens the store, turns interrupted sends into `unknown`
//     (RecoverInterrupted), then calls Start, then starts the HTTP API. Start returns once the
//     modem side runs; it does not wait for the first device check to end.
//  2. The modem side keeps the modem rows (UpsertModem, SetModemState) and the messages' fates
//     (Claim, RecordOutcome) in the store; that is all the HTTP side reads of it. It holds no
//     queued message in memory beyond the one each worker is sending.
//  3. The HTTP side calls MessagesQueued after every commit of new messages, from its own
//     threads, possibly many at once. It must return at once: it only wakes the dispatcher.
//     The dispatcher also claims on its own now and then, so a missed wake-up delays nothing
//     for long.
//  4. At a stop, the HTTP API stops taking requests first; then Stop is called once: no new
//     claim is made, each worker finishes the exchange it is in (recording its outcome) and
//     ends, and Stop returns when every thread of the modem side has ended. The store is
//     closed afterwards; queued messages stay queued for the next start.
//  5. Nothing throws out of these calls; a failure to start is Start's false and its reason.
//  6. The database may go away for a while (a server restarted, a network lost): the store
//     then answers STORE_UNAVAILABLE. A worker keeps the outcome of the exchange it finished
//     and records it again, with a back-off, until the store takes it (or answers that the
//     message is no longer its modem's, STORE_CONFLICT: another gateway found this one's lease
//     run out and made it `unknown`); it claims nothing meanwhile. At a stop with the database
//     still away the message stays `sending`, and the next start makes it `unknown`.
//  7. The modems are this host's (the store's HostName); the rows of other hosts' modems are
//     never changed. When this gateway's lease had run out, the others showed its modems as
//     `gone`: RecordModemsAgain (from any thread; it returns at once) has the dispatcher write
//     the rows of the modems that have workers again, and the next rescan those of the rest.
#pragma once

#include <memory>
#include <string>

#include "gateway/gateway_log.h"
#include "gateway/serve_options.h"
#include "store/message_store.h"

class CModemSide {
  public:
    virtual ~CModemSide() = default;
    virtual bool Start(std::string& error) = 0;
    virtual void MessagesQueued() = 0;
    virtual void RecordModemsAgain() = 0;
    virtual void Stop() = 0;
};

// The modem side the serve command runs. The store and the log outlive it.
std::unique_ptr<CModemSide> MakeModemSide(CMessageStore& store, const ServeOptions& options,
                                          CGatewayLog& log);
