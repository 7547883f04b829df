/*
 * Takes values out of reply text by walking the lines that SegmentReply cuts. ReplyLines keeps
 * only whole lines. FindPrefixedLine picks the first of them with a given prefix. BareLines drops
 * blanks, final result codes, code lines and echoes, so SerialNumberLine looks only at lines where
 * a bare value may stand. NumberAfterColon reads the decimal number of one line, and no call keeps
 * state between calls.
 */
#include "at/reply_values.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "at/at_reply.h"

namespace {

constexpr char CODE_MARKS[] = "+^*#$%";
// The name loop stops at index 33, so a 32-character name may still be followed by its colon,
// while a longer name puts a name character where the colon is looked for and the line is no code
// line.
constexpr size_t MAX_CODE_NAME = 32;
// Nine digits keep the value below 10^9, well inside int32_t; a tenth digit makes NumberAfterColon
// return -1.
constexpr size_t MAX_NUMBER_DIGITS = 9;

// Returns an empty string for a line of blanks only, which is how BareLines skips blank lines.
std::string TrimmedBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Compares case-insensitively and passes each byte as unsigned char, which keeps toupper defined
// for bytes above 127.
bool IsEcho(const std::string& line) {
    return line.size() >= 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'A' &&
           std::toupper(static_cast<unsigned char>(line[1])) == 'T';
}

// Accepts only digits, letters and dashes, with at least one digit: "35-209900-176148-1" passes,
// "OK" fails for want of a digit, and an empty word fails too.
bool IsSerialShaped(const std::string& word) {
    bool digit = false;
    for (char c : word) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isdigit(byte)) {
            digit = true;
        } else if (!std::isalpha(byte) && c != '-') {
            return false;
        }
    }
    return digit;
}

}  // namespace

std::vector<std::string> ReplyLines(const std::string& text) {
    std::vector<std::string> lines;
    // Keeps only SEGMENT_LINE pieces, dropping bodies, unclosed bodies and the partial rest;
    // contentEnd leaves out the line end.
    for (const ReplySegment& segment : SegmentReply(text)) {
        if (segment.kind != SEGMENT_LINE) continue;
        lines.push_back(text.substr(segment.begin, segment.contentEnd - segment.begin));
    }
    return lines;
}

bool FindPrefixedLine(const std::string& text, const std::string& prefix, std::string& line) {
    if (prefix.empty()) return false;
    // The loop runs over a temporary vector, so the matched line is moved out rather than copied;
    // compare stops at the candidate's end, so a line shorter than the prefix never matches.
    for (std::string& candidate : ReplyLines(text)) {
        if (candidate.compare(0, prefix.size(), prefix) == 0) {
            line = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool IsCodeLine(const std::string& line) {
    if (line.empty() || std::strchr(CODE_MARKS, line[0]) == nullptr) return false;
    size_t i = 1;
    while (i < line.size() && i <= MAX_CODE_NAME &&
           (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) {
        ++i;
    }
    // Needs at least one name character and a colon right after it: "+CSQ: 23" passes, "+:" and
    // "+CSQ" do not.
    return i > 1 && i < line.size() && line[i] == ':';
}

std::vector<std::string> BareLines(const std::string& text) {
    std::vector<std::string> bare;
    for (std::string& line : ReplyLines(text)) {
        if (TrimmedBlanks(line).empty() || IsFinalResultLine(line) || IsCodeLine(line) ||
            IsEcho(line)) {
            continue;
        }
        bare.push_back(std::move(line));
    }
    return bare;
}

std::string SerialNumberLine(const std::string& text) {
    for (const std::string& line : BareLines(text)) {
        const std::string word = TrimmedBlanks(line);
        // The first serial-shaped word wins; a line with blanks inside fails the shape test,
        // because blanks are not allowed.
        if (IsSerialShaped(word)) return word;
    }
    return std::string();
}

int32_t NumberAfterColon(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return -1;
    // Blanks after the colon are skipped, so "+CMGS: 12" gives 12. Digits stop at the first
    // non-digit, so "+CSQ: 23,99" gives 23.
    size_t pos = line.find_first_not_of(" \t", colon + 1);
    if (pos == std::string::npos) return -1;
    int32_t value = 0;
    size_t digits = 0;
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos) {
        if (++digits > MAX_NUMBER_DIGITS) return -1;
        value = value * 10 + (line[pos] - '0');
    }
    // No digit right after the blanks gives -1, as in "+CMS ERROR: x".
    return digits == 0 ? -1 : value;
}
