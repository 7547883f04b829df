// The error documents of the batch command: 1 port list, 2 destination list, 3 argument count,
// 4 a text that is not valid in the console code page, 5 no port at all. They are laid out by
// the same styled writer as the result document.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/send_records.h"

enum ERROR_DOCUMENT_t {
    ERROR_DOCUMENT_PORT = 1,
    ERROR_DOCUMENT_NUMBER = 2,
    ERROR_DOCUMENT_ARGUMENT_COUNT = 3,
    ERROR_DOCUMENT_TEXT = 4,
    ERROR_DOCUMENT_NO_PORT = 5,
};

// The styled text of a fixed error document (1, 2, 3, 5; it ends in a line end); empty for
// any other code. With results, its "result" lists them, as the result document would: the
// port error document names each listed port that the check did not find.
std::string ErrorDocumentText(int code, const std::vector<SendResultRecord>& results = {});

// The text error document: "message" names the code page and the offset of the first byte of
// the text that is not valid in it.
std::string TextErrorDocumentText(const std::string& codePageName, std::size_t offset);

// Writes ErrorDocumentText(code, results) and one more line end to std::cout and flushes it.
void PrintErrorDocument(int code, const std::vector<SendResultRecord>& results = {});
