// How long the send sequence keeps a modem waiting once the modem has answered.
//
// A scripted modem on a pseudo-terminal answers every command at once; a 71-character text
// goes out as two parts. For each exchange the modem notes when its answer's last byte went
// out and when the program's next command began to arrive; the gap between the two is the
// program's own time. Goals: a median gap of at most 1 ms and no gap over 3 ms, for a modem
// that ends its lines with CR LF and for one that ends them with a lone CR alike. Before the
// reads woke on data, every gap was the 10 ms pause that ended the read that took the answer
// (median 10.3 ms, at most 16.4 ms); a CR-only modem's answers never counted as ended: each
// exchange waited for an empty read (about 574 ms), and the send of a message the modem had
// accepted failed after the payload's whole budget.
//
// Counters: gap_ms_median, gap_ms_max, gaps_over_max_goal (should be 0), and beside them the
// goals and gap_ms_before (the figure before the change).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "drivers/command_executor.h"
#include "drivers/phone_ql44_rt_up.h"
#include "serial/com_port_base.h"
#include "tests/support/line_ends.h"
#include "tests/unit/drivers/scripted_modem.h"

namespace {

constexpr double MEDIAN_GOAL_MS = 1;
constexpr double MAX_GOAL_MS = 3;
constexpr double GAP_BEFORE_CRLF_MS = 10.3;
constexpr double GAP_BEFORE_CR_MS = 574;

ScriptedModem::Script AnswerAtOnce(bool loneCr) {
    return [loneCr](const std::string& command) {
        std::string reply;
        if (command.rfind("AT+CSCA?", 0) == 0) {
            reply = "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n";
        } else if (command.rfind("at+cmgf=0", 0) == 0) {
            reply = "\r\nOK\r\n";
        } else if (command.rfind("AT+CMGS=", 0) == 0) {
            reply = "\r\n> ";
        } else if (!command.empty() && command.back() == '\x1A') {
            reply = "\r\n+CMGS: 9\r\n\r\nOK\r\n";
        }
        return loneCr ? WithLineEnds(reply, "\r") : reply;
    };
}

double Ms(ScriptedModem::Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_SendTwoPartMessage(benchmark::State& state) {
    const bool loneCr = state.range(0) != 0;
    std::vector<double> gaps;
    for (auto _ : state) {
        state.PauseTiming();
        ScriptedModem modem(AnswerAtOnce(loneCr));
        CComPortBase link(modem.slavePath(), 9600);
        CPhone_QL44_RT_UP driver;
        if (!modem.ok() || !link.IsOpen()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        state.ResumeTiming();
        const SendOutcome outcome =
            RunSendSequence(&driver, &link, "13812345678", std::string(71, 'x'));
        if (outcome.result != SEND_OUTCOME_SENT) {
            state.SkipWithError("the send failed");
            return;
        }
        state.PauseTiming();
        // Exchanges: CSCA, CMGF, CMGS 1, payload 1, CMGS 2, payload 2.
        const std::vector<ScriptedModem::Exchange> exchanges = modem.exchanges();
        for (size_t i = 1; i < exchanges.size(); ++i) {
            gaps.push_back(Ms(exchanges[i].firstByte - exchanges[i - 1].answered));
        }
        state.ResumeTiming();
    }
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps.empty() ? 0 : gaps[gaps.size() / 2];
    const double max = gaps.empty() ? 0 : gaps.back();
    state.counters["gap_ms_median"] = median;
    state.counters["gap_ms_max"] = max;
    state.counters["gaps_over_max_goal"] = static_cast<double>(
        std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > MAX_GOAL_MS; }));
    state.counters["gap_ms_goal_median"] = MEDIAN_GOAL_MS;
    state.counters["gap_ms_goal_max"] = MAX_GOAL_MS;
    state.counters["gap_ms_before"] = loneCr ? GAP_BEFORE_CR_MS : GAP_BEFORE_CRLF_MS;
    state.SetLabel(loneCr ? "lone CR line ends" : "CR LF line ends");
}
BENCHMARK(BM_SendTwoPartMessage)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
