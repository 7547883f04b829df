// What the modems receive, on every database of StoreFactories(): each message stored once
// (also after its row is deleted, after a restart, from another storage or modem), long
// messages joined in any order and across restarts, stored incomplete after the part wait with
// late parts on their own, the on-receive command's runs and retries, and delivery reports
// matched to the parts that were sent.
#include "store/inbox_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "store/message_store.h"
#include "unit/store/store_factory.h"

namespace {

// Start of the test clock in milliseconds since the epoch; receivedMs and every wait are measured
// from it.
constexpr int64_t START_MS = 1717171190000;
// The part wait passed to every StoreReceived and ExpireWaitingParts call: ten minutes, counted
// from a long message's first part, after which the message is stored with the parts it has.
constexpr int64_t PART_WAIT_MS = 600000;
// Run limit passed to FinishCommandRun and RetryCommandRuns: the fourth run is the last.
constexpr int32_t MAX_RUNS = 4;

// Widens each byte to one UTF-16 unit, so only ASCII input gives the same characters.
std::u16string Units(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Runs every test once per database that StoreFactories() yields. The store reads its time from
// m_now, which tests move forward by hand instead of sleeping.
class InboxStoreTest : public ::testing::TestWithParam<StoreFactory> {
  protected:
    void SetUp() override {
        // LongMessageTable calls SetUp again for each case, so the previous case's store is
        // released before its database is replaced.
        m_store.reset();
        m_now = START_MS;
        MAKE_TEST_DATABASE_OR_SKIP(m_database, GetParam().make);
        m_store = Open();
        ASSERT_NE(m_store, nullptr);
        ModemRecord modem;
        // Registers the one modem that the parts and sent messages refer to; its id goes into each
        // ReceivedPart.
        ASSERT_TRUE(m_store
                        ->UpsertModem({"861234567890123", "89860012345678901234", "COM3", "MG301",
                                       MODEM_READY, 20, ""},
                                      modem)
                        .Ok());
        m_modemId = modem.id;
    }

    std::unique_ptr<CMessageStore> Open() {
        StoreResult result;
        // The clock callback reads m_now at each call, so a WAIT_MS step moves the store's time
        // without reopening it.
        std::unique_ptr<CMessageStore> store =
            m_database->OpenStore([this] { return m_now.load(); }, result);
        EXPECT_TRUE(result.Ok()) << result.message;
        return store;
    }

    // Acts as a process restart: the store is closed and opened again on the same database, so
    // only what the database holds carries over.
    void Restart() {
        m_store.reset();
        m_store = Open();
        ASSERT_NE(m_store, nullptr);
    }

    // Builds a single-part message. Together with the storage and the modem id, its key decides
    // whether the message was seen before, as the first test shows.
    ReceivedPart Message(const std::string& key, const std::string& text,
                         const std::string& sender = "+8613812345678") {
        ReceivedPart part;
        part.modemId = m_modemId;
        part.port = "COM3";
        part.iccid = "89860012345678901234";
        part.storage = "SM";
        part.key = key;
        part.sender = sender;
        part.text = Units(text);
        part.time = "2024-05-31 17:30:05";
        return part;
    }

    ReceivedPart Part(int32_t reference, int32_t count, int32_t sequence, const std::string& text,
                      const std::string& sender = "+8613812345678") {
        // The key holds sender, reference, count, sequence and text, so a different text for the
        // same part position is a different PDU.
        ReceivedPart part =
            Message("pdu-" + sender + "-" + std::to_string(reference) + "-" +
                        std::to_string(count) + "-" + std::to_string(sequence) + "-" + text,
                    text, sender);
        part.reference = reference;
        part.partCount = count;
        part.partSequence = sequence;
        // Part times differ by sequence, and part 3 ends in :03, so a joined row's time shows
        // which part it came from.
        part.time = "2024-05-31 17:30:0" + std::to_string(sequence % 10);
        return part;
    }

    // Fails the test on any store error and returns what the store reported: the ids of stored
    // rows and the known and waiting flags.
    ReceiveResult Store(const ReceivedPart& part, bool runCommand = false) {
        ReceiveResult result;
        const StoreResult stored =
            m_store->StoreReceived(part, ReceiveSettings{PART_WAIT_MS, runCommand}, result);
        EXPECT_TRUE(stored.Ok()) << stored.message;
        return result;
    }

    // Returns the ids of rows stored because their part wait ran out; LongMessageTable ignores
    // them and checks the inbox instead.
    std::vector<int64_t> Expire() {
        std::vector<int64_t> ids;
        const StoreResult result =
            m_store->ExpireWaitingParts(ReceiveSettings{PART_WAIT_MS, false}, ids);
        EXPECT_TRUE(result.Ok()) << result.message;
        return ids;
    }

    std::vector<InboxRecord> Inbox() {
        std::vector<InboxRecord> rows;
        // Filter {0, 1000} asks for up to 1000 rows after id 0, which covers every row a test
        // makes.
        EXPECT_TRUE(m_store->ListInbox(InboxFilter{0, 1000}, rows).Ok());
        return rows;
    }

    std::atomic<int64_t> m_now{START_MS};
    std::unique_ptr<CTestDatabase> m_database;
    std::unique_ptr<CMessageStore> m_store;
    int64_t m_modemId = 0;
};

// ---- once each -------------------------------------------------------------------------

TEST_P(InboxStoreTest, AMessageIsStoredOnceHoweverOftenItIsFound) {
    // The key is the PDU as read from the modem; the text is set below.
    ReceivedPart message = Message("07911326040000F0040B911346610089F60000", "");
    // Text that is not ASCII, a character outside the BMP and a NUL unit survive.
    message.text = u"\u4f60\u597d \U0001F600 a";
    message.text.push_back(u'\0');
    const ReceiveResult first = Store(message);
    ASSERT_EQ(first.storedIds.size(), 1u);
    EXPECT_FALSE(first.known);

    InboxRecord row;
    ASSERT_TRUE(m_store->GetInbox(first.storedIds[0], row).Ok());
    // Stored as UTF-8. The two CJK characters take 3 bytes each, the space 1, the emoji from its
    // surrogate pair 4, then space, "a" and the NUL: 14 bytes in all.
    EXPECT_EQ(row.text, std::string("\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80 a\0", 14));
    EXPECT_EQ(row.sender, "+8613812345678");
    EXPECT_EQ(row.time, "2024-05-31 17:30:05");
    EXPECT_EQ(row.port, "COM3");
    EXPECT_EQ(row.iccid, "89860012345678901234");
    // receivedMs is the store's clock at storage time, not the time the message carries.
    EXPECT_EQ(row.receivedMs, START_MS);
    EXPECT_EQ(row.parts, 1);
    EXPECT_TRUE(row.complete);

    // Found again: after a crash before its deletion, left on the modem, after a restart, and
    // after a client deleted its row.
    EXPECT_TRUE(Store(message).known);
    // The message is still known after a restart, so the record of its key lives in the database.
    Restart();
    EXPECT_TRUE(Store(message).known);
    // Deleting the row keeps the record of its key, so the message stays known and no new row
    // appears; a second delete finds nothing.
    ASSERT_TRUE(m_store->DeleteInbox(first.storedIds[0]).Ok());
    EXPECT_EQ(m_store->DeleteInbox(first.storedIds[0]).status, STORE_NOT_FOUND);
    const ReceiveResult again = Store(message);
    EXPECT_TRUE(again.known);
    EXPECT_TRUE(again.storedIds.empty());
    EXPECT_TRUE(Inbox().empty());

    // The same bytes in another storage or on another modem are another message.
    ReceivedPart elsewhere = message;
    elsewhere.storage = "ME";
    EXPECT_EQ(Store(elsewhere).storedIds.size(), 1u);
    elsewhere.modemId = m_modemId + 1;
    EXPECT_EQ(Store(elsewhere).storedIds.size(), 1u);
    EXPECT_EQ(Inbox().size(), 2u);

    ReceiveResult refused;
    // An empty key, or one a byte longer than MAX_RECEIVED_KEY_BYTES, is refused with
    // STORE_FAILED.
    EXPECT_EQ(m_store->StoreReceived(Message("", "x"), ReceiveSettings{}, refused).status,
              STORE_FAILED);
    EXPECT_EQ(m_store
                  ->StoreReceived(Message(std::string(MAX_RECEIVED_KEY_BYTES + 1, 'A'), "x"),
                                  ReceiveSettings{}, refused)
                  .status,
              STORE_FAILED);
}

TEST_P(InboxStoreTest, TheInboxPagesInIdOrderAndTellsItsObserver) {
    std::vector<int64_t> seen;
    // The observer receives the newest inbox id after each commit that adds a row, so the list of
    // ids it saw equals the ids stored.
    m_store->SetInboxObserver([&seen](int64_t newest) { seen.push_back(newest); });
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(Store(Message("key" + std::to_string(i), std::to_string(i))).storedIds.at(0));
    }
    Store(Message("key0", "0"));      // known: no commit to tell of
    Store(Part(9, 2, 1, "waiting"));  // a part that waits: no row yet
    EXPECT_EQ(seen, ids);

    std::vector<InboxRecord> rows;
    // InboxFilter{after, limit}: rows with ids above ids[1], two at most, which are ids[2] and
    // ids[3].
    ASSERT_TRUE(m_store->ListInbox(InboxFilter{ids[1], 2}, rows).Ok());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, ids[2]);
    EXPECT_EQ(rows[1].text, "3");
    EXPECT_EQ(rows[1].host, TEST_HOST);  // the host of the modem that received it
    // Asking for rows after the newest id gives an empty list, not an error.
    ASSERT_TRUE(m_store->ListInbox(InboxFilter{ids[4], 10}, rows).Ok());
    EXPECT_TRUE(rows.empty());
    InboxRecord row;
    EXPECT_EQ(m_store->GetInbox(ids[4] + 100, row).status, STORE_NOT_FOUND);
}

