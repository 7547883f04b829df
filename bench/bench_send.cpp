// How long the send sequence keeps a modem waiting once the modem has answered.
//
// A scripted modem on a pseudo-terminal answers every command at once; a 71-character text
// goes out as two parts. For each exchange the modem notes when its answer's last byte went
// out and when the program's next command began to arrive. An exchange ends at its final
// result code or prompt, so between the two the program spends only the end of the read that
// took the answer (the 10 ms inter-byte time-out): the goal is at most 15 ms. Before exchanges
// ended at the final result code, every one also waited for an empty read (50 + 512 * 1 ms),
// about 574 ms in all.
//
// Counters: gap_ms_max (the longest such gap), gap_ms_final_answer (the gap after the final
// answer of part 1 up to the AT+CMGS of part 2), gaps_over_goal (gaps longer than the goal;
// should be 0), and beside them gap_ms_goal and gap_ms_before (the figure before the change).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "drivers/command_executor.h"
#include "drivers/phone_ql44_rt_up.h"
#include "serial/com_port_base.h"
#include "tests/unit/drivers/scripted_modem.h"

namespace {

constexpr double GAP_GOAL_MS = 15;
constexpr double GAP_BEFORE_MS = 574;

std::string AnswerAtOnce(const std::string& command) {
    if (command.rfind("AT+CSCA?", 0) == 0) return "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n";
    if (command.rfind("at+cmgf=0", 0) == 0) return "\r\nOK\r\n";
    if (command.rfind("AT+CMGS=", 0) == 0) return "\r\n> ";
    if (!command.empty() && command.back() == '\x1A') return "\r\n+CMGS: 9\r\n\r\nOK\r\n";
    return std::string();
}

double Ms(ScriptedModem::Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_SendTwoPartMessage(benchmark::State& state) {
    double gapMax = 0;
    double finalAnswerGap = 0;
    int overGoal = 0;
    int sends = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScriptedModem modem(AnswerAtOnce);
        CComPortBase link(modem.slavePath(), 9600);
        CPhone_QL44_RT_UP driver;
        if (!modem.ok() || !link.IsOpen()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        state.ResumeTiming();
        if (!RunSendSequence(&driver, &link, "13812345678", std::string(71, 'x'))) {
            state.SkipWithError("the send failed");
            return;
        }
        state.PauseTiming();
        const std::vector<ScriptedModem::Exchange> exchanges = modem.exchanges();
        for (size_t i = 1; i < exchanges.size(); ++i) {
            const double gap = Ms(exchanges[i].firstByte - exchanges[i - 1].answered);
            gapMax = std::max(gapMax, gap);
            if (gap > GAP_GOAL_MS) ++overGoal;
        }
        // Exchanges: CSCA, CMGF, CMGS 1, payload 1, CMGS 2, payload 2.
        if (exchanges.size() == 6) {
            finalAnswerGap += Ms(exchanges[4].firstByte - exchanges[3].answered);
            ++sends;
        }
        state.ResumeTiming();
    }
    state.counters["gap_ms_max"] = gapMax;
    state.counters["gap_ms_final_answer"] = sends > 0 ? finalAnswerGap / sends : 0;
    state.counters["gaps_over_goal"] = overGoal;
    state.counters["gap_ms_goal"] = GAP_GOAL_MS;
    state.counters["gap_ms_before"] = GAP_BEFORE_MS;
}
BENCHMARK(BM_SendTwoPartMessage)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
