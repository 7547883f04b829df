// The program's own texts in Chinese. They are kept in the sources as UTF-8, in one table,
// and converted once, on first use, to the console code page.
#pragma once

#include <cstdint>
#include <string>

enum TEXT_ID_t {
    // Help and version
    TEXT_HELP_BANNER,  // "Varnel短信设备检测工具 VLCheck V1.7"
    TEXT_HELP_LINE_1,  // "1. 执行Varnel检测工具  执行VLCheck.exe "
    TEXT_HELP_LINE_2,
    TEXT_HELP_LINE_3,
    TEXT_HELP_LINE_4,
    TEXT_HELP_LINE_5,
    TEXT_HELP_LINE_6,
    TEXT_HELP_LINE_7,
    TEXT_HELP_LINE_8,
    TEXT_HELP_LINE_9,
    TEXT_HELP_LINE_STATUS,  // the commands beyond the nine lines, one line each
    TEXT_HELP_LINE_READ,
    TEXT_HELP_LINE_SERVE,
    TEXT_VERSION_PREFIX,    // "1.7版本 编译时间 "
    TEXT_VERSION_COMPILER,  // "  编译器版本"
    // Serial port
    TEXT_UNKNOWN_ERROR_FORMAT,  // "{未定义错误描述(%d)}"
    // Menu
    TEXT_MENU_LINE,         // "回车键刷新 1发送短信 2接收短信 q退出"
    TEXT_READ_TIME_PREFIX,  // "读取短信耗时: "
    TEXT_READ_TIME_SUFFIX,  // " 秒"
    // Status table
    TEXT_TABLE_TITLE,       // "Varnel短信设备检测 V1.7 "
    TEXT_COLUMN_PORT,       // "端口号"
    TEXT_COLUMN_BAUD,       // "波特率"
    TEXT_COLUMN_AT,         // "AT标识"
    TEXT_COLUMN_SIM,        // "SMS卡号"
    TEXT_COLUMN_SIGNAL,     // "信号强度"
    TEXT_COLUMN_SERIAL,     // "设备序列号"
    TEXT_COLUMN_MODULE,     // "模块型号"
    TEXT_PORT_UNAVAILABLE,  // "端口不可用"
    TEXT_NOT_AT,            // "不AT"
    TEXT_NO_SIM_READ,       // "未读卡"
    TEXT_NO_SIGNAL,         // "无信号"
    TEXT_INVALID_SERIAL,    // "无效序列号"
    // Send results
    TEXT_RESULT_SUCCEED,        // "成功"
    TEXT_RESULT_DEVICE_NOT_AT,  // "设备不AT"
    TEXT_RESULT_NOT_VARNEL,     // "不是Varnel短信设备"
    TEXT_RESULT_NO_SIM_CARD,    // "设备未插卡"
    TEXT_RESULT_NO_SIGNAL,      // "设备无信号"
    TEXT_RESULT_NO_SUCH_PORT,   // "没有此端口"
    TEXT_RESULT_NO_ANSWER,      // "设备无应答,短信可能已发送"
    TEXT_RESULT_WORK_FAULT,     // "程序内部错误: ", then what went wrong
    TEXT_RESULT_PORT_BUSY,      // "端口被占用"
    TEXT_RESULT_NOT_SENT,       // "未发送"
    // Send and receive report lines
    TEXT_REPORT_PORT,             // "端口 "
    TEXT_REPORT_SENT_TO,          // " 发送到 "
    TEXT_REPORT_SEND_OK,          // " 的短信发送成功"
    TEXT_REPORT_SEND_FAILED,      // " 的短信发送失败,失败原因: "
    TEXT_RECEIVE_OK,              // " 接收短信成功 共 "
    TEXT_RECEIVE_COUNT_SUFFIX,    // " 条短信"
    TEXT_RECEIVE_SIM_HEADING,     // "SIM卡中的短信共 "
    TEXT_RECEIVE_DEVICE_HEADING,  // "设备中的短信共 "
    TEXT_RECEIVE_HEADING_SUFFIX,  // " 条"
    TEXT_RECEIVE_FAILED,          // " 接收短信失败"
    TEXT_RECEIVE_FAILED_REASON,   // "\t 失败原因: "
    TEXT_LIST_ORDINAL_PREFIX,     // " 第 "
    TEXT_LIST_SENDER,             // "发送号码: "
    TEXT_LIST_TIME,               // "发送时间: "
    TEXT_LIST_CONTENT,            // "短信内容: "
    // Prompts
    TEXT_DEFAULT_MESSAGE,         // " Varnel短信为您服务 "
    TEXT_PROMPT_MESSAGE,          // "请输入短信内容:"
    TEXT_PROMPT_NUMBERS,          // "请输入接收短信的号码: "
    TEXT_PROMPT_NUMBERS_WRONG,    // "您输入的号码有误，请重新输入"
    TEXT_PROMPT_PORTS,            // "请输入设备端口号(例:选择COM3,请输入3):"
    TEXT_PROMPT_PORTS_WRONG,      // "您输入的设备端口号有误，请重新输入"
    TEXT_PROMPT_TOO_MANY_ERRORS,  // "输入的错误次数过多，返回主界面"
    TEXT_PROMPT_TEXT_WRONG,  // "短信内容第 %d 字节不是有效的字符，请重新输入"
    // Progress on standard error, followed by "i/n"
    TEXT_PROGRESS_MESSAGE,  // "正在发送短信 "
    TEXT_PROGRESS_DEVICE,   // "正在读取设备 "
    TEXT_COUNT
};

// The text in the console code page. Thread-safe; the table is converted on first use.
const std::string& ConsoleText(TEXT_ID_t id);

// The text with its one "%d" replaced by the number. The text is never handed to a formatting
// function, so no text of the table can steer one.
std::string ConsoleTextWithNumber(TEXT_ID_t id, long long number);

// The text of a port's system error code, as the flows show it: "Code:%d   " and the system's
// message for the code, or "{未定义错误描述(%d)}" when the system has none.
std::string PortErrorText(int32_t code);
