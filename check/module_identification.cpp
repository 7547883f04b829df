#include "check/module_identification.h"

#include "at/at_reply.h"
#include "at/reply_values.h"
#include "codec/text_convert.h"

namespace {

// Maximum length of the label taken from a firmware reply after its first dot.
constexpr std::size_t FIRMWARE_LABEL_LENGTH = 5;

bool HoldsOkAnd(const AtReply& reply, const char* model) {
    return reply.verdict.end == REPLY_END_OK && ReplyHolds(reply.text, model);
}

void SetModule(DeviceCheckRecord& record, MODULE_KIND_t kind, const char* label) {
    record.moduleKind = kind;
    record.moduleLabel = label;
}

}  // namespace

std::string ModelNameFromReply(const std::string& reply) {
    // A "+CGMM:" line carries the name behind its prefix; otherwise the first bare line is it.
    std::string line;
    if (FindPrefixedLine(reply, "+CGMM:", line)) {
        line = line.substr(std::char_traits<char>::length("+CGMM:"));
    } else {
        const std::vector<std::string> bare = BareLines(reply);
        if (bare.empty()) return std::string();
        line = bare.front();
    }
    return TrimWhiteSpace(line).substr(0, MODEL_LABEL_LENGTH);
}

bool ClassifyFirmwareReply(const std::string& reply, MODULE_KIND_t& kind, std::string& label) {
    if (ReplyHolds(reply, "WISMOQ")) {
        kind = MODULE_WISMOQ;
        label = "WISMOQ";
        return true;
    }
    if (ReplyHolds(reply, "Q2406B")) {
        kind = MODULE_Q2406B;
        label = "Q2406B";
        return true;
    }
    // The version stands on a line of its own: the first bare line with a dot.
    for (const std::string& line : BareLines(reply)) {
        const std::size_t dot = line.find('.');
        if (dot == std::string::npos) continue;
        kind = MODULE_OTHER;
        label = line.substr(dot + 1, FIRMWARE_LABEL_LENGTH);
        return true;
    }
    return false;
}

void IdentifyModule(DeviceCheckRecord& record, CProbeLine& line) {
    record.identifyText = line.Exchange("ATI\r").text;
    record.moduleKind = MODULE_UNKNOWN;
    record.moduleLabel.clear();

    // The maker's spelling chooses the model test: "HUAWEI" leads to MG301 and MC323,
    // "Huawei" to ME909s-821. Each model query's reply becomes the text the next test reads.
    AtReply working = line.Exchange("AT+CGMI\r");
    if (ReplyHolds(working.text, "HUAWEI")) {
        working = line.Exchange("AT+CGMM\r");
        if (HoldsOkAnd(working, "MG301")) {
            SetModule(record, MODULE_HUAWEI_MG301, "HuaWeiMG301");
            return;
        }
        if (HoldsOkAnd(working, "MC323")) {
            SetModule(record, MODULE_HUAWEI_MC323, "HuaWeiMC323");
            return;
        }
    }
    if (ReplyHolds(working.text, "Huawei")) {
        working = line.Exchange("AT+CGMM\r");
        if (HoldsOkAnd(working, "ME909s-821")) {
            SetModule(record, MODULE_HUAWEI_ME909S, "HuaWeiME909s");
            return;
        }
    }
    if (ReplyHolds(working.text, "Yuga")) {
        working = line.Exchange("AT+CGMM\r");
        if (HoldsOkAnd(working, "CLM920_NC5")) {
            SetModule(record, MODULE_YUGA_CLM920, "CLM920_NC5");
            return;
        }
    }

    MODULE_KIND_t kind = MODULE_UNKNOWN;
    std::string label;
    if (ClassifyFirmwareReply(line.Exchange("ATI3\r").text, kind, label)) {
        record.moduleKind = kind;
        record.moduleLabel = label;
        return;
    }

    if (ReplyHolds(line.Exchange("ATI\r").text, "SIEMENS")) record.moduleKind = MODULE_SIEMENS;
    // No rule above names this module: its own model answer does, for the table and status.
    record.moduleLabel = ModelNameFromReply(line.Exchange("AT+CGMM\r").text);
}
