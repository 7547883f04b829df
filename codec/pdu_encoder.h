// SMS-SUBMIT PDUs for outgoing messages, as upper-case hex text with the service centre address
// field in front (AT+CMGF=0 mode).
//
// The one-shot commands always send UCS-2 user data (data coding 0x08), from console text.
// A text whose UCS-2 form fits 140 octets (70 code units) goes out as one PDU
// (EncodeSubmitPdu); a longer one as concatenated parts with an 8-bit reference
// (EncodeConcatenatedPdus). The caller fills an SmsPduRecord: scNumber as the modem reported
// it (AT+CSCA?), number (the destination after StripInternationalPrefix), nationalNumber
// (1 when ClassifyDestination said false), and text or fullText.
//
// Address digits: a leading "+" is dropped and only the digits are written. A destination
// written with a leading "+" is international whatever nationalNumber says. An empty service
// centre number gives the field "00", which tells the modem to use the service centre it
// has stored.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "codec/sms_pdu_record.h"
#include "codec/sms_segments.h"

// The reference number of concatenated messages: seeded once per process from the
// millisecond clock, advanced by one for every concatenated message (not per part), running
// from 1 to 255 and never 0. Several devices send at once, so it changes only under
// gConcatReferenceMutex.
struct ConcatReferenceState {
    uint16_t value = 0;
    bool seeded = false;
};
extern ConcatReferenceState gConcatReference;
extern std::mutex gConcatReferenceMutex;

// Advances gConcatReference under gConcatReferenceMutex (seeding it on first use with the
// clock modulo 255) and returns the new value: 1 after 255, otherwise the previous value plus
// one. Concurrent callers each get a reference of their own.
uint8_t NextConcatReference();

struct SubmitPduText {
    std::string pduText;      // the PDU hex text followed by Ctrl-Z (0x1A)
    std::string commandText;  // "AT+CMGS=<octets of the PDU behind its service centre field>\r"
};

// One PDU from scNumber, number, nationalNumber and text. The user data holds at most 140
// octets: a text whose UCS-2 form is longer is cut there (never inside a surrogate pair).
// An empty text gives user data length "00" and no user data.
SubmitPduText EncodeSubmitPdu(const SmsPduRecord& record);

// The beginning shared by every part of a concatenated message: service centre field, first
// octet 0x51 (user data header present), message reference 00, destination (type "A1" when
// national, else "91"), protocol identifier 00, data coding 08, validity period A7 (24 h).
std::string BuildSubmitHeader(const SmsPduRecord& record);

// The parts of a concatenated message from scNumber, number, nationalNumber and fullText,
// with the next reference of gConcatReference. Each part carries 67 UCS-2 code units (66
// when the 67th would split a surrogate pair), behind a header 050003<reference><count>
// <sequence>; at most 255 parts, text beyond them is not sent. The part texts end without
// Ctrl-Z. Each part's AT+CMGS length is its length in characters / 2 minus (its first octet
// + 1). An empty text gives no parts.
std::vector<std::string> EncodeConcatenatedPdus(const SmsPduRecord& record);

// How the gateway sends a text: EncodeSubmitParts.
struct SubmitOptions {
    // The service centre as AT+CSCA? reported it, a leading "+" allowed; empty: the one the
    // modem has stored (the field "00").
    std::string serviceCentre;
    // The destination as the caller accepted it: an optional "+" and decimal digits.
    std::string destination;
    // Ask the service centre for a status report (TP-SRR, first octet bit 0x20).
    bool statusReport = false;
    // The concatenation reference of a text that goes out in several parts, drawn with
    // NextConcatReference() for each such text; a one-part text does not use it.
    uint8_t reference = 0;
};

struct SubmitPart {
    std::string pdu;         // upper-case hex, service centre field first, without Ctrl-Z
    int32_t tpduOctets = 0;  // the length AT+CMGS announces: the octets behind that field
};

// The PDUs of a text (UTF-16, as the gateway takes it from JSON) in the alphabet and parts
// that ChooseSmsAlphabet and SplitSmsText choose: GSM 7-bit (data coding 0x00, septets packed;
// in a concatenated part behind the header 050003<reference><count><sequence> and one fill
// bit, so that the text starts on a septet boundary) or UCS-2 (0x08). A text of one part has
// no header; an empty text gives one PDU without user data.
//
// Each PDU: first octet 0x11 (SMS-SUBMIT, relative validity period), + 0x40 with a header,
// + 0x20 for a status report; message reference 00 (the modem gives its own); the destination
// under the number rules (ClassifyDestination, then StripInternationalPrefix), type 0x91 when
// it carries a country code or was written with "+", else 0x81; protocol identifier 00; the
// data coding; validity period A7 (24 hours).
//
// False, and no parts, when the text needs more than 255 parts, the destination is not an
// optional "+" and 1 to 20 digits (after the international prefix is dropped), or the service
// centre has more than 20 digits: no PDU could carry them.
bool EncodeSubmitParts(const std::u16string& text, const SubmitOptions& options,
                       std::vector<SubmitPart>& parts);
