// CComPortBase on lines that never go quiet: one Read must still come back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "serial/com_port_base.h"
#include "support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plays a modem that sends `chunk` every `pause` until stopped.
class CStreamingModem {
  public:
    CStreamingModem(const CPtyPair& pty, std::string chunk, std::chrono::milliseconds pause)
        : m_thread([this, &pty, chunk, pause] {
              while (!m_stop) {
                  pty.Send(chunk);  // a full line buffer just drops this round
                  std::this_thread::sleep_for(pause);
              }
          }) {}
    ~CStreamingModem() {
        m_stop = true;
        m_thread.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(ComPortBaseRegression, ReadEndsOnALineThatNeverGoesQuiet) {
    struct Case {
        const char* name;
        std::string chunk;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {
        {"flood", std::string(256, '\xFF'), std::chrono::milliseconds(0)},
        {"trickle", "x", std::chrono::milliseconds(5)},  // never a 10 ms gap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPtyPair pty;
        ASSERT_TRUE(pty.IsValid());
        CComPortBase port(pty.SlavePath(), 115200);
        ASSERT_TRUE(port.IsOpen()) << port.GetErrorCode();
        CStreamingModem modem(pty, c.chunk, c.pause);
        for (int read = 0; read < 3; ++read) {
            std::string data;
            const auto start = Clock::now();
            port.Read(data);
            const auto elapsed = Clock::now() - start;
            // Some of the modem's bytes and nothing else, never more than one Read's limit.
            EXPECT_FALSE(data.empty());
            EXPECT_LE(data.size(), 4096u);
            EXPECT_EQ(data.find_first_not_of(c.chunk[0]), std::string::npos);
            EXPECT_LT(elapsed, std::chrono::seconds(10));  // only: it came back
        }
    }
}

}  // namespace
