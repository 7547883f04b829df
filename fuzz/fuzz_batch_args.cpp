// libFuzzer target for the batch command's argument parsers: ExtractQuotedText,
// ParseNumberList and ParsePortList on any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/check_console.h"
#include "fuzz/fuzz_support.h"

// Each run hands the same text to all three parsers and stops through fuzz::Require when a result
// breaks a size bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CCheckConsole console;

    const std::string quoted = console.ExtractQuotedText(text);
    // The extracted quoted text can never be longer than the text it came from.
    fuzz::Require(quoted.size() <= text.size());

    size_t total = 0;
    for (const std::string& number : console.ParseNumberList(text)) {
        fuzz::Require(!number.empty());
        total += number.size();
    }
    // Every number holds at least one character, and together they hold no more characters than
    // the text.
    fuzz::Require(total <= text.size());

    for (const std::string& port : console.ParsePortList(text)) {
        fuzz::Require(!port.empty());
        // A port must be made of decimal digits alone.
        for (char c : port) fuzz::Require(c >= '0' && c <= '9');
    }
    return 0;
}
