// Values and output shared by the batch, status and read documents.
#include "report/document_values.h"

#include <iostream>

#include "codec/text_convert.h"

Json::Value JsonText(const std::string& consoleText) {
    return Json::Value(AnsiToUtf8(consoleText));
}

std::string StyledDocumentText(const Json::Value& root) {
    Json::StyledWriter writer;
    return writer.write(root);
}

void WriteDocument(const std::string& styledText) {
    std::cout << styledText << '\n';
    std::cout.flush();
}
