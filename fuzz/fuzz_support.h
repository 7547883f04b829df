// Helpers shared by the libFuzzer targets: an input is a few control bytes followed by modem
// replies, separated by the two bytes FE FE (a pair no modem dialogue holds, so the seed files
// can be written from real replies as they stand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// Reads the control bytes from the front of the input; missing ones are 0.
class CFuzzInput {
  public:
    CFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t NextByte() {
        if (m_offset >= m_size) return 0;
        return m_data[m_offset++];
    }

    // What is left after the control bytes, split at every FE FE.
    std::vector<std::string> Replies() const {
        std::vector<std::string> replies;
        std::string current;
        for (size_t i = m_offset; i < m_size; ++i) {
            if (m_data[i] == 0xFE && i + 1 < m_size && m_data[i + 1] == 0xFE) {
                replies.push_back(current);
                current.clear();
                ++i;
                continue;
            }
            current += static_cast<char>(m_data[i]);
        }
        replies.push_back(current);
        return replies;
    }

    // What is left after the control bytes, unsplit.
    std::string Rest() const {
        if (m_offset >= m_size) return std::string();
        return std::string(reinterpret_cast<const char*>(m_data + m_offset), m_size - m_offset);
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// A PDU line from a payload: the bytes as they stand, or (`asHex`) the payload's octets written
// as upper-case hex text, which reaches the fields deep in a PDU far more often.
inline std::string PduLineOf(const uint8_t* payload, size_t size, bool asHex) {
    static const char hex[] = "0123456789ABCDEF";
    if (!asHex) return std::string(reinterpret_cast<const char*>(payload), size);
    std::string line;
    line.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        line += hex[payload[i] >> 4];
        line += hex[payload[i] & 0x0F];
    }
    return line;
}

// Stops the run (libFuzzer records the input) when a property does not hold.
inline void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace fuzz
