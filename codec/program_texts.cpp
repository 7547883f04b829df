// The program's own Chinese texts, kept here as UTF-8 and converted once to the console code
// page. The double quotes and the backslash inside the help lines belong to the texts.
#include "codec/program_texts.h"

#include <array>

#include "platform/code_page.h"
#include "platform/serial_port.h"

namespace {

// Pairs a text identifier with its UTF-8 literal; ConvertTexts puts each literal in the slot its
// id names, so the order of UTF8_TEXTS need not follow the enum.
struct TextEntry {
    TEXT_ID_t id;
    const char* utf8;
};

// One entry per TEXT_ID_t value; the literals are u8, so their bytes are UTF-8 whatever the
// execution character set.
const TextEntry UTF8_TEXTS[] = {
    {TEXT_HELP_BANNER, u8"Varnel短信设备检测工具 VLCheck V1.7"},
    {TEXT_HELP_LINE_1, u8"1. 执行Varnel检测工具  执行VLCheck.exe "},
    {TEXT_HELP_LINE_2, u8"2. 查看帮助信息  执行VLCheck.exe help 可以输出本帮助信息 "},
    {TEXT_HELP_LINE_3,
     u8"3. 通过所有串口设备发送短信 执行 VLCheck.exe[空格]手机号1,手机号2...[空格]\"短信内容 \""},
    {TEXT_HELP_LINE_4,
     u8"4. 通过指定串口设备发送短信 执行 "
     u8"VLCheck.exe[空格]串口号1,串口号2...[空格]手机号1,手机号2，...[空格]\"短信内容 \""},
    {TEXT_HELP_LINE_5,
     u8"注意: 如果短信内容中有空格，需要用双引号(\")括起来，短信内容中的双引号(\")需要转义为\\\" "},
    {TEXT_HELP_LINE_6,
     u8"例1: 通过端口COM3给1830000000发送内容为 \"Varnel短信 欢迎使用\" 的短信则输入"},
    {TEXT_HELP_LINE_7, u8"命令1: VLCheck.exe 3 18300000000 \"Varnel短信 欢迎使用\""},
    {TEXT_HELP_LINE_8,
     u8"例2: 通过端口COM3,COM4 给1830000000,18500000000 发送内容为 \"Varnel短信 欢迎使用\" "
     u8"的短信则输入"},
    {TEXT_HELP_LINE_9, u8"命令2: VLCheck.exe 3,4 18300000000,18500000000 \"Varnel短信 欢迎使用\""},
    {TEXT_HELP_LINE_STATUS, u8"查看设备状态(JSON文档)  执行 VLCheck.exe status"},
    {TEXT_HELP_LINE_READ, u8"读取设备中的短信(JSON文档)  执行 VLCheck.exe read 串口号1,串口号2..."},
    {TEXT_HELP_LINE_SERVE,
     u8"运行短信网关(HTTP接口, 消息队列)  执行 VLCheck.exe serve [选项], 选项见 VLCheck.exe serve "
     u8"--help"},
    {TEXT_VERSION_PREFIX, u8"1.7版本 编译时间 "},
    {TEXT_VERSION_COMPILER, u8"  编译器版本"},
    {TEXT_UNKNOWN_ERROR_FORMAT, u8"{未定义错误描述(%d)}"},
    {TEXT_MENU_LINE, u8"回车键刷新 1发送短信 2接收短信 q退出"},
    {TEXT_READ_TIME_PREFIX, u8"读取短信耗时: "},
    {TEXT_READ_TIME_SUFFIX, u8" 秒"},
    {TEXT_TABLE_TITLE, u8"Varnel短信设备检测 V1.7 "},
    {TEXT_COLUMN_PORT, u8"端口号"},
    {TEXT_COLUMN_BAUD, u8"波特率"},
    {TEXT_COLUMN_AT, u8"AT标识"},
    {TEXT_COLUMN_SIM, u8"SMS卡号"},
    {TEXT_COLUMN_SIGNAL, u8"信号强度"},
    {TEXT_COLUMN_SERIAL, u8"设备序列号"},
    {TEXT_COLUMN_MODULE, u8"模块型号"},
    {TEXT_PORT_UNAVAILABLE, u8"端口不可用"},
    {TEXT_NOT_AT, u8"不AT"},
    {TEXT_NO_SIM_READ, u8"未读卡"},
    {TEXT_NO_SIGNAL, u8"无信号"},
    {TEXT_INVALID_SERIAL, u8"无效序列号"},
    {TEXT_RESULT_SUCCEED, u8"成功"},
    {TEXT_RESULT_DEVICE_NOT_AT, u8"设备不AT"},
    {TEXT_RESULT_NOT_VARNEL, u8"不是Varnel短信设备"},
    {TEXT_RESULT_NO_SIM_CARD, u8"设备未插卡"},
    {TEXT_RESULT_NO_SIGNAL, u8"设备无信号"},
    {TEXT_RESULT_NO_SUCH_PORT, u8"没有此端口"},
    {TEXT_RESULT_NO_ANSWER, u8"设备无应答,短信可能已发送"},
    {TEXT_RESULT_WORK_FAULT, u8"程序内部错误: "},
    {TEXT_RESULT_PORT_BUSY, u8"端口被占用"},
    {TEXT_RESULT_NOT_SENT, u8"未发送"},
    {TEXT_REPORT_PORT, u8"端口 "},
    {TEXT_REPORT_SENT_TO, u8" 发送到 "},
    {TEXT_REPORT_SEND_OK, u8" 的短信发送成功"},
    {TEXT_REPORT_SEND_FAILED, u8" 的短信发送失败,失败原因: "},
    {TEXT_RECEIVE_OK, u8" 接收短信成功 共 "},
    {TEXT_RECEIVE_COUNT_SUFFIX, u8" 条短信"},
    {TEXT_RECEIVE_SIM_HEADING, u8"SIM卡中的短信共 "},
    {TEXT_RECEIVE_DEVICE_HEADING, u8"设备中的短信共 "},
    {TEXT_RECEIVE_HEADING_SUFFIX, u8" 条"},
    {TEXT_RECEIVE_FAILED, u8" 接收短信失败"},
    {TEXT_RECEIVE_FAILED_REASON, u8"\t 失败原因: "},
    {TEXT_LIST_ORDINAL_PREFIX, u8" 第 "},
    {TEXT_LIST_SENDER, u8"发送号码: "},
    {TEXT_LIST_TIME, u8"发送时间: "},
    {TEXT_LIST_CONTENT, u8"短信内容: "},
    {TEXT_DEFAULT_MESSAGE, u8" Varnel短信为您服务 "},
    {TEXT_PROMPT_MESSAGE, u8"请输入短信内容:"},
    {TEXT_PROMPT_NUMBERS, u8"请输入接收短信的号码: "},
    {TEXT_PROMPT_NUMBERS_WRONG, u8"您输入的号码有误，请重新输入"},
    {TEXT_PROMPT_PORTS, u8"请输入设备端口号(例:选择COM3,请输入3):"},
    {TEXT_PROMPT_PORTS_WRONG, u8"您输入的设备端口号有误，请重新输入"},
    {TEXT_PROMPT_TOO_MANY_ERRORS, u8"输入的错误次数过多，返回主界面"},
    {TEXT_PROMPT_TEXT_WRONG, u8"短信内容第 %d 字节不是有效的字符，请重新输入"},
    {TEXT_PROGRESS_MESSAGE, u8"正在发送短信 "},
    {TEXT_PROGRESS_DEVICE, u8"正在读取设备 "},
};

// Only the count is checked. An id listed twice passes as long as another id is missing; the later
// entry then wins its slot, and the missing id's slot stays an empty string.
static_assert(sizeof(UTF8_TEXTS) / sizeof(UTF8_TEXTS[0]) == TEXT_COUNT,
              "every text identifier needs exactly one text");

using TextTable = std::array<std::string, TEXT_COUNT>;

TextTable ConvertTexts() {
    TextTable table;
    // Each text goes from UTF-8 to UTF-16 and then to the console code page; platform::Utf16ToAnsi
    // decides what happens to characters the code page cannot hold.
    for (const TextEntry& entry : UTF8_TEXTS) {
        // The literal is copied into a string only to get its byte length, because Utf8ToUtf16
        // takes a pointer and a size.
        const std::string utf8(entry.utf8);
        const std::u16string units = platform::Utf8ToUtf16(utf8.data(), utf8.size());
        table[entry.id] = platform::Utf16ToAnsi(units.data(), units.size());
    }
    return table;
}

}  // namespace

