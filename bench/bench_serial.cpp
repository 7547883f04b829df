// Timing of reads on a silent serial line, against a pseudo-terminal that never answers:
// - the drivers' read (CComPortBase::Read: one empty read of 512 bytes, 50 + 512 * 1 ms),
// - the probe's read (one read of 255 bytes under 100 / 1 / 500 time-outs, 500 + 255 * 1 ms),
// and the processor time the process spends meanwhile, which must stay near zero: the waits
// sleep in poll(), they do not spin.
//
// "Time" is the wall time of one read, "CPU" the process's processor time over it; the
// counter cpu_per_wall is their ratio.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/serial_port.h"
#include "serial/com_port_base.h"

namespace {

double NowMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// The modem: a pseudo-terminal whose master never writes.
struct SilentLine {
    SilentLine() {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) slavePath = name;
    }
    ~SilentLine() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

// Runs `read` once per iteration and reports wall and processor time per read.
template <typename ReadOnce>
void MeasureSilentReads(benchmark::State& state, ReadOnce readOnce) {
    double wallMs = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        const double wallStart = NowMs(CLOCK_MONOTONIC);
        const double cpuStart = NowMs(CLOCK_PROCESS_CPUTIME_ID);
        readOnce();
        cpuMs += NowMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        wallMs += NowMs(CLOCK_MONOTONIC) - wallStart;
    }
    state.counters["wall_ms"] = benchmark::Counter(wallMs, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["cpu_per_wall"] = wallMs > 0 ? cpuMs / wallMs : 0;
}

void BM_ComPortBaseSilentRead(benchmark::State& state) {
    SilentLine line;
    CComPortBase port(line.slavePath, 9600);
    if (!port.IsOpen()) {
        state.SkipWithError(("cannot open " + line.slavePath).c_str());
        return;
    }
    MeasureSilentReads(state, [&] {
        std::string data;
        port.Read(data);
        benchmark::DoNotOptimize(data);
    });
}
BENCHMARK(BM_ComPortBaseSilentRead)
    ->Iterations(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_ProbeSilentRead(benchmark::State& state) {
    SilentLine line;
    const platform::PortHandle port = platform::OpenPortExclusive(line.slavePath);
    if (port == platform::INVALID_PORT_HANDLE ||
        !platform::SetLineFormat(port, 9600, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE) ||
        !platform::SetPortTimeouts(port, {100, 1, 500, 1, 100})) {
        state.SkipWithError(("cannot set up " + line.slavePath).c_str());
        return;
    }
    MeasureSilentReads(state, [&] {
        char reply[256] = {};
        uint32_t received = 0;
        platform::ReadPort(port, reply, 255, received);
        benchmark::DoNotOptimize(reply);
    });
    platform::ClosePort(port);
}
BENCHMARK(BM_ProbeSilentRead)
    ->Iterations(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
