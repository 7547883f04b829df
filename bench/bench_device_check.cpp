// A whole device check over 1, 16, 64 and 255 simulated ports, silent and answering, with the
// wall time and the process's CPU time of each check; and over the 255 ports, the status
// command's check and document beside the interactive check and its table.
//
// The ports are probed in parallel, so a check should cost about as much as its slowest port:
// the goals are that 255 silent ports take no more than 1.2 times one silent port, and that
// the process's CPU time stays under a tenth of the wall time (the probe threads wait on
// their lines; they must not spin). The status command should cost what the interactive
// check costs (the same wall time within noise). The goals are reported after the runs.
//
// The simulator is found through VLCHECK_MODEMSIM, else next to this program in the build
// tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "console/check_console.h"

namespace {

// One running vlcheck-modemsim with a generated scenario.
class CSimulator {
  public:
    CSimulator() = default;
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;
    ~CSimulator() { Stop(); }

    bool Start(int ports, bool silent, std::string& error) {
        const std::string binary = SimulatorPath();
        if (binary.empty()) {
            error = "vlcheck-modemsim not found (set VLCHECK_MODEMSIM)";
            return false;
        }
        char pattern[] = "/tmp/vlcheck-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            error = "no temporary directory";
            return false;
        }
        m_dir = pattern;
        m_mapDir = m_dir + "/map";
        const std::string scenario = m_dir + "/scenario.json";
        std::ofstream(scenario) << Scenario(ports, silent);

        int out[2];
        if (pipe(out) != 0) {
            error = "no pipe";
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const int devNull = open("/dev/null", O_RDWR);
            if (devNull >= 0) {
                dup2(devNull, STDIN_FILENO);
                dup2(devNull, STDERR_FILENO);
            }
            execl(binary.c_str(), binary.c_str(), "--map-dir", m_mapDir.c_str(), "--scenario",
                  scenario.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        const bool ready = m_pid > 0 && WaitReady(out[0]);
        close(out[0]);
        if (!ready) error = "the simulator did not get ready: " + binary;
        return ready;
    }

    const std::string& MapDir() const { return m_mapDir; }

    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
            m_dir.clear();
        }
    }