const std::string& ConsoleText(TEXT_ID_t id) {
    // A function-local static is initialised once, and thread-safely, on first use.
    static const TextTable table = ConvertTexts();
    // Returned for an identifier outside the table, so callers always get a reference that stays
    // valid, here to an empty string.
    static const std::string none;
    // TEXT_COUNT itself and any negative value land here.
    if (id < 0 || id >= TEXT_COUNT) return none;
    return table[id];
}

std::string ConsoleTextWithNumber(TEXT_ID_t id, long long number) {
    std::string text = ConsoleText(id);
    // Only the first "%d" is replaced, and a text without one comes back unchanged; for
    // TEXT_PROMPT_TEXT_WRONG and 12, the "%d" becomes "12".
    const size_t field = text.find("%d");
    if (field != std::string::npos) text.replace(field, 2, std::to_string(number));
    return text;
}

std::string PortErrorText(int32_t code) {
    std::string message;
    // SystemErrorText reports whether the system has a message for the code; when it has none, the
    // unknown-error text is used with its "%d" filled by the code.
    if (!platform::SystemErrorText(code, message)) {
        message = ConsoleTextWithNumber(TEXT_UNKNOWN_ERROR_FORMAT, code);
    }
    // For code 5 the result starts with "Code:5", then three spaces and the message.
    return "Code:" + std::to_string(code) + "   " + message;
}
