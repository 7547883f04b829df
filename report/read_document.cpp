// The read document of the stored messages.
#include "report/read_document.h"

#include <cstddef>
#include <string>

#include "codec/pdu_decoder.h"
#include "platform/serial_port.h"
#include "report/document_values.h"
#include "report/result_document.h"

namespace {

// An international sender as it is dialled: with its "+".
std::string DocumentNumber(const ReceivedSms& sms) {
    if (sms.internationalSender && !sms.senderNumber.empty() && sms.senderNumber[0] != '+') {
        return "+" + sms.senderNumber;
    }
    return sms.senderNumber;
}

Json::Value StorageObject(const char* name, const std::vector<ReceivedSms>& messages) {
    Json::Value storage(Json::objectValue);
    storage["storage"] = name;
    Json::Value& list = storage["messages"] = Json::Value(Json::arrayValue);
    for (const ReceivedSms& sms : messages) {
        Json::Value message(Json::objectValue);
        message["number"] = JsonText(DocumentNumber(sms));
        message["time"] = JsonText(FourDigitYearTime(sms.timeText));
        message["text"] = JsonText(sms.messageText);
        message["parts"] = sms.partCount;
        list.append(message);
    }
    return storage;
}

Json::Value PortObject(const TargetMessages& read) {
    Json::Value port(Json::objectValue);
    port["com"] = JsonText(platform::PortNameOf(read.portPath));
    // The batch document's code and English text for the reason.
    SendResultRecord outcome;
    outcome.code = read.failure;
    outcome.message = read.failureText;
    port["code"] = outcome.code;
    port["message"] = JsonText(ResultMessageText(outcome));
    // The SIM card first, as the menu lists them; a storage whose read failed is left out.
    Json::Value& storages = port["storages"] = Json::Value(Json::arrayValue);
    if (read.sim.succeeded) storages.append(StorageObject("SM", read.sim.messages));
    if (read.device.succeeded) storages.append(StorageObject("ME", read.device.messages));
    return port;
}

}  // namespace

std::string ReadDocumentText(const std::vector<TargetMessages>& reads) {
    Json::Value root(Json::objectValue);
    root["code"] = 0;
    root["message"] = "param is ok";
    Json::Value& ports = root["ports"] = Json::Value(Json::arrayValue);
    for (const TargetMessages& read : reads) {
        ports.append(PortObject(read));
    }
    return StyledDocumentText(root);
}

void PrintReadDocument(const std::vector<TargetMessages>& reads) {
    WriteDocument(ReadDocumentText(reads));
}
