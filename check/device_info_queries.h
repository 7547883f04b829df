// The information queries that complete a probe once the module is known: the device serial
// number, the SIM card number (ICCID) and the signal quality.
//
// Serial number routes by module family:
//   MG301, Siemens, Q2406B, ME909s-821  "AT+CGSN\r", SerialFromCgsnReply
//   MC323                               "AT+CGSN\r", SerialFromCgsnReply; when that yields
//                                       nothing, the serial number kept in the phone book
//   unknown, other firmware, CLM920_NC5 "AT+WMSN\r", SerialFromWmsnReply; without "Serial
//                                       Number" in the reply, "AT+CGSN\r" as above
//   WISMOQ                              no query
//
// Every value comes from its own line: the SIM card number from the line of the ICCID
// command's code, the signal from the "+CSQ:" line, a serial number from the line of a serial
// number's shape (at/reply_values.h), a phone-book entry from the "^CPBR:" line; a reply
// that ended in an error gives none.
//
// The MC323 reports no serial number of its own, so the check keeps one in entry 1 of the
// device's phone book under the name "WMSN": a missing entry gets a fresh 15-digit stamp,
// which is read back on this check or the next.
//
// The rules are functions on the reply so that they can be checked without a port.
#pragma once

#include <string>

#include "at/at_reply.h"
#include "records/check_record.h"
#include "check/probe_exchange.h"

// Digit table of the serial stamp: index 0 is the digit 1, index 9 the digit 0.
constexpr char SERIAL_STAMP_DIGITS[] = "1234567890";
constexpr int SERIAL_STAMP_LENGTH = 15;

// What a line holds behind its first ":" up to its end. The colon itself is dropped when more
// than the colon is left; a blank after the colon and any quotes stay. A colon at the line's
// end gives ":". No colon gives an empty text.
std::string ValueAfterColon(const std::string& line);

// The serial number in the reply to "AT+CGSN\r": once the reply ended with OK, its line of a
// serial number's shape (one word of letters, digits and dashes with a digit), whatever else
// the reply holds; empty otherwise.
std::string SerialFromCgsnReply(const AtReply& reply);

// The serial number in the reply to "AT+WMSN\r": on the line that holds "Serial Number",
// what follows the words and the one character behind them, trimmed; empty without it.
std::string SerialFromWmsnReply(const AtReply& reply);

// Phone-book entry helpers on the "^CPBR:" line of a reply: the name is the text between the
// line's last two double quotes (empty when it holds fewer than two, or there is no such
// line). PhoneBookSerial: false when the reply ended in an error or is not the "WMSN" entry;
// otherwise true with the entry's number, the text between the quotes after the line's first
// ",".
std::string PhoneBookEntryName(const AtReply& reply);
bool PhoneBookSerial(const AtReply& reply, std::string& number);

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
