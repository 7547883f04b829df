// Reading and checking the bearer token.
#include "gateway/bearer_token.h"

#include <fstream>
#include <iterator>

#include "codec/text_convert.h"

namespace {

constexpr char SCHEME[] = "bearer ";
// sizeof counts the terminating NUL, so the length is 7: the lower-case scheme and its trailing
// space.
constexpr std::size_t SCHEME_LENGTH = sizeof SCHEME - 1;

char Lower(char c) {
    // Only ASCII letters are lowered, without regard to the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Runs over the whole of `given` whatever it holds, and folds a length difference into the
// result instead of returning early.
bool SameBytesInConstantTime(const std::string& given, const std::string& expected) {
    // A length mismatch sets a bit before the loop, so it fails even when the bytes agree;
    // expected must not be empty, because each byte is taken at i modulo its size.
    unsigned int difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i]) ^
                      static_cast<unsigned char>(expected[i % expected.size()]);
    }
    return difference == 0;
}

}  // namespace

bool ReadTokenFile(const std::string& path, std::string& token, std::string& error) {
    token.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the token file " + path + " cannot be read";
        return false;
    }
    std::string text;
    char buffer[1024];
    // The last short chunk makes read fail but leaves gcount above zero, so it is still appended;
    // the loop ends when nothing more was read.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        // The size is checked after each chunk, so reading stops at most one buffer past the
        // limit.
        if (text.size() > MAX_TOKEN_FILE_BYTES) {
            error = "the token file " + path + " is larger than " +
                    std::to_string(MAX_TOKEN_FILE_BYTES) + " bytes";
            return false;
        }
    }
    // The end of the file also makes read fail, so only bad() marks a real read error.
    if (file.bad()) {
        error = "the token file " + path + " cannot be read";
        return false;
    }
    const std::string trimmed = TrimWhiteSpace(text);
    if (trimmed.empty()) {
        error = "the token file " + path + " holds no token";
        return false;
    }
    for (char c : trimmed) {
        // '!' to '~' covers printable ASCII without the space, so a blank inside the token, a
        // control byte or a non-ASCII byte is refused.
        if (c < '!' || c > '~') {
            error = "the token in " + path +
                    " must be one word of printable ASCII characters without blanks";
            return false;
        }
    }
    token = trimmed;
    return true;
}

bool AuthorizationMatches(const std::string& header, const std::string& token) {
    // An empty token never matches any header.
    if (token.empty() || header.size() < SCHEME_LENGTH) return false;
    bool scheme = true;
    // The scheme is compared without regard to case, so "Bearer abc" matches the token abc; both
    // checks run in full before their results are combined.
    for (std::size_t i = 0; i < SCHEME_LENGTH; ++i) scheme &= Lower(header[i]) == SCHEME[i];
    const bool same = SameBytesInConstantTime(header.substr(SCHEME_LENGTH), token);
    return scheme && same;
}
