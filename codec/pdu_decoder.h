// Decoders for PDU lines read from a modem's storage (AT+CMGL / AT+CMGR in PDU mode): hex text
// with the service centre address field in front of the TPDU.
//
// A PDU line is untrusted. The decoders read only inside it and write every field of the
// record within its size: a truncated line leaves the fields it does not reach empty or
// zero, an over-long one gives truncated fields. Characters that are not hex digits read as
// 0. Nothing fails; a malformed line gives wrong field values.
//
// The user data is decoded by its data coding scheme (3GPP TS 23.038): GSM 7-bit default
// alphabet, 8-bit data (copied as bytes), UCS-2, and the value 0xF5, whose text is taken from
// fixed places of the user data (see DecodeDeliverPdu). When the first octet announces a user
// data header (bit 0x40), the header is not part of the text: 7-bit text starts at the
// septet boundary behind it. A header holding a concatenation element (0x00, 8-bit reference,
// or 0x08, 16-bit reference) marks the PDU as one part of a concatenated message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/septet_packing.h"
#include "codec/sms_pdu_record.h"
#include "codec/sms_status_report.h"

// Fills `record` (cleared first) from an SMS-DELIVER PDU line: scNumber, number (the
// originator; an alphanumeric originator is decoded from its 7-bit characters), protocolId,
// dataCoding, scTimestamp (14 characters in reading order, a trailing F dropped), text, and
// for a part of a concatenated message: concatenated = 1, reference, referenceCopy,
// partCount, partSequence, rawUserData (the part's text as UCS-2 hex) and rawUserDataLength.
//
// With data coding 0xF5 the text is UTF-8 found at fixed places of the user data: it is empty
// unless the octet 17 octets into the user data is 5.
void DecodeDeliverPdu(const std::string& pduLine, SmsPduRecord& record);

// Fills `record` (cleared first) from an SMS-SUBMIT PDU line kept in a storage: scNumber,
// number (the destination), protocolId, dataCoding and text. The validity period is skipped
// in the format that the first octet states. The time stamp stays empty and no
// concatenation fields are written; a user data header is left out of the text.
void DecodeStoredSubmitPdu(const std::string& pduLine, SmsPduRecord& record);

// Unpacks `septetsWanted` GSM 7-bit septets from `octetCount` packed octets (3GPP TS 23.040;
// fewer when the octets run out) and maps them through the default alphabet and its
// extension table to console text. A character the code page cannot hold becomes '?'.
std::string UnpackSeptets(const uint8_t* octets, size_t octetCount, size_t septetsWanted);

// Fills `report` (cleared first) from an SMS-STATUS-REPORT (3GPP TS 23.040 9.2.2.3) as +CDS
// or +CMGR give it: firstOctet, messageReference, recipient ("+" in front of an international
// number; an alphanumeric one decoded from its 7-bit characters), recipientType, scTimestamp,
// dischargeTime, status and outcome. The service centre field comes first, as TS 27.005 has
// it; some modules leave it out, which shows when the line holds exactly the `tpduOctets` the
// result code announced (-1 when unknown: the field is taken to be there). Optional fields
// behind TP-ST are not read.
//
// True when the first octet says SMS-STATUS-REPORT and the line reaches TP-ST; a truncated or
// other PDU gives false, with the fields it reached filled and the others empty.
bool DecodeStatusReportPdu(const std::string& pduLine, int32_t tpduOctets, SmsStatusReport& report);

// True for a type of address whose type of number is international (bits 0x70 are 0x10, as
// in 0x91): the number's country code comes first, and it is written with a "+" in front.
inline bool IsInternationalNumberType(uint8_t type) {
    return (type & 0x70) == 0x10;
}

// The time text of a received message: "YY-MM-DD hh:mm:ss" from the first twelve characters
// of record.scTimestamp; empty when the time stamp has fewer than 13 characters.
std::string ScTimestampText(const SmsPduRecord& record);

// The same text from the 14 digits of any time stamp field in reading order.
std::string SmsTimestampText(const std::string& digits);

// A time as the documents and the gateway write it, "YYYY-MM-DD hh:mm:ss": a GSM time stamp's
// two digits of the year (SmsTimestampText) 90 to 99 are 1990 to 1999, the others 2000 to
// 2089. Any other text (the CDMA module's times, already with four) stays as it is.
std::string FourDigitYearTime(const std::string& time);
