// Text, hex and time conversions. Console text goes through the platform's code page layer;
// everything else is plain byte work with every index checked against the stated bounds.
#include "codec/text_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "platform/code_page.h"

namespace {

// Big-endian byte pairs to UTF-16 code units; a trailing odd byte is ignored.
std::u16string UnitsFromBigEndian(const unsigned char* bytes, int unitCount) {
    std::u16string units;
    if (bytes == nullptr || unitCount <= 0) return units;
    units.resize(static_cast<size_t>(unitCount));
    // Reads 2 * unitCount bytes; only the null pointer and the count are checked, so the caller
    // must pass at least that many.
    for (int i = 0; i < unitCount; ++i) {
        units[static_cast<size_t>(i)] =
            static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
    return units;
}

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Any character that is not a hex digit counts as 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian), and back.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    // The shift puts day 0 on 0000-03-01, so each computed year runs from March to February and
    // its leap day comes last; 146097 is the number of days in 400 Gregorian years.
    days += 719468;
    // Floor division, so days before the era start get a negative era instead of rounding toward
    // zero.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // monthIndex 0 is March. Traced for days 0: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear
    // 306, monthIndex 10, which gives 1970-01-01.
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

int AnsiToUcs2Be(const char* text, int length, unsigned char* output, int outputCapacity) {
    if (text == nullptr || length <= 0 || output == nullptr || outputCapacity < 2) return 0;
    const std::u16string units = platform::AnsiToUtf16(text, static_cast<size_t>(length));
    // outputCapacity counts bytes at two per code unit, so an odd capacity loses its last byte.
    size_t count = std::min(units.size(), static_cast<size_t>(outputCapacity / 2));
    // Never end on half of a surrogate pair when the room runs out.
    if (count < units.size() && count > 0 && platform::IsHighSurrogate(units[count - 1])) --count;
    for (size_t i = 0; i < count; ++i) {
        output[2 * i] = static_cast<unsigned char>(units[i] >> 8);
        output[2 * i + 1] = static_cast<unsigned char>(units[i] & 0xFF);
    }
    return static_cast<int>(count * 2);
}

int Ucs2BeToAnsi(const unsigned char* bytes, int byteCount, char* output) {
    if (output == nullptr) return 0;
    output[0] = '\0';
    // At most UCS2_TO_ANSI_MAX_UNITS units are read, and a trailing odd byte is ignored; a
    // negative byteCount gives no units and an empty output.
    const int unitCount = std::min(byteCount / 2, UCS2_TO_ANSI_MAX_UNITS);
    const std::u16string units = UnitsFromBigEndian(bytes, unitCount);
    // Convert character by character so that a text longer than the room is cut between
    // characters, never inside one.
    int written = 0;
    size_t i = 0;
    while (i < units.size()) {
        size_t step = 1;
        if (platform::IsHighSurrogate(units[i]) && i + 1 < units.size() &&
            platform::IsLowSurrogate(units[i + 1])) {
            step = 2;
        }
        const std::string piece = platform::Utf16ToAnsi(units.data() + i, step);
        // The first character that would pass UCS2_TO_ANSI_CAPACITY bytes ends the copy, so the
        // output holds a prefix of whole characters.
        if (written + static_cast<int>(piece.size()) > UCS2_TO_ANSI_CAPACITY) break;
        std::memcpy(output + written, piece.data(), piece.size());
        written += static_cast<int>(piece.size());
        i += step;
    }
    output[written] = '\0';
    return written;
}

std::string Ucs2BeToAnsiString(const unsigned char* bytes, int byteCount) {
    // Unlike Ucs2BeToAnsi, no unit or byte limit applies here.
    const std::u16string units = UnitsFromBigEndian(bytes, byteCount / 2);
    if (units.empty()) return std::string();
    return platform::Utf16ToAnsi(units.data(), units.size());
}

int Utf8ToAnsi(const char* utf8Text, std::string& output) {
    output.clear();
    if (utf8Text == nullptr) return 0;
    const std::u16string units = platform::Utf8ToUtf16(utf8Text, std::strlen(utf8Text));
    output = platform::Utf16ToAnsi(units.data(), units.size());
    // The count includes the terminator, so an empty text gives 1 while a null pointer gives 0.
    return static_cast<int>(output.size()) + 1;
}

std::string AnsiToUtf8(const std::string& text) {
    const std::u16string units = platform::AnsiToUtf16(text.data(), text.size());
    return platform::Utf16ToUtf8(units.data(), units.size());
}

// output needs room for 2 * count characters and the terminator.
int BytesToHex(const unsigned char* bytes, int count, char* output) {
    if (output == nullptr) return 0;
    if (bytes == nullptr || count <= 0) {
        output[0] = '\0';
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        output[2 * i] = HEX_DIGITS[bytes[i] >> 4];
        output[2 * i + 1] = HEX_DIGITS[bytes[i] & 0x0F];
    }
    output[2 * count] = '\0';
    return 2 * count;
}

int HexToBytes(const char* text, int length, unsigned char* output) {
    const int pairs = length / 2;
    // With a null pointer the pair count is still returned, though nothing is written; an odd last
    // character is ignored.
    if (text == nullptr || output == nullptr || pairs <= 0) return pairs;
    for (int i = 0; i < pairs; ++i) {
        output[i] =
            static_cast<unsigned char>(16 * HexValue(text[2 * i]) + HexValue(text[2 * i + 1]));
    }
    return pairs;
}

// Swaps each pair of digits, the way semi-octets are stored, and pads an odd count with 'F':
// "12345" becomes "2143F5".
int SwapSemiOctets(const char* digits, int length, char* output) {
    if (output == nullptr) return 0;
    if (digits == nullptr || length <= 0) {
        output[0] = '\0';
        return 0;
    }
    int written = 0;
    for (int i = 0; i < length; i += 2) {
        output[written++] = (i + 1 < length) ? digits[i + 1] : 'F';
        output[written++] = digits[i];
    }
    output[written] = '\0';
    return written;
}

// The reverse of SwapSemiOctets: "2143F5" gives "12345F", and the final F is dropped, leaving
// "12345".
int UnswapSemiOctets(const char* swapped, int length, char* output) {
    if (output == nullptr) return 0;
    if (swapped == nullptr || length <= 0) {
        output[0] = '\0';
        return 0;
    }
    int written = 0;
    for (int i = 0; i < length; i += 2) {
        if (i + 1 < length) output[written++] = swapped[i + 1];
        output[written++] = swapped[i];
    }
    if (output[written - 1] == 'F' || output[written - 1] == 'f') --written;
    output[written] = '\0';
    return written;
}

// Empty pieces between delimiters are kept, but one after a trailing delimiter is not: "a,,b,"
// gives "a", "", "b", and an empty text gives none.
std::vector<std::string> SplitByChar(std::string text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t pos = text.find(delimiter); pos != std::string::npos;
         pos = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

// Only text ended by "\r\n" becomes a line, and empty lines are dropped: "a\r\n\r\nb" gives just
// "a".
std::vector<std::string> SplitLines(std::string text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", start)) {
        if (pos > start) lines.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
    return lines;
}

std::string ReplaceChar(std::string text, char oldChar, char newChar) {
    std::replace(text.begin(), text.end(), oldChar, newChar);
    return text;
}

std::string TrimCharOnce(std::string text, char c) {
    // Texts shorter than 3 characters come back as they are, so a pair made of two copies of c is
    // never emptied.
    if (text.size() < 3) return text;
    if (text.front() == c) text.erase(0, 1);
    if (!text.empty() && text.back() == c) text.pop_back();
    return text;
}

std::string TrimChar(std::string text, char c) {
    // Each pass strips at most one c from each end, and the loop stops when a pass changes nothing
    // or after 101 passes; with c '*', the text **x** becomes *x* and then x.
    for (int application = 0; application < 101; ++application) {
        std::string trimmed = TrimCharOnce(text, c);
        if (trimmed == text) break;
        text.swap(trimmed);
    }
    return text;
}

std::string TrimWhiteSpace(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsWhiteSpace(text[first])) ++first;
    std::size_t last = text.size();
    while (last > first && IsWhiteSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Skips leading white space and an optional sign, then reads digits up to the first non-digit;
// text without digits gives 0.
int32_t LeadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t MAGNITUDE_LIMIT = int64_t{INT32_MAX} + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The magnitude is clamped at 2^31 as it grows, so "-99999999999" gives INT32_MIN and
        // "99999999999" gives INT32_MAX.
        value = std::min(value * 10 + (text[i] - '0'), MAGNITUDE_LIMIT);
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

bool ParseDecimal(const std::string& text, std::size_t maxDigits, int64_t& value) {
    constexpr std::size_t MAX_DIGITS = 18;
    // At most 18 digits are accepted, so value stays below 10^18 and cannot overflow int64_t.
    if (text.empty() || text.size() > std::min(maxDigits, MAX_DIGITS)) return false;
    value = 0;
    for (char c : text) {
        // On a non-digit, value keeps the number read so far.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::string NowTimestampText() {
    return TimestampTextAt(platform::UtcEpochSeconds());
}

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t UTC_PLUS_8 = 8 * 3600;

// The instant's day at UTC+8 from 1970-01-01 and the second of that day.
void Utc8DayAndSecond(int64_t utcEpochSeconds, int64_t& day, int64_t& secondOfDay) {
    // Keep the sum inside int64_t; such instants are billions of years away anyway.
    const int64_t limit = std::numeric_limits<int64_t>::max() - UTC_PLUS_8;
    const int64_t shifted = std::min(utcEpochSeconds, limit) + UTC_PLUS_8;
    day = shifted / SECONDS_PER_DAY;
    secondOfDay = shifted % SECONDS_PER_DAY;
    // % truncates toward zero, so negative instants need this floor step: -30000 shifts to -1200,
    // which gives day -1 and second 85200, that is 1969-12-31 23:40:00.
    if (secondOfDay < 0) {
        secondOfDay += SECONDS_PER_DAY;
        day -= 1;
    }
}

}  // namespace

std::string TimestampTextAt(int64_t utcEpochSeconds) {
    int64_t days = 0;
    int64_t secondOfDay = 0;
    Utc8DayAndSecond(utcEpochSeconds, days, secondOfDay);
    int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);
    char text[64];
    // Instant 0 prints as 1970-01-01 08:00:00; the minimum width of %04lld keeps years past 9999
    // whole rather than cutting them.
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                  static_cast<long long>(year), month, day, static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
    return text;
}

// The same day count TimestampTextAt formats, so two instants share a day number exactly when they
// share a UTC+8 date.
int64_t Utc8DayNumber(int64_t utcEpochSeconds) {
    int64_t day = 0;
    int64_t secondOfDay = 0;
    Utc8DayAndSecond(utcEpochSeconds, day, secondOfDay);
    return day;
}
