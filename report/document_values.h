// What every JSON document of the program shares: console text as a UTF-8 string value and the
// writing of a styled document to standard output.
#pragma once

#include <json/json.h>

#include <string>

// The text converted from the console code page to UTF-8, so that bytes of any kind (a
// modem's answer, a stored message) still give valid JSON; the styled writer escapes what is
// not ASCII.
Json::Value JsonText(const std::string& consoleText);

// The document in the styled writer's layout (it ends in a line end).
std::string StyledDocumentText(const Json::Value& root);

// Writes a styled document and one more line end to std::cout and flushes it.
void WriteDocument(const std::string& styledText);
