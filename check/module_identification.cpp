#include "check/module_identification.h"

#include "at/at_reply.h"
#include "codec/text_convert.h"

namespace {

// Maximum length of the label taken from a firmware reply after its first dot.
constexpr std::size_t FIRMWARE_LABEL_LENGTH = 5;

bool HoldsOkAnd(const std::string& reply, const char* model) {
    return ReplyHolds(reply, "OK") && ReplyHolds(reply, model);
}

void SetModule(DeviceCheckRecord& record, MODULE_KIND_t kind, const char* label) {
    record.moduleKind = kind;
    record.moduleLabel = label;
}

}  // namespace

std::string ModelNameFromReply(const std::string& reply) {
    if (ReplyHolds(reply, "ERROR")) return std::string();
    std::size_t start = 0;
    while (start < reply.size()) {
        std::size_t end = reply.find_first_of("\r\n", start);
        if (end == std::string::npos) end = reply.size();
        std::string line = TrimWhiteSpace(reply.substr(start, end - start));
        start = end + 1;
        if (line.rfind("+CGMM:", 0) == 0) line = TrimWhiteSpace(line.substr(6));
        if (line.empty() || line == "OK" || line.rfind("AT+CGMM", 0) == 0) continue;
        return line.substr(0, MODEL_LABEL_LENGTH);
    }
    return std::string();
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
    const std::size_t dot = reply.find('.');
    if (dot != std::string::npos) {
        kind = MODULE_OTHER;
        label = reply.substr(dot + 1, FIRMWARE_LABEL_LENGTH);
        return true;
    }
    return false;
}

void IdentifyModule(DeviceCheckRecord& record, CProbeLine& line) {
    record.identifyText = line.Exchange("ATI\r");
    record.moduleKind = MODULE_UNKNOWN;
    record.moduleLabel.clear();

    // The maker's spelling chooses the model test: "HUAWEI" leads to MG301 and MC323,
    // "Huawei" to ME909s-821. Each model query's reply becomes the text the next test reads.
    std::string working = line.Exchange("AT+CGMI\r");
    if (ReplyHolds(working, "HUAWEI")) {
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
    if (ReplyHolds(working, "Huawei")) {
        working = line.Exchange("AT+CGMM\r");
        if (HoldsOkAnd(working, "ME909s-821")) {
            SetModule(record, MODULE_HUAWEI_ME909S, "HuaWeiME909s");
            return;
        }
    }
    if (ReplyHolds(working, "Yuga")) {
        working = line.Exchange("AT+CGMM\r");
        if (HoldsOkAnd(working, "CLM920_NC5")) {
            SetModule(record, MODULE_YUGA_CLM920, "CLM920_NC5");
            return;
        }
    }

    MODULE_KIND_t kind = MODULE_UNKNOWN;
    std::string label;
    if (ClassifyFirmwareReply(line.Exchange("ATI3\r"), kind, label)) {
        record.moduleKind = kind;
        record.moduleLabel = label;
        return;
    }

    if (ReplyHolds(line.Exchange("ATI\r"), "SIEMENS")) record.moduleKind = MODULE_SIEMENS;
    // No rule above names this module: its own model answer does, for the table and status.
    record.moduleLabel = ModelNameFromReply(line.Exchange("AT+CGMM\r"));
}
