// The parameter block of one short message, shared by the PDU encoders (outgoing
// SMS-SUBMIT) and the PDU decoders (received SMS-DELIVER and stored SMS-SUBMIT).
//
// Every text field is a zero-terminated array whose size bounds what may be written into it;
// the encoders and decoders never write past it and always leave a terminator. A default
// constructed record (`SmsPduRecord record;` or `record = SmsPduRecord{};`) is cleared: every
// number zero, every text empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Service centre digits: at most 15 characters.
constexpr int SMS_SC_NUMBER_SIZE = 16;
// Other party's number: at most 32 characters.
constexpr int SMS_NUMBER_SIZE = 33;
// TP-SCTS in reading order: year, month, day, hour, minute, second, zone (14 digits).
constexpr int SMS_TIMESTAMP_SIZE = 15;
// A whole message is at most 160 characters (160 septets, or 70 UCS-2 code units). No code
// page takes more than 4 bytes for one UTF-16 code unit (UTF-8 takes up to 3, GB18030 up to
// 4), so 640 bytes hold any single message in any console code page.
constexpr int SMS_TEXT_SIZE = 641;
// Raw user data of a concatenated part, as UCS-2 hex text: at most 160 code units.
constexpr int SMS_RAW_USER_DATA_SIZE = 641;

// Most octets of user data a PDU can carry (160 septets packed, or 70 UCS-2 code units).
constexpr int SMS_MAX_USER_DATA_OCTETS = 140;

struct SmsPduRecord {
    // Read: position of this part in a concatenated message, 1-based.
    int16_t partSequence = 0;
    // Both: service centre (SMSC) digits. Sending: as the modem reported it, a leading "+"
    // allowed; read: the digits of the PDU's service centre field.
    char scNumber[SMS_SC_NUMBER_SIZE] = {};
    // Both: destination when sending (an optional "+" and digits), originator when read
    // (destination for a stored SMS-SUBMIT).
    char number[SMS_NUMBER_SIZE] = {};
    // Read: the type of address octet of `number` (0x91: international, written without "+").
    uint8_t numberType = 0;
    // Read: TP-PID (sending always writes 0).
    uint8_t protocolId = 0;
    // Read: TP-DCS (sending always writes 0x08, UCS-2).
    uint8_t dataCoding = 0;
    // Read: TP-SCTS, 14 digits in reading order; empty for a stored SMS-SUBMIT.
    char scTimestamp[SMS_TIMESTAMP_SIZE] = {};
    // Send: the whole outgoing text in the console code page, for EncodeConcatenatedPdus.
    std::string fullText;
    // Send: the outgoing text for EncodeSubmitPdu. Read: the decoded text in the console
    // code page (without the user data header of a concatenated part).
    char text[SMS_TEXT_SIZE] = {};
    // Read: the concatenation reference of a part, written for every concatenated part.
    uint16_t referenceCopy = 0;
    // Send: 1 when the destination carries no country code (ClassifyDestination was false).
    uint8_t nationalNumber = 0;
    // Read: the text of a concatenated part behind its header, as big-endian UCS-2 hex text.
    // For UCS-2 parts this is the user data exactly as received; for 7-bit and 8-bit parts it
    // is their decoded text written as UCS-2, so that parts of any coding join the same way.
    char rawUserData[SMS_RAW_USER_DATA_SIZE] = {};
    // Read: number of characters in rawUserData.
    int32_t rawUserDataLength = 0;
    // Read: 1 when the PDU is one part of a concatenated message.
    uint8_t concatenated = 0;
    // Read: concatenation reference (8-bit, or 16-bit with information element 0x08).
    int32_t reference = 0;
    // Read: number of parts of the concatenated message.
    int16_t partCount = 0;
    // Read (SMS-DELIVER): the decoded text as UTF-16 code units, whole, whatever the console
    // code page can hold (the gateway stores it as UTF-8).
    std::u16string units;
};

// Copies as much of `text` as fits into a text field of `size` bytes before its terminator,
// and writes the terminator. A field of no size is left alone.
inline void CopyBounded(char* field, std::size_t size, std::string_view text) {
    if (size == 0) return;
    const std::size_t count = text.size() < size - 1 ? text.size() : size - 1;
    if (count > 0) std::memcpy(field, text.data(), count);
    field[count] = '\0';
}
