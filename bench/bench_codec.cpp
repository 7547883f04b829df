// Message codec benchmarks: encoding a one-PDU (70 characters) and a ten-part (700
// characters) Chinese text, and decoding single and concatenated PDUs, in the GBK console
// code page; the gateway's encoder on a three-part 7-bit text, and a status report decoded.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/pdu_decoder.h"
#include "codec/pdu_encoder.h"
#include "platform/code_page.h"
#ifndef _WIN32
#include "platform/posix/locale_code_page.h"
#endif

namespace {

// Sets the "CP936" code page only off Windows, so that Utf16ToAnsi and the codec convert in it; on
// Windows nothing is set here.
void UseGbk() {
#ifndef _WIN32
    platform::SetConsoleCodePageName("CP936");
#endif
}

// Cycles through the twelve characters of the literal, so ChineseText(70) holds it five times plus
// its first ten characters. The UTF-16 text is then converted to the console code page.
std::string ChineseText(size_t count) {
    static const char16_t cycle[] = u"短信测试中文字符发送成功";
    std::u16string text;
    for (size_t i = 0; i < count; ++i) text += cycle[i % 12];
    return platform::Utf16ToAnsi(text.data(), text.size());
}

// dataCoding 0x08 marks the text as UCS-2. text gets at most sizeof text - 1 bytes through
// strncpy, while fullText holds the whole string.
SmsPduRecord Outgoing(const std::string& text) {
    SmsPduRecord record;
    std::strcpy(record.scNumber, "+8613800100500");
    std::strcpy(record.number, "13812345678");
    record.nationalNumber = 1;
    record.dataCoding = 0x08;
    std::strncpy(record.text, text.c_str(), sizeof record.text - 1);
    record.fullText = text;
    return record;
}

void BM_EncodeSubmitPdu70(benchmark::State& state) {
    UseGbk();
    // 70 UCS-2 characters make 140 octets, the most that one PDU's user data holds.
    const SmsPduRecord record = Outgoing(ChineseText(70));
    for (auto _ : state) benchmark::DoNotOptimize(EncodeSubmitPdu(record));
}
BENCHMARK(BM_EncodeSubmitPdu70);

void BM_EncodeConcatenatedPdus700(benchmark::State& state) {
    UseGbk();
    // 700 characters do not fit one PDU, so the encoder has to split the record into concatenated
    // parts.
    const SmsPduRecord record = Outgoing(ChineseText(700));
    for (auto _ : state) benchmark::DoNotOptimize(EncodeConcatenatedPdus(record));
}
BENCHMARK(BM_EncodeConcatenatedPdus700);

void BM_DecodeDeliverSingle(benchmark::State& state) {
    UseGbk();
    SmsPduRecord outgoing = Outgoing(ChineseText(70));
    // The last character of pduText is dropped before the user data is cut out of it.
    std::string line = EncodeSubmitPdu(outgoing).pduText;
    line.pop_back();
    // The same user data as an SMS-DELIVER from 8613812345678.
    const std::string ud = line.substr(line.find("0008AA") + 6);
    // Only the appended user data comes from the encoder; the SMS-DELIVER header in front of it is
    // a fixed hex literal.
    const std::string deliver = "0891683108100005F0000D91683118325476F8000842501371035023" + ud;
    SmsPduRecord record;
    // The record is reused on every pass, and record.text[0] goes to DoNotOptimize so the decode
    // is not dropped as unused.
    for (auto _ : state) {
        DecodeDeliverPdu(deliver, record);
        benchmark::DoNotOptimize(record.text[0]);
    }
}
BENCHMARK(BM_DecodeDeliverSingle);

void BM_DecodeDeliverConcatenated(benchmark::State& state) {
    UseGbk();
    // A 7-bit message in two parts and a UCS-2 part with a 16-bit reference.
    const std::vector<std::string> lines = {
        "0891683108100005F0400D91683119325476F8000042501371035000A00500035C0201A0F2F4B80C12D440"
        "8119A810D994411B147E93026D78F98D0FB4E96D801BCAE60582CAD3E3324850030566A0426453066D50F8"
        "4D0AB4E1E5373ED0A6B7016E289B17082A4F8FCB20410D1498810A914D19B441E13729D08697DFF8409BDE"
        "06B8A16C5E20A83C3D2E8304355060062A443665D00685DFA4401B5E7EE3036D7A1BE086B27981A0",
        "0891683108100005F0400D91683119325476F8000042501371035000520500035C0202E4E9711924A88102"
        "335021B229833628FC2605DAF0F21B1F68D3DB003794CD0B0495A7C76590A0060ACC4085C8A60CDAA0F09B"
        "1468C3CB6F7CA04D6F03DC50362F10",
        "0891683108100005F0400D91683119325476F800084250137103500023060804025C02026D4B8BD54E2D65"
        "876D4B8BD54E2D65876D4B8BD54E2D65876D4B8BD54E2D65876D4B8BD5",
    };
    SmsPduRecord record;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            DecodeDeliverPdu(line, record);
            benchmark::DoNotOptimize(record.rawUserData[0]);
        }
    }
    // Each pass decodes all three lines, so the item count is three PDUs per iteration, not one.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_DecodeDeliverConcatenated);

// Skips UseGbk because the text is built directly as UTF-16 and handed to EncodeSubmitParts
// unconverted.
void BM_EncodeSubmitParts7Bit400(benchmark::State& state) {
    std::u16string text;
    while (text.size() < 400) text += u"Your code is 482913 [valid 5 min] ";
    // The 34-character phrase is appended twelve times, which gives 408 characters, and then cut
    // to exactly 400.
    text.resize(400);
    SubmitOptions options;
    options.serviceCentre = "+8613800100500";
    options.destination = "13812345678";
    options.statusReport = true;
    options.reference = 7;
    // Lives outside the loop, so every pass hands the same vector to EncodeSubmitParts.
    std::vector<SubmitPart> parts;
    for (auto _ : state) {
        EncodeSubmitParts(text, options, parts);
        benchmark::DoNotOptimize(parts.data());
    }
}
BENCHMARK(BM_EncodeSubmitParts7Bit400);

void BM_DecodeStatusReport(benchmark::State& state) {
    const std::string line =
        "0891683108100005F006050D91683118325476F8426010615002234260106150722300";
    SmsStatusReport report;
    for (auto _ : state) {
        // The report object is reused, and the call's return value is kept from being optimised
        // away.
        benchmark::DoNotOptimize(DecodeStatusReportPdu(line, 26, report));
    }
}
BENCHMARK(BM_DecodeStatusReport);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
