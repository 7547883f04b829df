// libFuzzer target for the device check's reading of replies: ExtractReplyValue and the other
// reply rules on each reply (judged by the reply reader where a rule takes its verdict), then
// the identification and the information queries with a line that answers each command with
// the next reply.
//
// Input: byte 0 picks the module kind the queries run for; the rest are the replies (FE FE
// between two). A reply is cut as one probe read cuts it: at most 255 bytes, up to its first
// NUL. When the replies run out every command reads nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/check_record.h"
#include "check/device_info_queries.h"
#include "check/module_identification.h"
#include "check/port_probe.h"
#include "check/probe_exchange.h"
#include "codec/text_convert.h"
#include "fuzz/fuzz_support.h"

namespace {

const MODULE_KIND_t KINDS[] = {
    MODULE_UNKNOWN, MODULE_HUAWEI_MG301,  MODULE_SIEMENS,     MODULE_HUAWEI_MC323, MODULE_WISMOQ,
    MODULE_Q2406B,  MODULE_HUAWEI_ME909S, MODULE_YUGA_CLM920, MODULE_OTHER,
};

const char* const PREFIXES[] = {"+CSQ",  "^ICCID",      "+CCID", "+CXXCID",
                                "+COPS", "^MODECONFIG", "+CGSN"};

class CFuzzLine : public CProbeLine {
  public:
    explicit CFuzzLine(std::vector<std::string> replies) : m_replies(std::move(replies)) {}

    void Write(const std::string& command) override {
        fuzz::Require(!command.empty());
        m_pending += Next();
        ++m_unreadReplies;
    }

  protected:
    std::string Transact(const std::string& command, const ReplyExpectation&) override {
        fuzz::Require(!command.empty());
        std::string reply = m_pending + Next();
        m_pending.clear();
        m_unreadReplies = 0;
        reply = reply.substr(0, PROBE_REPLY_CAPACITY);
        return reply.substr(0, strnlen(reply.c_str(), reply.size()));
    }

  private:
    std::string Next() { return m_next < m_replies.size() ? m_replies[m_next++] : std::string(); }

    std::vector<std::string> m_replies;
    size_t m_next = 0;
    std::string m_pending;
};

void CheckRules(const std::string& reply, const std::string& other) {
    const std::string value = ExtractReplyValue(reply, other);
    fuzz::Require(value.size() <= reply.size());
    for (const char* prefix : PREFIXES) {
        fuzz::Require(ExtractReplyValue(reply, prefix).size() <= reply.size());
    }
    MODULE_KIND_t kind = MODULE_UNKNOWN;
    std::string label;
    if (ClassifyFirmwareReply(reply, kind, label)) fuzz::Require(label.size() <= reply.size());
    fuzz::Require(ValueAfterColon(reply).size() <= reply.size());
    const AtReply cgsn = JudgedReply(reply, ExpectReplyTo("AT+CGSN\r"));
    fuzz::Require(SerialFromCgsnReply(cgsn).size() <= reply.size());
    fuzz::Require(SerialFromWmsnReply(JudgedReply(reply, ExpectReplyTo("AT+WMSN\r"))).size() <=
                  reply.size());
    const AtReply entry = JudgedReply(reply, ExpectReplyTo("AT^CPBR=1\r"));
    fuzz::Require(PhoneBookEntryName(entry).size() <= reply.size());
    std::string number;
    if (PhoneBookSerial(entry, number)) fuzz::Require(number.size() <= reply.size());
    int32_t rssi = 99;
    int32_t ber = 99;
    ParseSignalNumbers(reply, rssi, ber);
    LeadingNumber(reply);
    fuzz::Require(TrimWhiteSpace(reply).size() <= reply.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzInput input(data, size);
    const MODULE_KIND_t kind = KINDS[input.NextByte() % (sizeof KINDS / sizeof KINDS[0])];
    const std::vector<std::string> replies = input.Replies();

    for (size_t i = 0; i < replies.size(); ++i) {
        CheckRules(replies[i], replies[(i + 1) % replies.size()]);
    }

    // The identification dialogue, then the queries of a probe, each on its own line.
    DeviceCheckRecord record;
    record.portPath = "\\\\.\\COM3";
    record.atOk = true;
    {
        CFuzzLine line(replies);
        IdentifyModule(record, line);
    }
    record.moduleKind = kind;
    CFuzzLine line(replies);
    QuerySerialNumber(record, line);
    QueryIccid(record, line);
    QuerySignal(record, line);
    QueryOperator(record, line);
    QueryModeConfig(record, line);
    const std::string mode = ModeConfigCommand(record);
    AdjustModeConfig(record, line);
    fuzz::Require(record.iccid.size() <= PROBE_REPLY_CAPACITY);
    fuzz::Require(record.serialNumber.size() <= PROBE_REPLY_CAPACITY);
    fuzz::Require(record.signalText.size() <= PROBE_REPLY_CAPACITY);
    return 0;
}
