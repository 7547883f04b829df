// The result document of a batch send.
#include "report/result_document.h"

#include "platform/serial_port.h"
#include "report/document_values.h"

// Each code maps to a fixed English text; SEND_FAILED passes on the record's own message unless
// mayHaveBeenSent, which puts the no-answer warning in its place, and a code outside the enum, say
// 42, gives "Unknown reason".
std::string ResultMessageText(const SendResultRecord& record) {
    switch (record.code) {
        case SEND_SUCCEED:
            return "Succeed";
        case SEND_FAILED:
            return record.mayHaveBeenSent
                       ? "No answer from the modem; the message may have been sent"
                       : record.message;
        case SEND_DEVICE_NOT_AT:
            return "Device Not AT";
        case SEND_NOT_VARNEL_DEVICE:
            return "Not Varnel Device";
        case SEND_NO_SIM_CARD:
            return "No SIM CARD In Device";
        case SEND_NO_SIGNAL:
            return "No Signal";
        case SEND_NO_SUCH_PORT:
            return "No Such Port";
        case SEND_NOT_VARNEL_SMS_DEVICE:
            return "Not Varnel Sms Device";
        case SEND_PORT_BUSY:
            return "Port Busy";
        case SEND_NOT_SENT:
            return "Not Sent";
        default:
            return "Unknown reason";
    }
}

// The item starts as a null value and becomes an object on the first key; "com" keeps only the
// port's name from the path, so "\\.\COM3" is shown by PortNameOf's rule. The error documents
// append these same objects.
Json::Value ResultObject(const SendResultRecord& record) {
    Json::Value item;
    item["com"] = JsonText(platform::PortNameOf(record.com));
    item["number"] = JsonText(record.number);
    item["time"] = JsonText(record.time);
    item["code"] = record.code;
    item["message"] = JsonText(ResultMessageText(record));
    return item;
}

// Indexing "result" turns it into an array as it grows, so an empty list leaves the document with
// no "result" member at all, only "code" and "message".
std::string ResultDocumentText(const std::vector<SendResultRecord>& results) {
    Json::Value root;
    Json::ArrayIndex index = 0;
    for (const SendResultRecord& record : results) {
        root["result"][index++] = ResultObject(record);
    }
    root["code"] = 0;
    root["message"] = "param is ok";
    return StyledDocumentText(root);
}

// Used once per batch, after all results are in.
void BuildResultJson(const std::vector<SendResultRecord>& results) {
    WriteDocument(ResultDocumentText(results));
}