// ---- long messages ---------------------------------------------------------------------

// One step of a long message's arrival.
struct Arrival {
    // PART stores a part, WAIT_MS moves the clock forward, EXPIRE runs ExpireWaitingParts and
    // RESTART reopens the store.
    enum Kind { PART, WAIT_MS, EXPIRE, RESTART } kind;
    // PART: part `sequence` of 3 of the message with `reference` from `sender`; its text is
    // `text`, else that part's of "Hello long world". Another text is another PDU.
    int32_t sequence = 0;
    int32_t reference = 7;
    const char* sender = "+8613812345678";
    const char* text = nullptr;
    int64_t ms = 0;  // WAIT_MS
};

const char SENDER[] = "+8613812345678";
// Indexed by sequence, so entry 0 is unused and parts 1 to 3 join to "Hello long world".
const char* const PART_TEXTS[] = {"", "Hello ", "long ", "world"};

Arrival Arrive(int32_t sequence, int32_t reference = 7, const char* sender = SENDER,
               const char* text = nullptr) {
    // Aggregate order is kind, sequence, reference, sender, text, and then ms, which only Wait
    // sets.
    return Arrival{Arrival::PART, sequence, reference, sender, text};
}
Arrival Wait(int64_t ms) {
    return Arrival{Arrival::WAIT_MS, 0, 0, SENDER, nullptr, ms};
}
// Only the kind is given; every other field keeps its default.
const Arrival EXPIRE{Arrival::EXPIRE};
const Arrival RESTART{Arrival::RESTART};

