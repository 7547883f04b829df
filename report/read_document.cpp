// The read document of the stored messages.
#include "report/read_document.h"

#include <cstddef>
#include <string>

#include "platform/serial_port.h"
#include "report/document_values.h"
#include "report/result_document.h"

namespace {

// "YY-MM-DD hh:mm:ss", the time of a GSM message's time stamp.
constexpr std::size_t SHORT_YEAR_TIME_LENGTH = 17;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Both families' times as "YYYY-MM-DD hh:mm:ss". A GSM time stamp has two digits of the year:
// 90 to 99 are 1990 to 1999, the others 2000 to 2089. A time already written with four (the
// CDMA module's) stays as it is.
std::string DocumentTime(const std::string& time) {
    if (time.size() != SHORT_YEAR_TIME_LENGTH || !IsDigit(time[0]) || !IsDigit(time[1]) ||
        time[2] != '-') {
        return time;
    }
    return (time[0] == '9' ? "19" : "20") + time;
}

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
        message["time"] = JsonText(DocumentTime(sms.timeText));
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
