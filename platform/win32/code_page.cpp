// Code pages on Windows: the console code page is the system's ANSI code page (936 on Chinese
// systems), and every conversion goes through MultiByteToWideChar and WideCharToMultiByte.
#include "platform/code_page.h"

#include <string>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

constexpr wchar_t REPLACEMENT = 0xFFFD;

// A copy of the UTF-16 text in which every surrogate without its partner is `replacement`:
// the system functions treat lone surrogates differently from one version to the next.
std::wstring WithoutLoneSurrogates(const char16_t* units, std::size_t count, wchar_t replacement) {
    std::wstring result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            result += static_cast<wchar_t>(unit);
            result += static_cast<wchar_t>(units[++i]);
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            result += replacement;
        } else {
            result += static_cast<wchar_t>(unit);
        }
    }
    return result;
}

// Converts bytes that the code page accepts whole; false when any of them it does not.
bool DecodeStrict(UINT codePage, const char* data, int length, std::wstring& out) {
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, length, nullptr, 0);
    if (units <= 0) return false;
    std::wstring buffer(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, length, &buffer[0], units) !=
        units) {
        return false;
    }
    out += buffer;
    return true;
}

// The length of a UTF-8 sequence that starts with `lead`, 0 for a byte no sequence starts with.
int Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// True when the bytes from `at` to the end are the start of a UTF-8 sequence cut short.
bool IsCutUtf8Sequence(const char* at, int left) {
    const int needed = Utf8SequenceLength(static_cast<unsigned char>(at[0]));
    if (needed == 0 || left >= needed) return false;
    for (int i = 1; i < left; ++i) {
        if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return false;
    }
    return true;
}

// Decodes the one character at `at` (of `left` bytes): the shortest run of bytes (a character
// is at most four) that the code page accepts. Returns its length, 0 when no run is one.
int DecodeOneCharacter(UINT codePage, const char* at, int left, std::wstring& out) {
    for (int size = 1; size <= 4 && size <= left; ++size) {
        if (DecodeStrict(codePage, at, size, out)) return size;
    }
    return 0;
}

// Bytes in a code page to UTF-16. Every byte that starts no valid character becomes one
// U+FFFD and the conversion goes on after it; a character cut short at the end becomes one.
// `codePage` is a number, never CP_ACP.
std::u16string Decode(UINT codePage, const char* data, std::size_t length) {
    std::u16string result;
    if (data == nullptr || length == 0) return result;
    const int total = static_cast<int>(length);
    std::wstring wide;
    if (!DecodeStrict(codePage, data, total, wide)) {
        // Slow path, only for input with invalid bytes: one character at a time, taking the
        // shortest run of bytes (a character is at most four) that the code page accepts.
        int at = 0;
        while (at < total) {
            const int taken = DecodeOneCharacter(codePage, data + at, total - at, wide);
            if (taken > 0) {
                at += taken;
                continue;
            }
            wide += REPLACEMENT;
            if (codePage == CP_UTF8 && IsCutUtf8Sequence(data + at, total - at)) break;
            at += 1;
        }
    }
    result.reserve(wide.size());
    for (wchar_t unit : wide) result += static_cast<char16_t>(unit);
    return result;
}

// UTF-16 to a code page. `defaultChar` stands for characters the code page lacks; the UTF-8
// code page takes none (it holds every character). `codePage` is a number, never CP_ACP.
std::string Encode(UINT codePage, const std::wstring& wide) {
    std::string result;
    if (wide.empty()) return result;
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char defaultChar[] = "?";
    const LPCSTR fallback = utf8 ? nullptr : defaultChar;
    const int units = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, fallback, nullptr);
    if (bytes <= 0) return result;
    result.assign(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), units, &result[0], bytes, fallback, nullptr);
    return result;
}

}  // namespace

std::string ConsoleCodePageName() {
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(codePage);
}

bool ConsoleIsUtf8() {
    return GetACP() == CP_UTF8;
}

bool FindInvalidByte(const std::string& text, std::size_t& offset) {
    std::wstring wide;
    const int total = static_cast<int>(text.size());
    if (total == 0 || DecodeStrict(GetACP(), text.data(), total, wide)) return false;
    // Character by character: the first place where no character starts is the invalid byte.
    int at = 0;
    while (at < total) {
        const int taken = DecodeOneCharacter(GetACP(), text.data() + at, total - at, wide);
        if (taken == 0) break;
        at += taken;
    }
    offset = static_cast<std::size_t>(at);
    return true;
}

std::u16string AnsiToUtf16(const char* data, std::size_t length) {
    return Decode(GetACP(), data, length);
}

std::string Utf16ToAnsi(const char16_t* units, std::size_t count) {
    if (units == nullptr) return std::string();
    return Encode(GetACP(), WithoutLoneSurrogates(units, count, L'?'));
}

std::u16string Utf8ToUtf16(const char* data, std::size_t length) {
    return Decode(CP_UTF8, data, length);
}

std::string Utf16ToUtf8(const char16_t* units, std::size_t count) {
    if (units == nullptr) return std::string();
    return Encode(CP_UTF8, WithoutLoneSurrogates(units, count, REPLACEMENT));
}

}  // namespace platform