struct Expected {
    std::string text;
    int32_t parts;
    bool complete;
};

struct LongMessageCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<Expected> rows;  // the inbox at the end, in id order
};

// Each case builds a fresh database through SetUp, plays its arrivals in order and compares the
// whole inbox with the expected rows. In "a missing part", part 3 comes at 0 and part 1 at 1000
// ms. At 600000 ms, one part wait after part 3, EXPIRE stores "Hello world" as 2 incomplete parts.
// Part 2, coming 60 s later, is stored at once as a row of its own.
TEST_P(InboxStoreTest, LongMessageTable) {
    const Expected whole{"Hello long world", 3, true};
    const LongMessageCase cases[] = {
        {"in order", {Arrive(1), Arrive(2), Arrive(3)}, {whole}},
        {"out of order, minutes apart",
         {Arrive(3), Wait(240000), Arrive(1), Wait(240000), Arrive(2)},
         {whole}},
        {"across restarts", {Arrive(2), RESTART, Arrive(3), RESTART, Arrive(1)}, {whole}},
        {"the same part twice is stored once",
         {Arrive(1), Arrive(1), Arrive(2), Arrive(3)},
         {whole}},
        {"waiting before the part wait is over", {Arrive(1), Wait(PART_WAIT_MS - 1), EXPIRE}, {}},
        {"a missing part: stored after the wait, the late one alone",
         {Arrive(3), Wait(1000), Arrive(1), Wait(PART_WAIT_MS - 1000), EXPIRE, Wait(60000),
          Arrive(2)},
         {{"Hello world", 2, false}, {"long ", 1, false}}},
        {"the wait counts from the first part",
         {Arrive(1), Wait(PART_WAIT_MS - 1), Arrive(2), Wait(1), EXPIRE},
         {{"Hello long ", 2, false}}},
        {"a part long after its message was stored starts a message of its own",
         {Arrive(1), Wait(PART_WAIT_MS), EXPIRE, Wait(PART_WAIT_MS + 1), Arrive(2), Arrive(3),
          Arrive(1, 7, SENDER, "Again ")},
         {{"Hello ", 1, false}, {"Again long world", 3, true}}},
        {"a reused reference stores the older message with what it has",
         {Arrive(1), Arrive(2), Arrive(2, 7, SENDER, "other ")},
         {{"Hello long ", 2, false}}},
        {"messages apart by sender or reference",
         {Arrive(1, 7, "10086"), Arrive(1, 8), Arrive(1), Arrive(2, 8), Arrive(3, 8), Arrive(2),
          Arrive(3), Arrive(2, 7, "10086"), Arrive(3, 7, "10086")},
         {whole, whole, whole}},
    };
    for (const LongMessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new database and a clock back at START_MS, and SCOPED_TRACE
        // names the case in any failure.
        SetUp();
        for (const Arrival& arrival : c.arrivals) {
            switch (arrival.kind) {
                case Arrival::PART:
                    Store(
                        Part(arrival.reference, 3, arrival.sequence,
                             arrival.text != nullptr ? arrival.text : PART_TEXTS[arrival.sequence],
                             arrival.sender));
                    break;
                case Arrival::WAIT_MS:
                    // Moves the store's clock without sleeping; the next store call sees the new
                    // time.
                    m_now += arrival.ms;
                    break;
                case Arrival::EXPIRE:
                    Expire();
                    break;
                case Arrival::RESTART:
                    Restart();
                    break;
            }
        }
        const std::vector<InboxRecord> rows = Inbox();
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].text, c.rows[i].text) << i;
            EXPECT_EQ(rows[i].parts, c.rows[i].parts) << i;
            EXPECT_EQ(rows[i].complete, c.rows[i].complete) << i;
        }
    }
}