  private:
    static std::string SimulatorPath() {
        if (const char* path = std::getenv("VLCHECK_MODEMSIM")) return path;
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::string();
        const auto build = self.parent_path().parent_path();
        for (const auto& candidate :
             {build / "vlcheck-modemsim", build / "tools" / "modemsim" / "vlcheck-modemsim"}) {
            if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        return std::string();
    }

    // Answering modems cycle through the families, half at each speed; silent ones never
    // answer.
    static std::string Scenario(int ports, bool silent) {
        static const char* const families[] = {"MG301",  "ME909S", "CLM920",  "WISMOQ",
                                               "Q2406B", "MC323",  "SIEMENS", "GENERIC"};
        std::string text = "{\"modems\": [";
        for (int i = 0; i < ports; ++i) {
            if (i > 0) text += ",";
            text += "{\"port\": \"COM" + std::to_string(i + 1) + "\", \"family\": \"" +
                    families[i % 8] + "\", \"speed\": " + (i % 2 == 0 ? "9600" : "115200");
            if (silent) text += ", \"silent\": true";
            text += "}";
        }
        return text + "]}";
    }

    static bool WaitReady(int fd) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n <= 0) return false;
            line.append(buffer, static_cast<std::size_t>(n));
            if (line.find('\n') != std::string::npos) return line.compare(0, 5, "ready") == 0;
        }
        return false;
    }

    pid_t m_pid = -1;
    std::string m_dir;
    std::string m_mapDir;
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Starts the simulated ports and points the serial map at them; false (the benchmark skipped
// with the reason) when they cannot be started.
bool StartMappedSimulator(CSimulator& simulator, int ports, bool silent, benchmark::State& state) {
    std::string error;
    if (!simulator.Start(ports, silent, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    setenv("VLCHECK_SERIAL_MAP", simulator.MapDir().c_str(), 1);
    return true;
}

struct Measured {
    double wallMs = 0;
    double cpuMs = 0;
};
std::map<std::pair<int, bool>, Measured> gMeasured;

void BM_DeviceCheck(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    const bool silent = state.range(1) != 0;
    CSimulator simulator;
    if (!StartMappedSimulator(simulator, ports, silent, state)) return;

    CCheckConsole console;
    double wallMs = 0;
    double cpuMs = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        console.RunDeviceCheck();
        const auto wallEnd = std::chrono::steady_clock::now();
        cpuMs += (ProcessCpuSeconds() - cpuStart) * 1000.0;
        wallMs += std::chrono::duration<double, std::milli>(wallEnd - wallStart).count();
        records = console.m_checkResults.size();
    }
    unsetenv("VLCHECK_SERIAL_MAP");
    if (records != static_cast<std::size_t>(ports)) {
        state.SkipWithError("a check lost ports");
        return;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wallMs / n;
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["cpu_per_wall"] = wallMs > 0 ? cpuMs / wallMs : 0;
    gMeasured[{ports, silent}] = Measured{wallMs / n, cpuMs / n};
}

BENCHMARK(BM_DeviceCheck)
    ->ArgNames({"ports", "silent"})
    ->ArgsProduct({{1, 16, 64, 255}, {1, 0}})
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The interactive check (the status table, as the menu prints it) and the status command
// (the same check written as the JSON document), each over the same ports. Their output goes
// to a string, not to the terminal.
enum CHECK_OUTPUT_t { OUTPUT_TABLE = 0, OUTPUT_STATUS_DOCUMENT = 1 };
std::map<std::pair<int, bool>, double> gOutputWallMs;

void BM_StatusVersusTable(benchmark::State& state) {
    const auto output = static_cast<CHECK_OUTPUT_t>(state.range(0));
    const bool silent = state.range(1) != 0;
    constexpr int ports = 255;
    CSimulator simulator;
    if (!StartMappedSimulator(simulator, ports, silent, state)) return;

    CCheckConsole console;
    std::ostringstream sink;
    std::streambuf* const terminal = std::cout.rdbuf(sink.rdbuf());
    double wallMs = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        sink.str(std::string());
        const auto wallStart = std::chrono::steady_clock::now();
        if (output == OUTPUT_TABLE) {
            console.PrintStatusTable();
        } else {
            RunStatusCommand(console);
        }
        const auto wallEnd = std::chrono::steady_clock::now();
        wallMs += std::chrono::duration<double, std::milli>(wallEnd - wallStart).count();
        records = console.m_checkResults.size();
    }
    std::cout.rdbuf(terminal);
    unsetenv("VLCHECK_SERIAL_MAP");
    if (records != static_cast<std::size_t>(ports) || sink.str().empty()) {
        state.SkipWithError("a check lost ports or wrote nothing");
        return;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wallMs / n;
    state.counters["output_bytes"] = static_cast<double>(sink.str().size());
    gOutputWallMs[{static_cast<int>(output), silent}] = wallMs / n;
}

BENCHMARK(BM_StatusVersusTable)
    ->ArgNames({"status_document", "silent"})
    ->ArgsProduct({{OUTPUT_TABLE, OUTPUT_STATUS_DOCUMENT}, {1, 0}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void ReportGoals() {
    const auto one = gMeasured.find({1, true});
    const auto many = gMeasured.find({255, true});
    if (one != gMeasured.end() && many != gMeasured.end() && one->second.wallMs > 0) {
        const double ratio = many->second.wallMs / one->second.wallMs;
        std::printf("goal: 255 silent ports / 1 silent port = %.3f (at most 1.2): %s\n", ratio,
                    ratio <= 1.2 ? "met" : "MISSED");
    }
    for (const auto& entry : gMeasured) {
        const double share = entry.second.wallMs > 0 ? entry.second.cpuMs / entry.second.wallMs : 0;
        std::printf("goal: %d %s ports, CPU %.1f ms / wall %.1f ms = %.3f (below 0.1): %s\n",
                    entry.first.first, entry.first.second ? "silent" : "answering",
                    entry.second.cpuMs, entry.second.wallMs, share, share < 0.1 ? "met" : "MISSED");
    }
    for (const bool silent : {true, false}) {
        const auto table = gOutputWallMs.find({OUTPUT_TABLE, silent});
        const auto status = gOutputWallMs.find({OUTPUT_STATUS_DOCUMENT, silent});
        if (table == gOutputWallMs.end() || status == gOutputWallMs.end()) continue;
        const double ratio = table->second > 0 ? status->second / table->second : 0;
        std::printf(
            "goal: 255 %s ports, vlcheck status %.1f ms / interactive check %.1f ms = %.3f "
            "(at most 1.1, the same within noise): %s\n",
            silent ? "silent" : "answering", status->second, table->second, ratio,
            ratio <= 1.1 ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReportGoals();
    return 0;
}
