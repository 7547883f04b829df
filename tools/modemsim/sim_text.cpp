/*
 * Converts between bytes, hex text, UTF-8 and UTF-16, escapes raw line bytes for the log, and
 * supplies the trimming, splitting and number parsing the command parser uses. DecodeUtf8 is the
 * single UTF-8 validator: Utf8ToUtf16 fails at the first malformed sequence, while SanitizeUtf8
 * replaces each bad byte with U+FFFD and carries on. WithLoneCrLineEnds rewrites a modem's line
 * ends but passes a read body through unchanged.
 */
#include "sim_text.h"

#include <cctype>
#include <cstdio>

namespace modemsim {

namespace {

// -1 marks a non-hex character, which FromHex rejects.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Picks 1 to 4 bytes by range; e.g. U+20AC is below 0x10000 and becomes E2 82 AC. Callers pass at
// most 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[pos]; returns its length, 0 when malformed.
size_t DecodeUtf8(const std::string& text, size_t pos, uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    size_t len = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed.
    if (pos + len > text.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // kMin rejects overlong forms: C0 80 decodes to 0, below the 2-byte minimum 0x80, and is
    // refused. Surrogate code points and values above 0x10FFFF are refused too.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

bool FromHex(const std::string& hex, std::string& bytes) {
    // An odd length returns before bytes is cleared, so bytes keeps its old content; on a bad
    // digit it holds what was decoded so far.
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]);
        const int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>((hi << 4) | lo);
    }
    return true;
}

bool Utf8ToUtf16(const std::string& text, std::vector<uint16_t>& units) {
    units.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = 0;
        const size_t len = DecodeUtf8(text, pos, cp);
        if (len == 0) return false;
        pos += len;
        // E.g. U+1F600: subtracting 0x10000 gives 0xF600, the high unit is 0xD800|0x3D = 0xD83D
        // and the low unit is 0xDC00|0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 | (cp >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
    }
    return true;
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        // A pair is combined only when a high surrogate is directly followed by a low one; any
        // other surrogate becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Ucs2BeToUtf8(const std::string& bytes) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                              static_cast<unsigned char>(bytes[i + 1])));
    }
    return Utf16ToUtf8(units);
}

std::string Utf16ToBe(const std::vector<uint16_t>& units) {
    std::string out;
    for (uint16_t u : units) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

namespace {

// A printable ASCII byte as itself, any other as "\xHH".
void AppendPrintable(std::string& out, unsigned char b) {
    // %02X gives upper-case digits, e.g. byte 0x07 becomes "\x07".
    if (b >= 0x20 && b < 0x7F) {
        out += static_cast<char>(b);
    } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", b);
        out += buf;
    }
}

}  // namespace

// The backslash is doubled so the output reads back without ambiguity: a literal backslash
// followed by "x41" appears as "\\x41", not "\x41".
std::string EscapeBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        switch (b) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                AppendPrintable(out, b);
        }
    }
    return out;
}

// Unlike EscapeBytes, there are no short forms for CR, LF and tab, and a backslash passes
// unchanged.
std::string PrintableText(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) AppendPrintable(out, b);
    return out;
}

// Only one byte is skipped after a failure, so each stray byte of a broken sequence gets its own
// U+FFFD: E2 82 followed by 'A' gives two U+FFFD and then 'A'.
std::string SanitizeUtf8(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = 0;
        const size_t len = DecodeUtf8(text, pos, cp);
        if (len == 0) {
            AppendUtf8(out, 0xFFFD);
            ++pos;
        } else {
            out.append(text, pos, len);
            pos += len;
        }
    }
    return out;
}

std::string ToUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text made only of whitespace, or empty text, gives an empty string.
std::string Trim(const std::string& text) {
    const char* ws = " \t\r\n";
    const size_t begin = text.find_first_not_of(ws);
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(ws);
    return text.substr(begin, end - begin + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool ParseInt(const std::string& text, long long& value) {
    const std::string t = Trim(text);
    // At most 18 characters, sign included, so at most 18 digits: below the long long limit of
    // about 9.2e18, so v cannot overflow. A sign with no digits is rejected below.
    if (t.empty() || t.size() > 18) return false;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        v = v * 10 + (t[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

// Every '"' toggles quoting. "\"a,b\",c" gives "\"a,b\"" and "c"; "a,,b" gives an empty middle
// piece, and empty text gives one empty piece.
std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> pieces;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            pieces.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    pieces.push_back(Trim(current));
    return pieces;
}

// A text of a single '"' is shorter than 2 and comes back unchanged.
std::string Unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// Only a CR directly followed by LF loses its LF; a lone CR or a lone LF stays, so "OK\r\n"
// becomes "OK\r". After each CR LF, the line that just ended is compared with the header. If it
// starts with "^HCMGR:", the bytes after its line end, up to and including the next 00 1A, are
// copied as they are; when no closing follows, everything up to the end is copied.
std::string WithLoneCrLineEnds(const std::string& bytes) {
    static const char kReadHeader[] = "^HCMGR:";
    static const std::string kClosing("\0\x1A", 2);
    std::string out;
    out.reserve(bytes.size());
    size_t lineStart = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' || i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
            out += bytes[i];
            continue;
        }
        out += '\r';
        const bool readHeader = bytes.compare(lineStart, sizeof kReadHeader - 1, kReadHeader) == 0;
        ++i;  // the LF goes
        lineStart = i + 1;
        if (readHeader) {
            // The body passes byte for byte, its closing included.
            const size_t closing = bytes.find(kClosing, lineStart);
            const size_t end = closing == std::string::npos ? bytes.size() : closing + 2;
            out.append(bytes, lineStart, end - lineStart);
            // end - 1, so the loop's ++i resumes exactly at end.
            i = end - 1;
            lineStart = end;
        }
    }
    return out;
}

}  // namespace modemsim