TEST_P(InboxStoreTest, AJoinedMessageKeepsACharacterItsPartsShare) {
    // U+1F600 is D83D DE00; a sender that splits by code units puts one half in each part.
    ReceivedPart first = Part(3, 2, 1, "");
    first.text = u"smile \xD83D";
    ReceivedPart second = Part(3, 2, 2, "");
    second.text = u"\xDE00!";
    // The second part comes first and waits; storing the first part then completes the message.
    EXPECT_TRUE(Store(second).waiting);
    const ReceiveResult joined = Store(first);
    ASSERT_EQ(joined.storedIds.size(), 1u);
    InboxRecord row;
    ASSERT_TRUE(m_store->GetInbox(joined.storedIds[0], row).Ok());
    // The units are joined before conversion, so the two surrogate halves become one 4-byte UTF-8
    // character.
    EXPECT_EQ(row.text, "smile \xf0\x9f\x98\x80!");
    EXPECT_EQ(row.time, second.time);  // the last part's, as the reading command shows it
}

// ---- the on-receive command ------------------------------------------------------------

TEST_P(InboxStoreTest, CommandRunsAreRetriedAtTheNextStartAFewTimes) {
    // Three messages ask for the command and get runs; the fourth does not. Deleting the third
    // leaves it with no run to claim.
    const int64_t failing = Store(Message("a", "fails"), true).storedIds.at(0);
    const int64_t succeeding = Store(Message("b", "succeeds"), true).storedIds.at(0);
    const int64_t deleted = Store(Message("c", "deleted"), true).storedIds.at(0);
    Store(Message("d", "no command"), false);
    ASSERT_TRUE(m_store->DeleteInbox(deleted).Ok());

    // True when a run was claimed; STORE_NOT_FOUND only means nothing is ready and does not fail
    // the test.
    auto claim = [this](CommandRun& run) {
        const StoreResult result = m_store->ClaimCommandRun(run);
        EXPECT_TRUE(result.Ok() || result.status == STORE_NOT_FOUND) << result.message;
        return result.Ok();
    };
    // Returns givenUp, which the store sets when a failed run has used up MAX_RUNS.
    auto finish = [this](const CommandRun& run, bool succeeded) {
        bool givenUp = false;
        EXPECT_TRUE(m_store->FinishCommandRun(run.id, succeeded, MAX_RUNS, givenUp).Ok());
        return givenUp;
    };
    // RetryCommandRuns makes failed and interrupted runs claimable again and reports how many
    // there were and which ids it gave up; retried starts at -1 so a value left unset would show.
    auto retry = [this](int64_t expectRetried, std::vector<int64_t> expectGivenUp) {
        int64_t retried = -1;
        std::vector<int64_t> givenUp;
        ASSERT_TRUE(m_store->RetryCommandRuns(MAX_RUNS, retried, givenUp).Ok());
        EXPECT_EQ(retried, expectRetried);
        EXPECT_EQ(givenUp, expectGivenUp);
    };

    CommandRun run;
    // Runs are claimed in id order, so the failing message comes first, as run 1.
    ASSERT_TRUE(claim(run));
    EXPECT_EQ(run.message.id, failing);
    EXPECT_EQ(run.message.text, "fails");
    EXPECT_EQ(run.run, 1);
    EXPECT_FALSE(finish(run, false));
    ASSERT_TRUE(claim(run));
    EXPECT_EQ(run.message.id, succeeding);
    EXPECT_FALSE(finish(run, true));
    EXPECT_FALSE(claim(run)) << "a failed run waits for the next start; a deleted row has none";

    // Start 2: retried and failing again; start 3: the process stops in the middle of the run.
    retry(1, {});
    ASSERT_TRUE(claim(run));
    EXPECT_EQ(run.run, 2);
    EXPECT_FALSE(finish(run, false));
    retry(1, {});
    ASSERT_TRUE(claim(run));
    EXPECT_EQ(run.run, 3);
    Restart();
    // Start 4: the interrupted run counted; the last one.
    retry(1, {});
    ASSERT_TRUE(claim(run));
    EXPECT_EQ(run.run, MAX_RUNS);
    // Run 4 reaches MAX_RUNS, so its failure gives it up at once and the next retry finds nothing.
    EXPECT_TRUE(finish(run, false));
    retry(0, {});
    EXPECT_FALSE(claim(run));

    // A last run that a stop interrupted is given up at the next start.
    const int64_t interrupted = Store(Message("e", "interrupted"), true).storedIds.at(0);
    // Runs 1 to 3 fail and are retried each time; run 4 is then claimed and interrupted by the
    // restart, so the next start gives it up instead of retrying it.
    for (int32_t i = 1; i < MAX_RUNS; ++i) {
        ASSERT_TRUE(claim(run));
        finish(run, false);
        retry(1, {});
    }
    ASSERT_TRUE(claim(run));
    EXPECT_EQ(run.run, MAX_RUNS);
    Restart();
    retry(0, {interrupted});
}

