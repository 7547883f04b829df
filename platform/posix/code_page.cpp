// Code pages on POSIX: the console code page is the charset of the user's locale, read from
// the environment (the locale need not be installed), and every conversion goes through iconv.
#include "platform/code_page.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/locale_code_page.h"

namespace platform {
namespace {

const char UTF8_NAME[] = "UTF-8";

// char16_t strings are handed to iconv in the machine's byte order.
const char* NativeUtf16Name() {
    const uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? "UTF-16LE" : "UTF-16BE";
}

bool IconvKnows(const char* name) {
    iconv_t cd = iconv_open(NativeUtf16Name(), name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    cd = iconv_open(name, NativeUtf16Name());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

// Windows' code page 936 where iconv has it under that name, GBK otherwise.
const std::string& GbkName() {
    static const std::string name = IconvKnows("CP936") ? "CP936" : "GBK";
    return name;
}

// Upper case without '-' and '_': "utf-8", "UTF8" and "utf_8" all give "UTF8".
std::string NormalizedCodeset(const std::string& codeset) {
    std::string result;
    for (char c : codeset) {
        if (c == '-' || c == '_') continue;
        result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

std::string CodePageFromCodeset(const std::string& codeset) {
    const std::string normalized = NormalizedCodeset(codeset);
    if (normalized.empty() || normalized == "UTF8") return UTF8_NAME;
    if (normalized == "GBK" || normalized == "CP936" || normalized == "MS936" ||
        normalized == "WINDOWS936" || normalized == "GB2312" || normalized == "EUCCN") {
        return GbkName();
    }
    // A codeset is at most a few dozen characters; anything longer is not one.
    if (codeset.size() <= 64 && IconvKnows(codeset.c_str())) return codeset;
    return UTF8_NAME;
}

struct CodePageSetting {
    std::mutex mutex;
    bool chosen = false;
    std::string name;
};

CodePageSetting& Setting() {
    static CodePageSetting setting;
    return setting;
}

// Conversion descriptors are not shared between threads: each thread keeps its own, opened
// on first use and closed when the thread ends.
class CIconvCache {
  public:
    CIconvCache() = default;
    CIconvCache(const CIconvCache&) = delete;
    CIconvCache& operator=(const CIconvCache&) = delete;
    ~CIconvCache() {
        for (Entry& entry : m_entries) iconv_close(entry.descriptor);
    }

    // A descriptor in its initial state, or (iconv_t)-1 when iconv cannot convert.
    iconv_t Get(const std::string& from, const std::string& to) {
        for (Entry& entry : m_entries) {
            if (entry.from == from && entry.to == to) {
                iconv(entry.descriptor, nullptr, nullptr, nullptr, nullptr);
                return entry.descriptor;
            }
        }
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
        m_entries.push_back(Entry{from, to, cd});
        return cd;
    }

  private:
    struct Entry {
        std::string from;
        std::string to;
        iconv_t descriptor;
    };
    std::vector<Entry> m_entries;
};

CIconvCache& ThreadCache() {
    thread_local CIconvCache cache;
    return cache;
}

// How many input bytes to skip at a sequence iconv refuses: one byte of a byte encoding; one
// code unit of UTF-16, or two when they form a surrogate pair (a character the target lacks).
size_t SkipLength(const char* at, size_t left, bool utf16Input) {
    if (!utf16Input) return 1;
    if (left < 2) return left;
    char16_t first = 0;
    std::memcpy(&first, at, 2);
    if (IsHighSurrogate(first) && left >= 4) {
        char16_t second = 0;
        std::memcpy(&second, at + 2, 2);
        if (IsLowSurrogate(second)) return 4;
    }
    return 2;
}

// Converts `length` bytes from one encoding to another. A sequence that the source does not
// allow, or that the target cannot hold, is skipped and `replacement` (already in the target
// encoding) is written in its place; so is an incomplete sequence at the end.
std::string Convert(const std::string& from, const std::string& to, const char* data, size_t length,
                    bool utf16Input, const std::string& replacement) {
    std::string result;
    if (data == nullptr || length == 0) return result;
    iconv_t cd = ThreadCache().Get(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return result;

    char* in = const_cast<char*>(data);
    size_t inLeft = length;
    std::vector<char> buffer(length * 4 + 16);
    while (inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        result.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EILSEQ) {
            const size_t skip = SkipLength(in, inLeft, utf16Input);
            in += skip;
            inLeft -= skip;
            result += replacement;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        // EINVAL: the input ends inside a sequence.
        result += replacement;
        break;
    }
    char* out = buffer.data();
    size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    result.append(buffer.data(), buffer.size() - outLeft);
    return result;
}

std::u16string ToU16(const std::string& bytes) {
    std::u16string result(bytes.size() / 2, u'\0');
    if (!result.empty()) std::memcpy(&result[0], bytes.data(), result.size() * 2);
    return result;
}

std::string ReplacementCharacter() {
    const char16_t unit = 0xFFFD;
    return std::string(reinterpret_cast<const char*>(&unit), 2);
}

}  // namespace

std::string CodePageFromLocale(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* chosen = nullptr;
    for (const char* value : {lcAll, lcCtype, lang}) {
        if (value != nullptr && value[0] != '\0') {
            chosen = value;
            break;
        }
    }
    if (chosen == nullptr) return UTF8_NAME;
    // language[_territory][.codeset][@modifier]
    const std::string locale(chosen);
    const size_t dot = locale.find('.');
    if (dot == std::string::npos) return UTF8_NAME;
    const size_t at = locale.find('@', dot);
    return CodePageFromCodeset(
        locale.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1));
}

bool SetConsoleCodePageName(const std::string& name) {
    if (name.empty() || !IconvKnows(name.c_str())) return false;
    CodePageSetting& setting = Setting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    setting.name = name;
    setting.chosen = true;
    return true;
}

std::string ConsoleCodePageName() {
    CodePageSetting& setting = Setting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    if (!setting.chosen) {
        setting.name =
            CodePageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
        setting.chosen = true;
    }
    return setting.name;
}

bool ConsoleIsUtf8() {
    return ConsoleCodePageName() == UTF8_NAME;
}

bool FindInvalidByte(const std::string& text, std::size_t& offset) {
    if (text.empty()) return false;
    iconv_t cd = ThreadCache().Get(ConsoleCodePageName(), NativeUtf16Name());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    std::vector<char> buffer(text.size() * 4 + 16);
    while (inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ: a byte no character starts with; EINVAL: a character cut short at the end.
        offset = static_cast<std::size_t>(in - text.data());
        return true;
    }
    return false;
}

std::u16string AnsiToUtf16(const char* data, std::size_t length) {
    return ToU16(Convert(ConsoleCodePageName(), NativeUtf16Name(), data, length, false,
                         ReplacementCharacter()));
}

std::string Utf16ToAnsi(const char16_t* units, std::size_t count) {
    return Convert(NativeUtf16Name(), ConsoleCodePageName(), reinterpret_cast<const char*>(units),
                   count * 2, true, "?");
}

std::u16string Utf8ToUtf16(const char* data, std::size_t length) {
    return ToU16(
        Convert(UTF8_NAME, NativeUtf16Name(), data, length, false, ReplacementCharacter()));
}

std::string Utf16ToUtf8(const char16_t* units, std::size_t count) {
    return Convert(NativeUtf16Name(), UTF8_NAME, reinterpret_cast<const char*>(units), count * 2,
                   true, "\xEF\xBF\xBD");
}

}  // namespace platform
