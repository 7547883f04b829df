// Serving several chosen devices at once: each device's work runs on a thread of its own, while
// its results are handed on in list order on the calling thread, each as soon as it and every
// one before it is done. The send and receive flows keep the work (which produces data) apart
// from the printing (which happens only on the calling thread, so console lines never mix).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "records/send_records.h"

// How work(i) ended, as deliver(i) learns it.
struct WorkOutcome {
    bool threw = false;  // work(i) ended by an exception instead of returning
    std::string reason;  // then: the exception's what(), or "unknown exception"
};

// Starts `body` on a new thread; throws (std::system_error) when the system refuses one, as
// the std::thread constructor does. Tests pass their own to make the refusal happen.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// The system's threads.
std::thread StartSystemThread(std::function<void()> body);

// Runs work(i) for every i below ports.size(), all at the same time, each on a thread of its
// own, except that indexes naming the same port run one after another on one thread, in index
// order: a port is never opened twice at once. On the calling thread deliver(i, outcome) is
// called for i = 0, 1, 2, ... each as soon as work(i) has finished and deliver(i - 1) has
// returned. Returns once every work and deliver has run and every thread has ended.
//
// An exception that leaves work(i) is caught on the thread that ran it: deliver(i) is told
// (outcome.threw, with its reason), and every other work, the same port's later ones
// included, runs as if nothing had happened. When `startThread` refuses a thread, that
// thread's indexes are worked on the calling thread when their turn to be delivered comes.
// deliver must not throw.
void RunTargetsInParallel(const std::vector<std::string>& ports,
                          const std::function<void(std::size_t)>& work,
                          const std::function<void(std::size_t, const WorkOutcome&)>& deliver,
                          const ThreadStarter& startThread = StartSystemThread);

// The port path of each target, in list order: the ports RunTargetsInParallel serves.
std::vector<std::string> PortPathsOf(const std::vector<SendTarget>& targets);