// ---- delivery reports ------------------------------------------------------------------

class DeliveryReportTest : public InboxStoreTest {
  protected:
    // Queues, claims and sends a message through the modem, its parts answered `references`.
    int64_t Sent(const std::string& destination, bool report, std::vector<int32_t> references) {
        std::vector<int64_t> ids;
        // Queues one message whose last field asks for a delivery report or not; its id comes back
        // in ids.
        EXPECT_TRUE(m_store->Enqueue({{destination, "text", "", "", report}}, ids).Ok());
        ClaimedMessage claimed;
        // Claims on the one registered modem; the test expects the claimed message to be the one
        // just queued.
        EXPECT_TRUE(m_store
                        ->Claim(
                            {m_modemId},
                            [](const MessageRecord&, const std::vector<ModemRecord>&) { return 0; },
                            claimed)
                        .Ok());
        EXPECT_EQ(claimed.message.id, ids.at(0));
        MessageOutcome outcome;
        // One reference per sent part, as the modem answered them. RecordOutcome keeps them so
        // that reports can later be matched to parts.
        outcome.references = std::move(references);
        ModemRecord modem;
        EXPECT_TRUE(m_store->RecordOutcome(ids.at(0), m_modemId, outcome, modem).Ok());
        return ids.at(0);
    }

