// A modem on the master side of a pseudo-terminal: a thread that splits what the program
// writes into commands (ending in CR, CR LF or Ctrl-Z) and answers each one through a
// script. The program opens slavePath() as its serial port. Header only, so that the
// benchmarks can use it too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedModem {
  public:
    using Clock = std::chrono::steady_clock;
    // The reply to one command; empty for silence.
    using Script = std::function<std::string(const std::string& command)>;

    struct Exchange {
        std::string command;
        Clock::time_point firstByte;  // when the command's first byte arrived
        Clock::time_point answered;   // when the reply's last byte was written
    };

    explicit ScriptedModem(Script script) : m_script(std::move(script)) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        const char* name = ptsname(m_master);
        if (name == nullptr) return;
        m_slavePath = name;
        // Held open so that the line stays up between the program's opens.
        m_slaveKeeper = open(name, O_RDWR | O_NOCTTY);
        termios raw{};
        if (m_slaveKeeper >= 0 && tcgetattr(m_slaveKeeper, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(m_slaveKeeper, TCSANOW, &raw);
        }
        m_thread = std::thread([this] { Serve(); });
    }

    ~ScriptedModem() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_slaveKeeper >= 0) close(m_slaveKeeper);
        if (m_master >= 0) close(m_master);
    }

    ScriptedModem(const ScriptedModem&) = delete;
    ScriptedModem& operator=(const ScriptedModem&) = delete;

    bool ok() const { return m_slaveKeeper >= 0 && m_thread.joinable(); }
    const std::string& slavePath() const { return m_slavePath; }

    std::vector<Exchange> exchanges() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_exchanges;
    }

    std::vector<std::string> commands() const {
        std::vector<std::string> result;
        for (const Exchange& exchange : exchanges()) result.push_back(exchange.command);
        return result;
    }

  private:
    void Serve() {
        std::string pending;
        Clock::time_point firstByte{};
        while (!m_stop) {
            pollfd waiting{m_master, POLLIN, 0};
            if (poll(&waiting, 1, 10) <= 0 || (waiting.revents & POLLIN) == 0) continue;
            char buffer[512];
            const ssize_t got = read(m_master, buffer, sizeof(buffer));
            if (got <= 0) continue;
            if (pending.empty()) firstByte = Clock::now();
            pending.append(buffer, static_cast<size_t>(got));
            // A LF that follows a CR already taken belongs to the previous command.
            while (!pending.empty() && pending[0] == '\n') pending.erase(0, 1);
            size_t end;
            while ((end = pending.find_first_of("\r\x1A")) != std::string::npos) {
                std::string command = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                if (!pending.empty() && pending[0] == '\n') pending.erase(0, 1);
                const std::string answer = m_script(command);
                // Noted before the answer goes out: a program that has the answer may ask at
                // once what the modem heard.
                size_t noted = 0;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_exchanges.push_back(Exchange{command, firstByte, Clock::now()});
                    noted = m_exchanges.size() - 1;
                }
                if (!answer.empty()) Write(answer);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_exchanges[noted].answered = Clock::now();
                firstByte = Clock::now();
            }
        }
    }

    void Write(const std::string& text) {
        size_t done = 0;
        while (done < text.size() && !m_stop) {
            const ssize_t put = write(m_master, text.data() + done, text.size() - done);
            if (put > 0) done += static_cast<size_t>(put);
        }
    }

    Script m_script;
    int m_master = -1;
    int m_slaveKeeper = -1;
    std::string m_slavePath;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Exchange> m_exchanges;
};
