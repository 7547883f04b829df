// The information queries that complete a probe once the module is known: the device serial
// number, the SIM card number (ICCID) and the signal quality.
//
// Serial number routes by module family:
//   MG301, Siemens, Q2406B, ME909s-821  "AT+CGSN\r", SerialFromSecondLine
//   MC323                               "AT+CGSN\r", SerialAfterFirstLine; when that yields
//                                       nothing, the serial number kept in the phone book
//   unknown, other firmware, CLM920_NC5 "AT+WMSN\r", SerialFromWmsnReply; without "Serial
//                                       Number" in the reply, "AT+CGSN\r" with SerialBeforeOk
//   WISMOQ                              no query
//
// The MC323 reports no serial number of its own, so the check keeps one in entry 1 of the
// device's phone book under the name "WMSN": a missing entry gets a fresh 15-digit stamp,
// which is read back on this check or the next.
//
// The rules are functions on the reply text so that they can be checked without a port.
#pragma once

#include <string>

#include "records/check_record.h"
#include "check/probe_exchange.h"

// Digit table of the serial stamp: index 0 is the digit 1, index 9 the digit 0.
constexpr char SERIAL_STAMP_DIGITS[] = "1234567890";
constexpr int SERIAL_STAMP_LENGTH = 15;

// The text after the first ":" up to the next "\r" (or the end). The colon itself is dropped
// when the "\r" is more than one character after it; a blank after the colon and any quotes
// stay. A colon directly followed by "\r" gives ":". No colon gives an empty text.
std::string ValueAfterColon(const std::string& reply);

// The serial number in the reply to "AT+CGSN\r". Each wants "OK" in the reply, otherwise it
// yields an empty text; an echoed command loses its seven letters and the first line goes.
// SerialAfterFirstLine: everything after that first line up to the "OK", trimmed.
std::string SerialAfterFirstLine(const std::string& reply);
// SerialFromSecondLine: only the line after that first one, trimmed.
std::string SerialFromSecondLine(const std::string& reply);
// SerialBeforeOk: the whole reply up to the "OK", trimmed (no echo, no line dropped).
std::string SerialBeforeOk(const std::string& reply);

// The serial number in the reply to "AT+WMSN\r": from 14 characters past the start of
// "Serial Number" up to the next "\r", trimmed; empty without either.
std::string SerialFromWmsnReply(const std::string& reply);

// Phone-book entry helpers: the name is the text between the reply's last two double quotes
// (empty when it holds fewer than two). PhoneBookSerial: false when the reply holds an error,
// is blank, or is not the "WMSN" entry; otherwise true with the entry's number, the text
// between the quotes after the first ",".
std::string PhoneBookEntryName(const std::string& reply);
bool PhoneBookSerial(const std::string& reply, std::string& number);

// The "AT^CPBW" command that writes `stamp` as entry 1 named "WMSN".
std::string PhoneBookWriteCommand(const std::string& stamp);

// Fifteen decimal digits from the local time's seconds and this thread's random generator.
std::string MakeSerialStamp();

// Reads the first and second number of a signal value ("%d,%d"). A number that cannot be read
// leaves its field unchanged; a missing first number leaves both.
void ParseSignalNumbers(const std::string& signalText, int32_t& rssi, int32_t& ber);

// The queries, on a probe line.
void QuerySerialNumber(DeviceCheckRecord& record, CProbeLine& line);
void QueryIccid(DeviceCheckRecord& record, CProbeLine& line);
void QuerySignal(DeviceCheckRecord& record, CProbeLine& line);