    STORE_STATUS_t Report(int32_t reference, const std::string& recipient, int32_t status,
                          int64_t& messageId, int64_t modemId = 0) {
        // A modemId of 0 stands for the registered modem. The report time ends in reference % 10,
        // so reference 6 gives 09:00:06.
        return m_store
            ->RecordDeliveryReport(
                modemId != 0 ? modemId : m_modemId,
                DeliveryReport{reference, recipient, status,
                               "2024-06-01 09:00:0" + std::to_string(reference % 10)},
                messageId)
            .status;
    }

    MessageRecord Get(int64_t id) {
        MessageRecord message;
        EXPECT_TRUE(m_store->GetMessage(id, message).Ok());
        return message;
    }
};

TEST_P(DeliveryReportTest, ReportsDecideTheirMessageOncePerPart) {
    const int64_t plain = Sent("13800138000", false, {5});
    const int64_t single = Sent("13800138001", true, {6});
    const int64_t twoParts = Sent("+8613800138002", true, {7, 8});
    EXPECT_FALSE(Get(plain).reportRequested);
    const MessageRecord waiting = Get(single);
    EXPECT_TRUE(waiting.reportRequested);
    EXPECT_EQ(waiting.reportOutcome, DELIVERY_PENDING);
    // Until a deciding report arrives the outcome is pending, and reportCode -1 means that no
    // report has come yet.
    EXPECT_EQ(waiting.reportCode, -1);

    int64_t matched = 0;
    // Only the sending modem, the reference and the recipient together find a part.
    EXPECT_EQ(Report(5, "+8613800138000", 0, matched), STORE_NOT_FOUND);  // no report asked
    EXPECT_EQ(Report(6, "+8613800138009", 0, matched), STORE_NOT_FOUND);
    EXPECT_EQ(Report(6, "+8613800138001", 0, matched, m_modemId + 1), STORE_NOT_FOUND);
    EXPECT_EQ(Report(9, "+8613800138001", 0, matched), STORE_NOT_FOUND);
    EXPECT_EQ(Get(single).reportCode, -1);

    // Still trying, then delivered.
    EXPECT_EQ(Report(6, "+8613800138001", 0x20, matched), STORE_OK);
    EXPECT_EQ(matched, single);
    MessageRecord message = Get(single);
    EXPECT_EQ(message.reportOutcome, DELIVERY_PENDING);
    EXPECT_EQ(message.reportCode, 0x20);
    // The destination 13800138001 was matched as +8613800138001 and now as 8613800138001; status 0
    // decides the part as delivered at 09:00:06.
    EXPECT_EQ(Report(6, "8613800138001", 0x00, matched), STORE_OK);
    message = Get(single);
    EXPECT_EQ(message.reportOutcome, DELIVERY_DELIVERED);
    EXPECT_EQ(message.reportCode, 0);
    EXPECT_EQ(message.reportTime, "2024-06-01 09:00:06");
    // Decided: a further report with its reference matches nothing.
    EXPECT_EQ(Report(6, "8613800138001", 0x41, matched), STORE_NOT_FOUND);
    EXPECT_EQ(Get(single).reportOutcome, DELIVERY_DELIVERED);

    // Two parts: delivered only once both are; the first part's report leaves it pending.
    EXPECT_EQ(Report(8, "8613800138002", 0x00, matched), STORE_OK);
    EXPECT_EQ(Get(twoParts).reportOutcome, DELIVERY_PENDING);
    EXPECT_EQ(Report(7, "8613800138002", 0x00, matched), STORE_OK);
    EXPECT_EQ(Get(twoParts).reportOutcome, DELIVERY_DELIVERED);
}

