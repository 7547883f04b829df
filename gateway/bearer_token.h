// The API's bearer token: read from a file the administrator keeps, compared in constant time,
// and never written anywhere (no log line, no answer, no error text holds it).
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t MAX_TOKEN_FILE_BYTES = 4096;

// The token: the file's text without the blanks and line ends around it. False, with the
// reason in `error`, when the file cannot be read, is larger than MAX_TOKEN_FILE_BYTES, holds
// no token, or the token has anything but printable ASCII without blanks (it must fit an HTTP
// header).
bool ReadTokenFile(const std::string& path, std::string& token, std::string& error);

// True when an Authorization header is "Bearer <token>" for this token (the scheme's case
// does not matter). The time it takes depends on the header's length only, so a wrong guess
// tells nothing of how near it came. An empty token matches nothing.
bool AuthorizationMatches(const std::string& header, const std::string& token);
