// Helpers shared by the PDU encoder and decoder tests: a fixture that runs a test under a
// chosen console code page and restores the previous one, and text helpers that build
// expected values from UTF-16 literals without going through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/posix/locale_code_page.h"

namespace codec_test {

constexpr const char* GBK = "CP936";
constexpr const char* UTF8 = "UTF-8";

// Runs each test under the code page given as its parameter.
class CodePageTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        m_saved = platform::ConsoleCodePageName();
        ASSERT_TRUE(platform::SetConsoleCodePageName(GetParam())) << GetParam();
    }
    void TearDown() override { platform::SetConsoleCodePageName(m_saved); }

  private:
    std::string m_saved;
};

// A UTF-16 text in the console code page.
inline std::string Console(const std::u16string& text) {
    return platform::Utf16ToAnsi(text.data(), text.size());
}

// A UTF-16 text as upper-case big-endian UCS-2 hex.
inline std::string Ucs2Hex(const std::u16string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (char16_t unit : text) {
        for (int shift = 12; shift >= 0; shift -= 4) hex += digits[(unit >> shift) & 0x0F];
    }
    return hex;
}

// `count` Chinese characters, cycling through a few different ones.
inline std::u16string ChineseText(size_t count) {
    static const char16_t cycle[] = u"短信测试中文字符发送成功";
    const size_t cycleLength = sizeof(cycle) / sizeof(cycle[0]) - 1;
    std::u16string text;
    for (size_t i = 0; i < count; ++i) text += cycle[i % cycleLength];
    return text;
}

}  // namespace codec_test
