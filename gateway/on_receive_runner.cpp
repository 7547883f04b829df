// The on-receive command's thread: claim a run from the store, run the command, report.
#include "gateway/on_receive_runner.h"

#include <chrono>
#include <utility>

#include "gateway/api_documents.h"
#include "platform/child_process.h"

namespace {

// How often the thread looks at the store without a wake: runs that another gateway on the
// same database stored, and a store that failed.
constexpr uint32_t IDLE_LOOK_MS = 5000;

// Joins the ids with ", " between them: {3, 7, 9} gives "3, 7, 9" and an empty vector gives an
// empty string, so callers only use it when there is at least one id.
std::string IdList(const std::vector<int64_t>& ids) {
    std::string list;
    for (int64_t id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
    return list;
}

}  // namespace

COnReceiveRunner::COnReceiveRunner(CMessageStore& store, std::vector<std::string> command,
                                   CGatewayLog& log)
    : m_store(store), m_command(std::move(command)), m_log(log) {}

COnReceiveRunner::~COnReceiveRunner() {
    Stop();
}

// The failed runs are made pending again before the thread exists, so its first claim already sees
// them. When the store fails, no thread is started, and Stop (and so the destructor) finds
// m_thread not joinable and only sets the flag.
bool COnReceiveRunner::Start(std::string& error) {
    int64_t retried = 0;
    std::vector<int64_t> givenUp;
    const StoreResult result = m_store.RetryCommandRuns(ON_RECEIVE_RUNS, retried, givenUp);
    if (!result.Ok()) {
        error = "cannot read the on-receive command's runs: " + result.message;
        return false;
    }
    if (!givenUp.empty()) {
        m_log.Error("the on-receive command failed " + std::to_string(ON_RECEIVE_RUNS) +
                    " times for inbox message(s) " + IdList(givenUp) + "; given up");
    }
    if (retried > 0) {
        m_log.Info("the on-receive command runs again for " + std::to_string(retried) +
                   " message(s) it failed for before");
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void COnReceiveRunner::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_one();
}

void COnReceiveRunner::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

// The predicate is checked before blocking. A Wake that came while a command was running makes
// this return at once, so a message stored during a run does not wait IDLE_LOOK_MS. Clearing
// m_woken afterwards means one wake ends one pause.
void COnReceiveRunner::Pause(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms),
                    [this] { return m_woken || m_stopping.load(); });
    m_woken = false;
}

// Takes one run per pass. STORE_NOT_FOUND means nothing is pending. A store error also pauses, so
// a failing store is retried every IDLE_LOOK_MS rather than in a tight loop.
void COnReceiveRunner::Run() {
    while (!m_stopping) {
        CommandRun run;
        const StoreResult claimed = m_store.ClaimCommandRun(run);
        if (claimed.status == STORE_NOT_FOUND) {
            Pause(IDLE_LOOK_MS);
            continue;
        }
        if (!claimed.Ok()) {
            m_log.Error("cannot take the on-receive command's next run: " + claimed.message);
            Pause(IDLE_LOOK_MS);
            continue;
        }
        const std::string input = JsonBodyText(InboxJson(run.message)) + "\n";
        // The stop flag goes to the child runner so that a Stop during the run reaches the command
        // instead of waiting out ON_RECEIVE_LIMIT_MS.
        const platform::ChildOutcome outcome =
            platform::RunChild(m_command, input, ON_RECEIVE_LIMIT_MS, &m_stopping);
        bool givenUp = false;
        // The store records the outcome and decides through givenUp whether this was the last
        // allowed run.
        const StoreResult finished =
            m_store.FinishCommandRun(run.id, outcome.Succeeded(), ON_RECEIVE_RUNS, givenUp);
        const std::string subject =
            "the on-receive command for inbox message " + std::to_string(run.message.id);
        // A failure to record is logged, but the outcome is still logged below.
        if (!finished.Ok()) {
            m_log.Error("cannot record how " + subject + " ended: " + finished.message);
        }
        if (outcome.Succeeded()) {
            m_log.Debug(subject + " succeeded");
            continue;
        }
        const std::string how = platform::DescribeChildOutcome(outcome, ON_RECEIVE_LIMIT_MS);
        // The store's givenUp, not run.run, picks between the final error and the warning that
        // promises another run at the next start.
        if (givenUp) {
            m_log.Error(subject + " failed (" + how + ") on its last run of " +
                        std::to_string(ON_RECEIVE_RUNS) + "; given up");
        } else {
            m_log.Warning(subject + " failed (" + how + ") on run " + std::to_string(run.run) +
                          " of " + std::to_string(ON_RECEIVE_RUNS) +
                          "; it runs again at the next start");
        }
    }
}
