// The error documents are fixed texts, read with the JSON reader (comments allowed, any root)
// and written again with the styled writer, so they share the result document's layout.
#include "report/error_documents.h"

#include <json/json.h>

#include "report/document_values.h"

namespace {

const char* ErrorDocumentSource(int code) {
    switch (code) {
        case ERROR_DOCUMENT_PORT:
            return R"({"code":1,"message":"com port error","result":[]})";
        case ERROR_DOCUMENT_NUMBER:
            return R"({"code":2,"message":"phone number error","result":[]})";
        case ERROR_DOCUMENT_ARGUMENT_COUNT:
            return R"({"code":3,"message":"param count error","result":[]})";
        default:
            return nullptr;
    }
}

}  // namespace

std::string ErrorDocumentText(int code) {
    const char* source = ErrorDocumentSource(code);
    if (source == nullptr) return std::string();
    Json::Value root;
    Json::Reader reader;  // default features: comments allowed, any value as root
    if (!reader.parse(source, root)) return std::string();
    return StyledDocumentText(root);
}

void PrintErrorDocument(int code) {
    WriteDocument(ErrorDocumentText(code));
}
