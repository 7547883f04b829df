// Values and output shared by the batch, status and read documents.
#include "report/document_values.h"

#include <iostream>

#include "codec/text_convert.h"

namespace {

constexpr std::size_t DEVICE_PATH_PREFIX_LENGTH = 4;  // the "\\.\" before "COM3"

}  // namespace

Json::Value JsonText(const std::string& consoleText) {
    return Json::Value(AnsiToUtf8(consoleText));
}

std::string PortNameOf(const std::string& portPath) {
    return portPath.size() > DEVICE_PATH_PREFIX_LENGTH ? portPath.substr(DEVICE_PATH_PREFIX_LENGTH)
                                                       : std::string();
}

std::string StyledDocumentText(const Json::Value& root) {
    Json::StyledWriter writer;
    return writer.write(root);
}

void WriteDocument(const std::string& styledText) {
    std::cout << styledText << '\n';
    std::cout.flush();
}
