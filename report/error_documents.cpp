// The error documents are fixed texts, read with the JSON reader (comments allowed, any root)
// and written again with the styled writer, so they share the result document's layout.
#include "report/error_documents.h"

#include <json/json.h>

#include "report/document_values.h"
#include "report/result_document.h"

namespace {

const char* ErrorDocumentSource(int code) {
    switch (code) {
        case ERROR_DOCUMENT_PORT:
            return R"({"code":1,"message":"com port error","result":[]})";
        case ERROR_DOCUMENT_NUMBER:
            return R"({"code":2,"message":"phone number error","result":[]})";
        case ERROR_DOCUMENT_ARGUMENT_COUNT:
            return R"({"code":3,"message":"param count error","result":[]})";
        case ERROR_DOCUMENT_NO_PORT:
            return R"({"code":5,"message":"no com port found","result":[]})";
        default:
            return nullptr;
    }
}

}  // namespace

std::string ErrorDocumentText(int code, const std::vector<SendResultRecord>& results) {
    const char* source = ErrorDocumentSource(code);
    if (source == nullptr) return std::string();
    Json::Value root;
    Json::Reader reader;  // default features: comments allowed, any value as root
    if (!reader.parse(source, root)) return std::string();
    for (const SendResultRecord& record : results) root["result"].append(ResultObject(record));
    return StyledDocumentText(root);
}

std::string TextErrorDocumentText(const std::string& codePageName, std::size_t offset) {
    Json::Value root(Json::objectValue);
    root["code"] = ERROR_DOCUMENT_TEXT;
    root["message"] =
        JsonText("text is not valid " + codePageName + " at byte offset " + std::to_string(offset));
    root["result"] = Json::Value(Json::arrayValue);
    return StyledDocumentText(root);
}

void PrintErrorDocument(int code, const std::vector<SendResultRecord>& results) {
    WriteDocument(ErrorDocumentText(code, results));
}
