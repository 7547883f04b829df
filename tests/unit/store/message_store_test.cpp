// The queue's behaviour, on every database of StoreFactories(): states and transitions, FIFO
// order, named ports, tried modems, exactly once under concurrent claims, the counters and the
// UTC+8 day, recovery of interrupted sends, and the modems' identities.
#include "store/message_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "unit/store/store_factory.h"

namespace {

// 2024-05-31 23:59:50 at UTC+8: ten seconds before the day turns.
constexpr int64_t BEFORE_MIDNIGHT_MS = 1717171190000;

// Fixture run once per entry of StoreFactories(): each instance holds a test database and a store
// opened on it. The store's clock reads m_now, so a test moves time simply by assigning m_now, and
// every store opened by Open() sees the same time.
class MessageStoreTest : public ::testing::TestWithParam<StoreFactory> {
  protected:
    // Table tests also call SetUp directly to start each case afresh. The old store is destroyed
    // before the database it was opened on is replaced, and m_now returns to BEFORE_MIDNIGHT_MS so
    // createdMs and the day counters compare against a known start.
    void SetUp() override {
        m_store.reset();
        m_now = BEFORE_MIDNIGHT_MS;
        m_database = GetParam().make();
        m_store = Open();
        ASSERT_NE(m_store, nullptr);
    }

    // Opens a further store on the current database, so several stores can share one database. A
    // failed open adds a non-fatal failure with the store's message and still returns whatever
    // pointer came back.
    std::unique_ptr<CMessageStore> Open() {
        StoreResult result;
        std::unique_ptr<CMessageStore> store =
            m_database->OpenStore([this] { return m_now.load(); }, result);
        EXPECT_TRUE(result.Ok()) << result.message;
        return store;
    }

    // Enqueues one batch and returns its ids in batch order. On failure it adds a non-fatal
    // failure and returns whatever ids were filled in.
    std::vector<int64_t> Enqueue(const std::vector<NewMessage>& messages) {
        std::vector<int64_t> ids;
        const StoreResult result = m_store->Enqueue(messages, ids);
        EXPECT_TRUE(result.Ok()) << result.message;
        return ids;
    }

    // Registers a ready modem on `port` and returns its row id. When neither an imei nor an iccid
    // is given, the imei becomes "imei-" plus the port, so each port has its own identity and
    // ClaimTable can check stored.modemImei. Passing only an iccid leaves the imei empty.
    int64_t Modem(const std::string& port, const std::string& imei = "",
                  const std::string& iccid = "") {
        ModemRecord modem;
        const StoreResult result = m_store->UpsertModem(
            ModemSighting{imei.empty() && iccid.empty() ? "imei-" + port : imei, iccid, port,
                          "MG301", MODEM_READY, 20, "CHINA MOBILE"},
            modem);
        EXPECT_TRUE(result.Ok()) << result.message;
        return modem.id;
    }

    // Reads a message by id. A failed read adds a failure and returns a default-constructed
    // record, so the checks that follow fail too rather than crash.
    MessageRecord Get(int64_t id) {
        MessageRecord message;
        const StoreResult result = m_store->GetMessage(id, message);
        EXPECT_TRUE(result.Ok()) << result.message;
        return message;
    }

    // Finds the modem in a full listing, so its counters are the ones ListModems reports at the
    // current m_now. An id that is not listed adds a failure and gives a default record.
    ModemRecord ModemById(int64_t id) {
        std::vector<ModemRecord> modems;
        EXPECT_TRUE(m_store->ListModems(modems).Ok());
        for (const ModemRecord& modem : modems) {
            if (modem.id == id) return modem;
        }
        ADD_FAILURE() << "no modem " << id;
        return ModemRecord{};
    }

    // Claims with the given modems; the first able modem unless `pick` says otherwise.
    bool Claim(const std::vector<int64_t>& idle, ClaimedMessage& claimed,
               const ModemChooser& pick = nullptr) {
        // The default chooser returns index 0: the first entry of the able list handed to it.
        const ModemChooser first = [](const MessageRecord&, const std::vector<ModemRecord>&) {
            return 0;
        };
        const StoreResult result = m_store->Claim(idle, pick ? pick : first, claimed);
        // STORE_NOT_FOUND is the expected answer when nothing can be claimed, so it passes
        // silently and comes back as false; any other non-Ok status also fails the test.
        EXPECT_TRUE(result.Ok() || result.status == STORE_NOT_FOUND) << result.message;
        return result.Ok();
    }

    // Claims exactly message `id` with `modemId` (every other message is passed over).
    void ClaimExactly(int64_t id, int64_t modemId) {
        // The chooser returns -1 for every message but `id`, passing each of them over. Because
        // ASSERT in a helper only leaves the helper, the calling test carries on after a failed
        // claim.
        ClaimedMessage claimed;
        ASSERT_TRUE(Claim({modemId}, claimed,
                          [id](const MessageRecord& m, const std::vector<ModemRecord>&) {
                              return m.id == id ? 0 : -1;
                          }));
        ASSERT_EQ(claimed.message.id, id);
    }

