// The fixed error documents of the batch command: 1 port list, 2 destination list, 3 argument
// count. They are laid out by the same styled writer as the result document.
#pragma once

#include <string>

enum ERROR_DOCUMENT_t {
    ERROR_DOCUMENT_PORT = 1,
    ERROR_DOCUMENT_NUMBER = 2,
    ERROR_DOCUMENT_ARGUMENT_COUNT = 3,
};

// The styled text of the error document with this code (it ends in a line end); empty for
// any other code.
std::string ErrorDocumentText(int code);

// Writes ErrorDocumentText(code) and one more line end to std::cout and flushes it.
void PrintErrorDocument(int code);
