// CCheckConsole::PrintStatusTable: a fresh device check printed as one fixed-width row per
// port (port, speed, AT, module, SIM card number, signal, serial number), then the check's
// duration. The table also tidies the quotes and blanks around the SIM
// card number, signal and serial number of the stored records, so that the flows that follow
// see the tidied values.
//
// Widths are display columns. In GBK a Chinese character is two bytes and two columns, so the
// output is byte for byte the fixed-width table; in UTF-8 (three bytes, two columns) the
// columns still line up.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "check/device_check_record.h"
#include "codec/program_texts.h"
#include "codec/text_convert.h"
#include "console/check_console.h"
#include "console/console_output.h"
#include "platform/code_page.h"
#include "platform/serial_port.h"

namespace {

constexpr int TITLE_WIDTH = 45;
// The rules span the columns and a serial number of 15; a row stays under the 100 columns of
// the console window.
constexpr int RULE_WIDTH = 98;
constexpr int PORT_WIDTH = 10;
constexpr int BAUD_WIDTH = 10;
constexpr int AT_WIDTH = 15;
constexpr int MODULE_WIDTH = 13;
constexpr int SIM_WIDTH = 25;
constexpr int SIGNAL_WIDTH = 10;

const char* const UNKNOWN_VALUE = "unknow";

bool IsWideCodePoint(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Columns of UTF-8 text. A byte that does not start a well-formed sequence counts as one
// column, so modem bytes of any kind still get a width.
std::size_t Utf8Columns(const std::string& text) {
    std::size_t columns = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        uint32_t code = lead;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        }
        bool wellFormed = i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!wellFormed) {
            length = 1;
            code = lead;
        }
        columns += (length > 1 && IsWideCodePoint(code)) ? 2 : 1;
        i += length;
    }
    return columns;
}

// Display columns of console text: its bytes, except in UTF-8.
std::size_t DisplayColumns(const std::string& text) {
    return platform::ConsoleIsUtf8() ? Utf8Columns(text) : text.size();
}

// Left-aligned in `width` columns; a longer text is written whole.
std::string PadRight(const std::string& text, int width) {
    const std::size_t columns = DisplayColumns(text);
    const auto target = static_cast<std::size_t>(width);
    return columns >= target ? text : text + std::string(target - columns, ' ');
}

std::string PadLeft(const std::string& text, int width) {
    const std::size_t columns = DisplayColumns(text);
    const auto target = static_cast<std::size_t>(width);
    return columns >= target ? text : std::string(target - columns, ' ') + text;
}

// A value the modem gave, on one line and safe for the terminal, or the placeholder text.
std::string CellText(const std::string& value, TEXT_ID_t placeholder) {
    return value.empty() ? ConsoleText(placeholder) : MakePrintable(value, TEXT_ONE_LINE);
}

}  // namespace

// Quotes and blanks around the values, as some modems send them; three passes per record.
void CCheckConsole::TidyCheckResults() {
    for (DeviceCheckRecord& record : m_checkResults) TidyCheckValues(record);
}

void CCheckConsole::PrintStatusTable() {
    RunDeviceCheck();
    TidyCheckResults();

    std::string out = "\n\n";
    out += PadLeft(ConsoleText(TEXT_TABLE_TITLE), TITLE_WIDTH) + " " + NowTimestampText() + "\n";
    out += std::string(RULE_WIDTH, '=') + "\n";
    out += PadRight(ConsoleText(TEXT_COLUMN_PORT), PORT_WIDTH);
    out += PadRight(ConsoleText(TEXT_COLUMN_BAUD), BAUD_WIDTH);
    out += PadRight(ConsoleText(TEXT_COLUMN_AT), AT_WIDTH);
    out += PadRight(ConsoleText(TEXT_COLUMN_MODULE), MODULE_WIDTH);
    out += PadRight(ConsoleText(TEXT_COLUMN_SIM), SIM_WIDTH);
    out += PadRight(ConsoleText(TEXT_COLUMN_SIGNAL), SIGNAL_WIDTH);
    out += ConsoleText(TEXT_COLUMN_SERIAL) + "\n";

    for (const DeviceCheckRecord& record : m_checkResults) {
        out += std::string(RULE_WIDTH, '-') + "\n";
        const std::string port = record.portPath.empty() ? std::string(UNKNOWN_VALUE)
                                                         : platform::PortNameOf(record.portPath);
        out += PadRight(port, PORT_WIDTH);
        out += PadRight(record.baudText.empty() ? std::string(UNKNOWN_VALUE) : record.baudText,
                        BAUD_WIDTH);
        const TEXT_ID_t at = !record.portPresent ? TEXT_PORT_UNAVAILABLE : TEXT_NOT_AT;
        out += PadRight(record.portPresent && record.atOk ? std::string("OK") : ConsoleText(at),
                        AT_WIDTH);
        out +=
            PadRight(record.moduleLabel.empty() ? std::string(UNKNOWN_VALUE) : record.moduleLabel,
                     MODULE_WIDTH);

        out += PadRight(CellText(record.iccid, TEXT_NO_SIM_READ), SIM_WIDTH);
        out += PadRight(CellText(record.signalText, TEXT_NO_SIGNAL), SIGNAL_WIDTH);
        out += CellText(record.serialNumber, TEXT_INVALID_SERIAL) + "\n";
    }

    out += std::string(RULE_WIDTH, '=') + "\n\n";
    out += "\t" + m_checkCostText + "\n";
    std::cout << out;
    std::cout.flush();
}