    void Outcome(int64_t id, int64_t modemId, MESSAGE_OUTCOME_t outcome,
                 const std::string& error = "") {
        ModemRecord modem;
        // The modem record filled in by RecordOutcome is discarded here; tests that check counters
        // call RecordOutcome themselves or use ModemById.
        const StoreResult result = m_store->RecordOutcome(id, modemId, {outcome, error}, modem);
        ASSERT_TRUE(result.Ok()) << result.message;
    }

    // Atomic so the clock can be read from the worker threads of the concurrent tests while the
    // test thread writes it.
    std::atomic<int64_t> m_now{BEFORE_MIDNIGHT_MS};
    // Declared before m_store, so at destruction the store goes first and the database it was
    // opened on outlives it.
    std::unique_ptr<CTestDatabase> m_database;
    std::unique_ptr<CMessageStore> m_store;
};

// Round-trips a plain text, a multibyte text with quotes and a named port, and a text holding a
// zero byte.
TEST_P(MessageStoreTest, EnqueuedMessagesComeBackExactlyAsGiven) {
    // The length constructor keeps the "b" after the zero byte; built from a plain literal, the
    // string would end at the zero byte.
    const std::string zeroByte("a\0b", 3);
    const std::vector<NewMessage> given = {
        {"13800138000", "hello", ""},
        {"+8613800138001", "\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80 \"quoted\"", "COM3"},
        {"10086", zeroByte, ""},
    };
    const std::vector<int64_t> ids = Enqueue(given);
    ASSERT_EQ(ids.size(), 3u);
    // Ids within one batch ascend in the order the messages were given.
    EXPECT_TRUE(ids[0] < ids[1] && ids[1] < ids[2]);
    for (std::size_t i = 0; i < given.size(); ++i) {
        const MessageRecord message = Get(ids[i]);
        EXPECT_EQ(message.id, ids[i]);
        EXPECT_EQ(message.destination, given[i].destination);
        EXPECT_EQ(message.text, given[i].text);
        EXPECT_EQ(message.port, given[i].port);
        EXPECT_EQ(message.state, MESSAGE_QUEUED);
        EXPECT_EQ(message.attempts, 0);
        EXPECT_EQ(message.modemId, 0);
        // createdMs is the clock at enqueue; modemId and sentMs stay 0 until a claim and a send.
        EXPECT_EQ(message.createdMs, BEFORE_MIDNIGHT_MS);
        EXPECT_EQ(message.sentMs, 0);
    }
    MessageRecord missing;
    // An id after the last one issued has no row, and the store reports this as STORE_NOT_FOUND
    // rather than as an error.
    EXPECT_EQ(m_store->GetMessage(ids[2] + 1, missing).status, STORE_NOT_FOUND);

    // Still there for a store opened afterwards on the same database.
    m_store.reset();
    m_store = Open();
    EXPECT_EQ(Get(ids[1]).text, given[1].text);
}

TEST_P(MessageStoreTest, ConcurrentRequestsEachKeepTheirOwnIdsInOrder) {
    // Requests from many threads share commits; each still gets its own ids, ascending in
    // its own order, and every message lands under the id it was answered with.
    constexpr int THREADS = 8;
    constexpr int REQUESTS = 25;
    // answers[t][r] holds the ids thread t got for its r-th request. Each thread only appends to
    // its own slot, and the outer vector is sized before any thread starts, so threads never touch
    // the same vector.
    std::vector<std::vector<std::vector<int64_t>>> answers(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([this, t, &answers] {
            for (int r = 0; r < REQUESTS; ++r) {
                std::vector<NewMessage> request;
                for (int m = 0; m < 3; ++m) {
                    // The text "t/r/m" records where the message came from, so each id can later
                    // be matched to its message; thread 2, request 5, message 1 sends "2/5/1" to
                    // "13800131205".
                    request.push_back(
                        {"1380013" + std::to_string(1000 + t * 100 + r),
                         std::to_string(t) + "/" + std::to_string(r) + "/" + std::to_string(m),
                         ""});
                }
                std::vector<int64_t> ids;
                EXPECT_TRUE(m_store->Enqueue(request, ids).Ok());
                answers[t].push_back(ids);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<int64_t> seen;
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(answers[t].size(), static_cast<std::size_t>(REQUESTS));
        for (int r = 0; r < REQUESTS; ++r) {
            const std::vector<int64_t>& ids = answers[t][r];
            ASSERT_EQ(ids.size(), 3u);
            for (int m = 0; m < 3; ++m) {
                // Inserting into the shared set fails for any id handed out twice, whichever
                // threads got it.
                EXPECT_TRUE(seen.insert(ids[m]).second);
                if (m > 0) {
                    EXPECT_LT(ids[m - 1], ids[m]);
                }
                EXPECT_EQ(Get(ids[m]).text,
                          std::to_string(t) + "/" + std::to_string(r) + "/" + std::to_string(m));
            }
        }
    }
    MessageCounts counts;
    ASSERT_TRUE(m_store->CountMessages(counts).Ok());
    // 8 threads × 25 requests × 3 messages = 600 messages, all still queued.
    EXPECT_EQ(counts.byState[MESSAGE_QUEUED], THREADS * REQUESTS * 3);
}

// ---- claims -------------------------------------------------------------------------------

struct ClaimCase {
    // Shown by SCOPED_TRACE. The message and modem numbers in the other fields are positions in
    // messagePorts and modemPorts.
    const char* name;
    std::vector<std::string> messagePorts;     // queued in this order; "" names no port
    std::vector<std::string> modemPorts;       // the known modems
    std::vector<std::pair<int, int>> triedBy;  // (message, modem): taken and queued again
    std::vector<int> idle;                     // modems given to the claim; 9 is unknown
    // A position in messagePorts; the chooser returns -1 for that message.
    int passOver;                              // a message the chooser passes over, or -1
    // An index into the able list handed to the chooser, not into modemPorts.
    int chooseIndex;                           // the able modem the chooser takes
    int expectedMessage;                       // -1: nothing claimed
    // A position in modemPorts; ignored when expectedMessage is -1.
    int expectedModem;
};

// Each row gives the name, message ports, modem ports, tries, idle modems, passOver, chooseIndex,
// expected message and expected modem. In "a message waiting for its port holds up no other",
// messages 0 and 1 want COM2, but only modem 0 (COM1) is idle, so message 2 goes to modem 0. In
// "the chooser's pick", the idle order is {2, 0, 1} and chooseIndex 1 takes the second of those,
// modem 0.
const ClaimCase CLAIM_CASES[] = {
    {"oldest first", {"", "", ""}, {"COM1"}, {}, {0}, -1, 0, 0, 0},
    {"a named port only by its modem", {"COM2"}, {"COM1", "COM2"}, {}, {0, 1}, -1, 0, 0, 1},
    {"a message waiting for its port holds up no other",
     {"COM2", "COM2", ""},
     {"COM1", "COM2"},
     {},
     {0},
     -1,
     0,
     2,
     0},
    {"a named port whose modem is idle keeps its turn",
     {"", "COM2"},
     {"COM1", "COM2"},
     {},
     {1},
     -1,
     0,
     0,
     1},
    {"oldest across ports", {"COM2", "", "COM1"}, {"COM1", "COM2"}, {}, {0, 1}, -1, 0, 0, 1},
    {"a modem that tried it never again", {""}, {"COM1", "COM2"}, {{0, 0}}, {0, 1}, -1, 0, 0, 1},
    {"tried by every idle modem: the next one goes",
     {"", ""},
     {"COM1", "COM2"},
     {{0, 0}, {0, 1}},
     {0, 1},
     -1,
     0,
     1,
     0},
    {"the chooser's pick, among the able in the order given",
     {""},
     {"COM1", "COM2", "COM3"},
     {},
     {2, 0, 1},
     -1,
     1,
     0,
     0},
    {"passed over by the chooser: the next one goes", {"", ""}, {"COM1"}, {}, {0}, 0, 0, 1, 0},
    {"passed over and nothing else", {""}, {"COM1"}, {}, {0}, 0, 0, -1, -1},
    {"nothing queued", {}, {"COM1"}, {}, {0}, -1, 0, -1, -1},
    {"no idle modem", {""}, {"COM1"}, {}, {}, -1, 0, -1, -1},
    {"unknown modem ids are ignored", {""}, {"COM1"}, {}, {9, 0}, -1, 0, 0, 0},
    {"only unknown modems", {""}, {"COM1"}, {}, {9}, -1, 0, -1, -1},
};

TEST_P(MessageStoreTest, ClaimTable) {
    for (const ClaimCase& c : CLAIM_CASES) {
        SCOPED_TRACE(c.name);
        // Calling SetUp here replaces the database that gtest's own SetUp made, so every case
        // starts with no modems and no messages.
        SetUp();  // a fresh database per case
        std::vector<int64_t> modems;
        for (const std::string& port : c.modemPorts) modems.push_back(Modem(port));
        std::vector<int64_t> messages;
        for (const std::string& port : c.messagePorts) {
            messages.push_back(Enqueue({{"13800138000", "text", port}}).at(0));
        }
        // Each try claims exactly that message with that modem and records a retry, so the message
        // is queued again with one more attempt, and that modem counts as having tried it.
        for (const auto& tried : c.triedBy) {
            ClaimExactly(messages[tried.first], modems[tried.second]);
            Outcome(messages[tried.first], modems[tried.second], OUTCOME_RETRY, "+CMS ERROR: 500");
        }
        std::vector<int64_t> idle;
        // Position 9 stands for the modem id 999999, which is never registered.
        for (int index : c.idle) idle.push_back(index == 9 ? 999999 : modems[index]);
        // -1 when no message is to be passed over.
        const int64_t passOverId = c.passOver >= 0 ? messages[c.passOver] : -1;
        ClaimedMessage claimed;
        const bool got = Claim(
            idle, claimed, [&](const MessageRecord& message, const std::vector<ModemRecord>& able) {
                // The chooser must only be called with at least one able modem.
                EXPECT_FALSE(able.empty());
                if (message.id == passOverId) return -1;
                return c.chooseIndex;
            });
        ASSERT_EQ(got, c.expectedMessage >= 0);
        // A case that expects no claim is complete once the ASSERT above holds. Any failed ASSERT
        // in this loop ends the whole test, not just the case.
        if (!got) continue;
        const int64_t id = messages[c.expectedMessage];
        const int64_t modemId = modems[c.expectedModem];
        EXPECT_EQ(claimed.message.id, id);
        EXPECT_EQ(claimed.modem.id, modemId);
        const MessageRecord stored = Get(id);
        EXPECT_EQ(stored.state, MESSAGE_SENDING);
        EXPECT_EQ(stored.modemId, modemId);
        EXPECT_EQ(stored.modemPort, c.modemPorts[c.expectedModem]);
        // A claim copies the modem's port and imei into the message row.
        EXPECT_EQ(stored.modemImei, "imei-" + c.modemPorts[c.expectedModem]);
        // Attempts are the message's earlier tries plus this claim. In "a modem that tried it
        // never again", message 0 was tried once, so it shows 2.
        const auto triesBefore = std::count_if(
            c.triedBy.begin(), c.triedBy.end(),
            [&c](const std::pair<int, int>& tried) { return tried.first == c.expectedMessage; });
        EXPECT_EQ(stored.attempts, static_cast<int32_t>(triesBefore) + 1);
        EXPECT_EQ(claimed.message.state, MESSAGE_SENDING);
        EXPECT_EQ(claimed.message.attempts, stored.attempts);
        // Nothing else changed state.
        MessageCounts counts;
        ASSERT_TRUE(m_store->CountMessages(counts).Ok());
        // Only the claimed message is SENDING, because every earlier try ended in a retry.
        EXPECT_EQ(counts.byState[MESSAGE_SENDING], 1);
    }
}

TEST_P(MessageStoreTest, ClaimsAreFirstInFirstOutAndEndWhenTheQueueIsEmpty) {
    const int64_t modem = Modem("COM1");
    const std::vector<int64_t> ids =
        Enqueue({{"13800000001", "a", ""}, {"13800000002", "b", ""}, {"13800000003", "c", ""}});
    // Each claim is closed with SENT, so the one modem is free for the next message. After three
    // claims, the fourth finds nothing.
    for (int64_t id : ids) {
        ClaimedMessage claimed;
        ASSERT_TRUE(Claim({modem}, claimed));
        EXPECT_EQ(claimed.message.id, id);
        Outcome(id, modem, OUTCOME_SENT);
    }
    ClaimedMessage none;
    EXPECT_FALSE(Claim({modem}, none));
}

TEST_P(MessageStoreTest, ConcurrentClaimsTakeEveryMessageExactlyOnce) {
    constexpr int MESSAGES = 300;
    constexpr int THREADS = 6;
    std::vector<int64_t> modems;
    // Modem i sits on COM(i+1), so thread 0 holds the only COM1 modem.
    for (int i = 0; i < THREADS; ++i) modems.push_back(Modem("COM" + std::to_string(i + 1)));
    std::vector<NewMessage> batch;
    for (int i = 0; i < MESSAGES; ++i) {
        // Every third names the first thread's port.
        batch.push_back({"13800138000", std::to_string(i), i % 3 == 0 ? "COM1" : ""});
    }
    Enqueue(batch);

    // Half the threads share this store; the others have a store of their own on the same
    // database, as other processes would.
    std::vector<std::unique_ptr<CMessageStore>> own;
    // Odd threads get their own store; for even threads own[t] stays null, and threads 0, 2 and 4
    // share m_store.
    for (int t = 0; t < THREADS; ++t) own.push_back(t % 2 == 0 ? nullptr : Open());
    std::vector<std::vector<int64_t>> taken(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The reference is captured by the thread; both m_store and `own` outlive the joins below.
        CMessageStore& store = own[t] ? *own[t] : *m_store;
        threads.emplace_back([&store, &taken, &modems, t] {
            const ModemChooser first = [](const MessageRecord&, const std::vector<ModemRecord>&) {
                return 0;
            };
            // Every outcome is SENT, so nothing returns to the queue. Once a thread gets
            // STORE_NOT_FOUND, nothing is left that its modem could claim.
            for (;;) {
                ClaimedMessage claimed;
                const StoreResult result = store.Claim({modems[t]}, first, claimed);
                if (result.status == STORE_NOT_FOUND) break;
                // A failed ASSERT returns from the lambda and ends only this thread's loop.
                ASSERT_TRUE(result.Ok()) << result.message;
                taken[t].push_back(claimed.message.id);
                ModemRecord modem;
                ASSERT_TRUE(
                    store.RecordOutcome(claimed.message.id, modems[t], {OUTCOME_SENT, ""}, modem)
                        .Ok());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::map<int64_t, int> times;
    for (int t = 0; t < THREADS; ++t) {
        for (int64_t id : taken[t]) {
            times[id] += 1;
            // Threads 1 to 5 hold no COM1 modem, so every message they took must name no port.
            if (t != 0) {
                EXPECT_EQ(Get(id).port, "") << "a COM1 message went through another port";
            }
        }
    }
    // Every one of the 300 messages was taken, each by exactly one thread.
    EXPECT_EQ(times.size(), static_cast<std::size_t>(MESSAGES));
    for (const auto& entry : times) EXPECT_EQ(entry.second, 1) << "message " << entry.first;
    MessageCounts counts;
    ASSERT_TRUE(m_store->CountMessages(counts).Ok());
    EXPECT_EQ(counts.byState[MESSAGE_SENT], MESSAGES);
    int64_t sentTotal = 0;
    // The modems' sentTotal counters add up to one per message sent, across all three stores.
    for (int64_t id : modems) sentTotal += ModemById(id).sentTotal;
    EXPECT_EQ(sentTotal, MESSAGES);
}

// ---- outcomes and counters ----------------------------------------------------------------

TEST_P(MessageStoreTest, OutcomeTable) {
    struct Case {
        MESSAGE_OUTCOME_t outcome;
        MESSAGE_STATE_t state;
        int64_t sentTotal;
        int64_t failedTotal;
        int32_t failedInARow;
    };
    // RETRY puts the message back in the queue and counts a failure. FAILED also counts a failure.
    // UNKNOWN counts neither a send nor a failure.
    const Case cases[] = {
        {OUTCOME_SENT, MESSAGE_SENT, 1, 0, 0},
        {OUTCOME_RETRY, MESSAGE_QUEUED, 0, 1, 1},
        {OUTCOME_FAILED, MESSAGE_FAILED, 0, 1, 1},
        {OUTCOME_UNKNOWN, MESSAGE_UNKNOWN, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        SetUp();
        // Given with an iccid, so the message can be checked for a copy of the card's number.
        const int64_t modemId = Modem("COM4", "861234567890123", "89860012345678901234");
        const int64_t id = Enqueue({{"13800138000", "text", ""}}).at(0);
        ClaimExactly(id, modemId);
        // The outcome comes 1500 ms after the claim, so sentMs can be told apart from createdMs.
        // It is still the same UTC+8 day, so sentToday equals sentTotal.
        m_now += 1500;
        ModemRecord modem;
        ASSERT_TRUE(m_store->RecordOutcome(id, modemId, {c.outcome, "why"}, modem).Ok());
        const MessageRecord message = Get(id);
        EXPECT_EQ(message.state, c.state);
        // The outcome's error text is stored whatever the outcome, even for SENT.
        EXPECT_EQ(message.error, "why");
        EXPECT_EQ(message.sentMs, c.state == MESSAGE_SENT ? BEFORE_MIDNIGHT_MS + 1500 : 0);
        EXPECT_EQ(message.modemId, modemId);
        EXPECT_EQ(message.modemIccid, "89860012345678901234");
        EXPECT_EQ(message.attempts, 1);
        EXPECT_EQ(modem.sentTotal, c.sentTotal);
        EXPECT_EQ(modem.sentToday, c.sentTotal);
        EXPECT_EQ(modem.failedTotal, c.failedTotal);
        EXPECT_EQ(modem.failedInARow, c.failedInARow);
        // The listing, read back from storage, agrees with the record RecordOutcome returned.
        const ModemRecord listed = ModemById(modemId);
        EXPECT_EQ(listed.sentTotal, c.sentTotal);
        EXPECT_EQ(listed.failedInARow, c.failedInARow);

        // A second outcome for the same claim changes nothing.
        ModemRecord again;
        // After any outcome the message is no longer SENDING with this modem, so a further outcome
        // is refused, even for a RETRY that put the message back in the queue.
        EXPECT_EQ(m_store->RecordOutcome(id, modemId, {OUTCOME_SENT, ""}, again).status,
                  STORE_CONFLICT);
        EXPECT_EQ(Get(id).state, c.state);
    }
}

TEST_P(MessageStoreTest, OutcomesOnlyForTheModemThatHasTheMessage) {
    const int64_t first = Modem("COM1");
    const int64_t second = Modem("COM2");
    const int64_t id = Enqueue({{"13800138000", "text", ""}}).at(0);
    ModemRecord modem;
    // An outcome for a message that nobody has claimed is a conflict.
    EXPECT_EQ(m_store->RecordOutcome(id, first, {OUTCOME_SENT, ""}, modem).status,
              STORE_CONFLICT);  // still queued
    ClaimExactly(id, first);
    // Only the modem holding the claim may report on it; another modem gets a conflict and the
    // message stays SENDING.
    EXPECT_EQ(m_store->RecordOutcome(id, second, {OUTCOME_SENT, ""}, modem).status, STORE_CONFLICT);
    // An unknown message id gives STORE_NOT_FOUND rather than a conflict.
    EXPECT_EQ(m_store->RecordOutcome(id + 100, first, {OUTCOME_SENT, ""}, modem).status,
              STORE_NOT_FOUND);
    EXPECT_EQ(Get(id).state, MESSAGE_SENDING);
    EXPECT_EQ(ModemById(second).sentTotal, 0);
}

TEST_P(MessageStoreTest, RetriesGoElsewhereAndFailuresInARowEndWithASend) {
    const int64_t a = Modem("COM1");
    const int64_t b = Modem("COM2");
    const int64_t id = Enqueue({{"13800138000", "text", ""}}).at(0);
    const int64_t other = Enqueue({{"13800138001", "text", ""}}).at(0);
    ClaimExactly(id, a);
    Outcome(id, a, OUTCOME_RETRY, "+CMS ERROR: 500");
    // The second retry is on a different message, so failedInARow counts across messages and
    // reaches 2.
    ClaimExactly(other, a);
    Outcome(other, a, OUTCOME_RETRY, "+CMS ERROR: 500");
    EXPECT_EQ(ModemById(a).failedInARow, 2);

    // Only b may take either now.
    ClaimedMessage claimed;
    // Modem a has tried both queued messages, so a alone can claim nothing. With b added, the
    // oldest message goes to b on its second attempt.
    EXPECT_FALSE(Claim({a}, claimed));
    ASSERT_TRUE(Claim({a, b}, claimed));
    EXPECT_EQ(claimed.message.id, id);
    EXPECT_EQ(claimed.modem.id, b);
    EXPECT_EQ(claimed.message.attempts, 2);
    EXPECT_EQ(Get(id).error, "+CMS ERROR: 500");  // the last error stays until the outcome
    Outcome(id, b, OUTCOME_SENT);
    // The SENT outcome carries an empty error, which replaces the stored one.
    EXPECT_EQ(Get(id).error, "");
    EXPECT_EQ(Get(id).modemPort, "COM2");

    // a's run of refusals ends with its next send.
    const int64_t third = Enqueue({{"13800138002", "text", ""}}).at(0);
    ClaimExactly(third, a);
    Outcome(third, a, OUTCOME_SENT);
    const ModemRecord modem = ModemById(a);
    // One send resets failedInARow to 0, while failedTotal keeps both refusals.
    EXPECT_EQ(modem.failedInARow, 0);
    EXPECT_EQ(modem.failedTotal, 2);
    EXPECT_EQ(modem.sentTotal, 1);
}

TEST_P(MessageStoreTest, SentTodayCountsTheUtcPlus8Day) {
    const int64_t modemId = Modem("COM1");
    const std::vector<int64_t> ids =
        Enqueue({{"13800000001", "a", ""}, {"13800000002", "b", ""}, {"13800000003", "c", ""}});
    ClaimExactly(ids[0], modemId);
    Outcome(ids[0], modemId, OUTCOME_SENT);
    ClaimExactly(ids[1], modemId);
    Outcome(ids[1], modemId, OUTCOME_SENT);
    EXPECT_EQ(ModemById(modemId).sentToday, 2);

    // 9999 ms later it is still the same UTC+8 day.
    m_now = BEFORE_MIDNIGHT_MS + 9999;  // 23:59:59.999 at UTC+8
    EXPECT_EQ(ModemById(modemId).sentToday, 2);
    m_now = BEFORE_MIDNIGHT_MS + 10000;  // 00:00:00 at UTC+8 (16:00 UTC)
    // The count drops to 0 at the next read, with no write in between.
    EXPECT_EQ(ModemById(modemId).sentToday, 0);
    ClaimExactly(ids[2], modemId);
    // A claim alone does not count as a send.
    EXPECT_EQ(ModemById(modemId).sentToday, 0);
    Outcome(ids[2], modemId, OUTCOME_SENT);
    const ModemRecord modem = ModemById(modemId);
    // The new day counts only the send after midnight, while sentTotal keeps all three.
    EXPECT_EQ(modem.sentToday, 1);
    EXPECT_EQ(modem.sentTotal, 3);
}

TEST_P(MessageStoreTest, ACardsCountOfTheDayFollowsItIntoAnotherModem) {
    const std::string card = "89860012345678901234";
    const int64_t first = Modem("COM1", "861111111111111", card);
    const std::vector<int64_t> ids =
        Enqueue({{"13800000001", "a", ""}, {"13800000002", "b", ""}, {"13800000003", "c", ""}});
    ClaimExactly(ids[0], first);
    Outcome(ids[0], first, OUTCOME_SENT);
    ClaimExactly(ids[1], first);
    ModemRecord modem;
    ASSERT_TRUE(m_store->RecordOutcome(ids[1], first, {OUTCOME_SENT, ""}, modem).Ok());
    // cardSentToday counts the day's sends made with this card, here two through the first modem.
    EXPECT_EQ(modem.cardSentToday, 2);

    // The card moves to another modem: that modem has sent nothing, its card has sent two.
    const int64_t second = Modem("COM2", "862222222222222", card);
    EXPECT_EQ(ModemById(second).sentToday, 0);
    EXPECT_EQ(ModemById(second).cardSentToday, 2);
    ClaimExactly(ids[2], second);
    ASSERT_TRUE(m_store->RecordOutcome(ids[2], second, {OUTCOME_SENT, ""}, modem).Ok());
    EXPECT_EQ(modem.sentToday, 1);
    // The second modem has sent one message itself; the card has now sent three across both
    // modems.
    EXPECT_EQ(modem.cardSentToday, 3);

    // A modem without a known card counts its own; a new UTC+8 day starts from 0.
    EXPECT_EQ(ModemById(Modem("COM3")).cardSentToday, 0);
    m_now = BEFORE_MIDNIGHT_MS + 10000;
    // At the turn of the UTC+8 day the card's count starts again from 0.
    EXPECT_EQ(ModemById(second).cardSentToday, 0);
}

// ---- recovery -----------------------------------------------------------------------------

TEST_P(MessageStoreTest, InterruptedSendsBecomeUnknownAndAreNeverClaimedAgain) {
    const int64_t modemId = Modem("COM1");
    const std::vector<int64_t> ids =
        Enqueue({{"13800000001", "a", ""}, {"13800000002", "b", ""}, {"13800000003", "c", ""}});
    ClaimExactly(ids[0], modemId);
    Outcome(ids[0], modemId, OUTCOME_SENT);
    ClaimExactly(ids[1], modemId);  // killed while this one was going out

    // Reopening the store on the same database stands for the process starting again.
    m_store.reset();
    m_store = Open();
    int64_t recovered = 0;
    ASSERT_TRUE(m_store->RecoverInterrupted(recovered).Ok());
    // The one message left SENDING is turned into UNKNOWN, and the count reports it.
    EXPECT_EQ(recovered, 1);
    const MessageRecord interrupted = Get(ids[1]);
    EXPECT_EQ(interrupted.state, MESSAGE_UNKNOWN);
    // The recovered message gets an error text, and the port of the modem that held it is kept.
    EXPECT_FALSE(interrupted.error.empty());
    EXPECT_EQ(interrupted.modemPort, "COM1");
    EXPECT_EQ(Get(ids[0]).state, MESSAGE_SENT);

    ClaimedMessage claimed;
    // The UNKNOWN message is skipped, so the next claim takes ids[2], and after that nothing is
    // left.
    ASSERT_TRUE(Claim({modemId}, claimed));
    EXPECT_EQ(claimed.message.id, ids[2]);
    EXPECT_FALSE(Claim({modemId}, claimed));
    ModemRecord modem;
    // A late outcome for the recovered message is refused.
    EXPECT_EQ(m_store->RecordOutcome(ids[1], modemId, {OUTCOME_SENT, ""}, modem).status,
              STORE_CONFLICT);
    ASSERT_TRUE(m_store->RecoverInterrupted(recovered).Ok());
    // RecoverInterrupted can be called again at any time; here it catches the claim on ids[2].
    EXPECT_EQ(recovered, 1);  // the claim just made
}

// ---- listing ------------------------------------------------------------------------------

TEST_P(MessageStoreTest, ListingsAndCounts) {
    const int64_t modemId = Modem("COM1");
    std::vector<NewMessage> batch;
    for (int i = 0; i < 7; ++i) batch.push_back({"13800138000", std::to_string(i), ""});
    const std::vector<int64_t> ids = Enqueue(batch);
    // This leaves ids[1] sent, ids[4] failed, ids[5] sending and the other four queued.
    ClaimExactly(ids[1], modemId);
    Outcome(ids[1], modemId, OUTCOME_SENT);
    ClaimExactly(ids[4], modemId);
    Outcome(ids[4], modemId, OUTCOME_FAILED, "+CMS ERROR: 304");
    ClaimExactly(ids[5], modemId);

    auto listed = [this](MessageFilter filter) {
        std::vector<MessageRecord> messages;
        EXPECT_TRUE(m_store->ListMessages(filter, messages).Ok());
        std::vector<int64_t> result;
        for (const MessageRecord& m : messages) result.push_back(m.id);
        return result;
    };
    // With the first field true the state is ignored and all seven come back in id order. The
    // third field is an exclusive lower bound on the id and the fourth is the most rows returned.
    EXPECT_EQ(listed({true, MESSAGE_QUEUED, 0, 100}), ids);
    // After ids[2], two rows are returned: ids[3] and ids[4].
    EXPECT_EQ(listed({true, MESSAGE_QUEUED, ids[2], 2}), (std::vector<int64_t>{ids[3], ids[4]}));
    // With the first field false, only the four queued messages come back.
    EXPECT_EQ(listed({false, MESSAGE_QUEUED, 0, 100}),
              (std::vector<int64_t>{ids[0], ids[2], ids[3], ids[6]}));
    EXPECT_EQ(listed({false, MESSAGE_QUEUED, ids[2], 1}), (std::vector<int64_t>{ids[3]}));
    EXPECT_EQ(listed({false, MESSAGE_FAILED, 0, 100}), (std::vector<int64_t>{ids[4]}));
    EXPECT_EQ(listed({false, MESSAGE_UNKNOWN, 0, 100}), (std::vector<int64_t>{}));
    // Nothing comes after the last id, and a limit of 0 returns nothing.
    EXPECT_EQ(listed({true, MESSAGE_QUEUED, ids[6], 100}), (std::vector<int64_t>{}));
    EXPECT_EQ(listed({true, MESSAGE_QUEUED, 0, 0}), (std::vector<int64_t>{}));

    MessageCounts counts;
    ASSERT_TRUE(m_store->CountMessages(counts).Ok());
    EXPECT_EQ(counts.byState[MESSAGE_QUEUED], 4);
    EXPECT_EQ(counts.byState[MESSAGE_SENDING], 1);
    EXPECT_EQ(counts.byState[MESSAGE_SENT], 1);
    EXPECT_EQ(counts.byState[MESSAGE_FAILED], 1);
    EXPECT_EQ(counts.byState[MESSAGE_UNKNOWN], 0);
}

// ---- modems -------------------------------------------------------------------------------

TEST_P(MessageStoreTest, AModemKeepsItsRowWhereverItTurnsUp) {
    ModemRecord modem;
    // Registered with both an imei and an iccid, so it can later be recognised by either.
    ASSERT_TRUE(m_store
                    ->UpsertModem({"861234567890123", "89860012345678901234", "COM3", "MG301",
                                   MODEM_READY, 20, "CHINA MOBILE"},
                                  modem)
                    .Ok());
    const int64_t id = modem.id;
    const int64_t message = Enqueue({{"13800138000", "text", ""}}).at(0);
    // One send gives the row counters of 1, which later show whether a sighting landed on the same
    // row.
    ClaimExactly(message, id);
    Outcome(message, id, OUTCOME_SENT);

    struct Case {
        const char* name;
        ModemSighting sighting;
        bool sameRow;
    };
    // The sightings are applied one after another, each against the state the one before it left.
    const Case cases[] = {
        {"unplugged",
         {"861234567890123", "89860012345678901234", "COM3", "MG301", MODEM_GONE, 99, ""},
         true},
        {"back on another port",
         {"861234567890123", "89860012345678901234", "COM7", "MG301", MODEM_READY, 25, "CMCC"},
         true},
        {"its IMEI not read this time: known by its card",
         {"", "89860012345678901234", "COM7", "MG301", MODEM_READY, 25, "CMCC"},
         true},
        {"its card taken out: still its IMEI",
         {"861234567890123", "", "COM7", "MG301", MODEM_NO_SIM, 25, ""},
         true},
        {"its card in another modem: another row",
         {"869999999999999", "89860012345678901234", "COM8", "M35", MODEM_READY, 10, ""},
         false},
        {"a port without a modem", {"", "", "COM9", "", MODEM_NOT_MODEM, 99, ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_store->UpsertModem(c.sighting, modem).Ok());
        // The port, state, rssi and iccid follow the latest sighting, even when the iccid is
        // empty.
        EXPECT_EQ(modem.id == id, c.sameRow);
        EXPECT_EQ(modem.port, c.sighting.port);
        EXPECT_EQ(modem.state, c.sighting.state);
        EXPECT_EQ(modem.rssi, c.sighting.rssi);
        EXPECT_EQ(modem.iccid, c.sighting.iccid);
        if (c.sameRow) {
            // The imei stays in the row even when a sighting could not read it.
            EXPECT_EQ(modem.imei, "861234567890123");
            EXPECT_EQ(modem.sentTotal, 1);
            EXPECT_EQ(modem.sentToday, 1);
        } else {
            EXPECT_EQ(modem.sentTotal, 0);
        }
    }
    std::vector<ModemRecord> modems;
    ASSERT_TRUE(m_store->ListModems(modems).Ok());
    // Three rows: the first modem, the other modem holding its card, and the COM9 port row.
    EXPECT_EQ(modems.size(), 3u);

    // The same port without a modem twice is one row; a modem found there later replaces it,
    // and the port row is gone.
    ModemRecord port;
    // A second sighting of COM9 with no modem finds the same row and adds none.
    ASSERT_TRUE(m_store->UpsertModem({"", "", "COM9", "", MODEM_NOT_MODEM, 99, ""}, port).Ok());
    ASSERT_TRUE(m_store->ListModems(modems).Ok());
    EXPECT_EQ(modems.size(), 3u);
    // A modem found on COM9 gets its own ready row, and the earlier port-only row is marked
    // MODEM_GONE.
    ASSERT_TRUE(
        m_store->UpsertModem({"860000000000001", "", "COM9", "M35", MODEM_READY, 5, ""}, modem)
            .Ok());
    EXPECT_EQ(ModemById(port.id).state, MODEM_GONE);
    EXPECT_EQ(ModemById(modem.id).state, MODEM_READY);
}

TEST_P(MessageStoreTest, AModemFirstKnownByItsCardKeepsItsRowOnceItsImeiIsRead) {
    ModemRecord first;
    ASSERT_TRUE(
        m_store->UpsertModem({"", "89860000000000000001", "COM3", "", MODEM_READY, 9, ""}, first)
            .Ok());
    ModemRecord later;
    ASSERT_TRUE(m_store
                    ->UpsertModem({"861111111111111", "89860000000000000001", "COM3", "MG301",
                                   MODEM_READY, 9, ""},
                                  later)
                    .Ok());
    // The row first created from the card alone is kept and gains the imei once it is read.
    EXPECT_EQ(later.id, first.id);
    EXPECT_EQ(later.imei, "861111111111111");
}

TEST_P(MessageStoreTest, ModemStates) {
    const int64_t id = Modem("COM2");
    // The modem is blocked until 600000 ms (ten minutes) after the start time.
    ASSERT_TRUE(m_store->SetModemState(id, MODEM_BLOCKED, BEFORE_MIDNIGHT_MS + 600000).Ok());
    const ModemRecord modem = ModemById(id);
    EXPECT_EQ(modem.state, MODEM_BLOCKED);
    EXPECT_EQ(modem.blockedUntilMs, BEFORE_MIDNIGHT_MS + 600000);
    // An unknown modem id gives STORE_NOT_FOUND.
    EXPECT_EQ(m_store->SetModemState(id + 50, MODEM_READY, 0).status, STORE_NOT_FOUND);
}

// Every test runs once per database from StoreFactories(), each run named by StoreFactoryName.
INSTANTIATE_TEST_SUITE_P(Stores, MessageStoreTest, ::testing::ValuesIn(StoreFactories()),
                         StoreFactoryName);

}  // namespace
