// --on-receive COMMAND: the command runs once for every message the gateway stores, with the
// message's JSON (as GET /v1/inbox/{id} answers it) and a line end on its standard input.
//
// The contract:
//  1. The runs wait in the store (the row and its run are one commit), never in memory; one
//     thread of its own runs them one at a time, oldest first, so no modem ever waits for it.
//  2. Each run is a process of its own, started without a shell (platform/child_process.h),
//     killed after ON_RECEIVE_LIMIT_MS.
//  3. A run that fails (an exit code other than 0, a signal, the limit, a command that cannot
//     start) is logged and waits for the next start of the gateway; at most ON_RECEIVE_RUNS
//     runs in all (the first and three retries), then it is given up with a log line.
//  4. Stop kills a run in progress (it counts as failed) and returns once the thread ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/gateway_log.h"
#include "store/message_store.h"

constexpr int32_t ON_RECEIVE_RUNS = 4;
constexpr uint32_t ON_RECEIVE_LIMIT_MS = 30000;

class COnReceiveRunner {
  public:
    COnReceiveRunner(CMessageStore& store, std::vector<std::string> command, CGatewayLog& log);
    ~COnReceiveRunner();
    COnReceiveRunner(const COnReceiveRunner&) = delete;
    COnReceiveRunner& operator=(const COnReceiveRunner&) = delete;

    // Makes the runs that failed before pending again (giving up those that had every run),
    // then starts the thread. False with the reason when the store failed.
    bool Start(std::string& error);
    // A message was stored: its run starts now rather than at the next look at the store.
    void Wake();
    void Stop();

  private:
    void Run();
    // Waits for a wake, the stop, or `ms`.
    void Pause(uint32_t ms);

    CMessageStore& m_store;
    const std::vector<std::string> m_command;
    CGatewayLog& m_log;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    std::atomic<bool> m_stopping{false};
};
