// A probe line that plays a modem from a script: each command gets the next of its scripted
// replies (the last one repeats), unknown commands get `otherReply`. Every command is noted in
// order, with whether a reply was read for it.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "check/probe_exchange.h"

class CScriptedLine : public CProbeLine {
  public:
    explicit CScriptedLine(std::string otherReply = "\r\nERROR\r\n")
        : m_otherReply(std::move(otherReply)) {}

    // Sets the replies of a command (with its line end, as written). A command ending in "*"
    // stands for every command that starts with the text before it.
    CScriptedLine& On(const std::string& command, std::vector<std::string> replies) {
        std::deque<std::string>& queue = m_replies[command];
        queue.assign(replies.begin(), replies.end());
        return *this;
    }

    void Write(const std::string& command) override {
        m_sent.push_back(command);
        m_writtenOnly.push_back(command);
        // A written command's reply is still produced by the modem; the next read takes it
        // together with the next reply.
        m_pending += NextReply(command);
        ++m_unreadReplies;
    }

    int Count(const std::string& command) const {
        int n = 0;
        for (const auto& sent : m_sent) n += sent == command ? 1 : 0;
        return n;
    }

    int CountPrefix(const std::string& prefix) const {
        int n = 0;
        for (const auto& sent : m_sent) n += sent.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }

    const std::vector<std::string>& Sent() const { return m_sent; }
    const std::vector<std::string>& WrittenOnly() const { return m_writtenOnly; }

  protected:
    std::string Transact(const std::string& command, const ReplyExpectation&) override {
        m_sent.push_back(command);
        m_unreadReplies = 0;
        return NextReply(command);
    }

  private:
    std::string NextReply(const std::string& command) {
        std::string reply = m_otherReply;
        auto found = m_replies.find(command);
        for (auto it = m_replies.begin(); found == m_replies.end() && it != m_replies.end(); ++it) {
            const std::string& key = it->first;
            if (!key.empty() && key.back() == '*' &&
                command.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0) {
                found = it;
            }
        }
        if (found != m_replies.end() && !found->second.empty()) {
            reply = found->second.front();
            if (found->second.size() > 1) found->second.pop_front();
        }
        std::string whole = m_pending + reply;
        m_pending.clear();
        return whole;
    }

    std::string m_otherReply;
    std::map<std::string, std::deque<std::string>> m_replies;
    std::vector<std::string> m_sent;
    std::vector<std::string> m_writtenOnly;
    std::string m_pending;
};
