// How a child ended, in words; the same on both platforms.
#include "platform/child_process.h"

namespace platform {

std::string DescribeChildOutcome(const ChildOutcome& outcome, uint32_t limitMs) {
    switch (outcome.end) {
        case CHILD_EXITED:
            return "exit code " + std::to_string(outcome.exitCode);
        case CHILD_SIGNALLED:
            return "killed by signal " + std::to_string(outcome.exitCode);
        case CHILD_TIMED_OUT:
            return "killed after " + std::to_string(limitMs / 1000) + " s";
        case CHILD_CANCELLED:
            return "killed at the stop";
        case CHILD_NOT_STARTED:
            break;
    }
    return "could not start: " + outcome.error;
}

}  // namespace platform