TEST_P(DeliveryReportTest, OneFailedPartFailsTheMessageAndReferencesComeRound) {
    const int64_t older = Sent("13800138000", true, {200, 201});
    // Both messages have a part with reference 200, and the newer one is undecided, so it takes
    // the first report.
    const int64_t newer = Sent("13800138000", true, {200});  // the reference came round
    int64_t matched = 0;
    // The newest undecided part with the reference takes the report.
    EXPECT_EQ(Report(200, "13800138000", 0x00, matched), STORE_OK);
    EXPECT_EQ(matched, newer);
    // With the newer message decided, the next report for 200 goes to the older message's part,
    // and status 0x41 fails that part.
    EXPECT_EQ(Report(200, "13800138000", 0x41, matched), STORE_OK);
    EXPECT_EQ(matched, older);
    // Part 201 is delivered, but one failed part fails the message. The failing report's code and
    // time stay: 200 % 10 gives 09:00:00, not the 09:00:01 of the later report.
    EXPECT_EQ(Report(201, "13800138000", 0x00, matched), STORE_OK);
    const MessageRecord message = Get(older);
    EXPECT_EQ(message.reportOutcome, DELIVERY_FAILED);
    EXPECT_EQ(message.reportCode, 0x41);
    EXPECT_EQ(message.reportTime, "2024-06-01 09:00:00");
    EXPECT_EQ(Get(newer).reportOutcome, DELIVERY_DELIVERED);
}

// Each suite is instantiated once per factory, and the cases are named by StoreFactoryName.
INSTANTIATE_TEST_SUITE_P(Stores, InboxStoreTest, ::testing::ValuesIn(StoreFactories()),
                         StoreFactoryName);
INSTANTIATE_TEST_SUITE_P(Stores, DeliveryReportTest, ::testing::ValuesIn(StoreFactories()),
                         StoreFactoryName);

}  // namespace
