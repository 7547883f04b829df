// A pseudo-terminal pair standing in for a modem in tests: the code under test opens the slave
// by its path like a serial port, the test plays the modem on the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

class CPtyPair {
  public:
    CPtyPair() {
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_slavePath = name;
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~CPtyPair() {
        CloseMaster();
        if (m_slave >= 0) close(m_slave);
    }
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    bool IsValid() const { return m_master >= 0 && !m_slavePath.empty(); }
    const std::string& SlavePath() const { return m_slavePath; }
    int Master() const { return m_master; }
    // The slave descriptor that openpty() returned; it keeps the line up and lets a test look
    // at the slave's settings without opening it again.
    int Slave() const { return m_slave; }

    // What the modem sends.
    bool Send(const std::string& bytes) const {
        return write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // What the modem received: waits until `count` bytes have come or `timeoutMs` has passed.
    std::string Receive(size_t count, int timeoutMs) const {
        std::string received;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received.size() < count) {
            char buffer[4096];
            const ssize_t n = read(m_master, buffer, sizeof(buffer));
            if (n > 0) {
                received.append(buffer, static_cast<size_t>(n));
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd ready{m_master, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
        }
        return received;
    }

    // Hangs up the line: reads and writes on the slave fail from now on.
    void CloseMaster() {
        if (m_master >= 0) close(m_master);
        m_master = -1;
    }

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};
