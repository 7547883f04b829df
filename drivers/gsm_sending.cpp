// GSM sending in PDU mode, shared by the five GSM drivers:
//
//   "AT+CSCA?\r\n"            OnReadServiceCentreResponse stores the service centre
//   "at+cmgf=0\r\n"           OnMessageModeResponse
//   per part: "AT+CMGS=n\r"   OnSendPromptResponse takes the ">" prompt
//             PDU hex + ^Z     OnSendResultResponse takes the final answer and the
//                              message reference of its "+CMGS: <mr>" line
//
// A text whose UCS-2 form fits 140 octets is one SMS-SUBMIT; a longer one goes as
// concatenated parts, one AT+CMGS exchange each.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "at/reply_values.h"
#include "codec/number_rules.h"
#include "codec/pdu_encoder.h"
#include "codec/sms_pdu_record.h"
#include "codec/sms_segments.h"
#include "codec/text_convert.h"
#include "drivers/phone_card_base.h"

namespace {

constexpr int SINGLE_MESSAGE_OCTETS = 140;
// Error numbers from this range ask for the whole send to be repeated.
constexpr int32_t RETRY_ERROR_FIRST = 500;
constexpr int32_t RETRY_ERROR_LAST = 600;
// The line of an accepted part that carries its message reference.
constexpr char REFERENCE_TAG[] = "+CMGS:";

int Ucs2Length(const std::string& text) {
    if (text.empty()) return 0;
    std::vector<unsigned char> units(text.size() * 2 + 2);
    return AnsiToUcs2Be(text.data(), static_cast<int>(text.size()), units.data(),
                        static_cast<int>(units.size()));
}

// Service centre, destination and coding, shared by both builders.
SmsPduRecord AddressedRecord(const std::string& serviceCentre, const std::string& number) {
    SmsPduRecord record;
    std::string centre = serviceCentre;
    // The encoder drops a leading "+"; drop it here when keeping it would cost a digit.
    if (centre.size() >= sizeof(record.scNumber) && centre[0] == '+') centre.erase(0, 1);
    CopyBounded(record.scNumber, sizeof(record.scNumber), centre);
    const bool international = ClassifyDestination(number);
    record.nationalNumber = international ? 0 : 1;
    CopyBounded(record.number, sizeof(record.number),
                StripInternationalPrefix(number, international));
    record.dataCoding = 0x08;
    return record;
}

}  // namespace

// Anything but an optional "+" and decimal digits would let outside text into the dialogue.
bool IsDialableNumber(const std::string& number) {
    const size_t first = (!number.empty() && number[0] == '+') ? 1 : 0;
    if (number.size() <= first || number.size() >= static_cast<size_t>(SMS_NUMBER_SIZE)) {
        return false;
    }
    return std::all_of(number.begin() + static_cast<std::ptrdiff_t>(first), number.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<SendStep> CPhoneCardBase::BuildSendSteps(std::string number, std::string text) {
    if (!IsDialableNumber(number)) return {};
    if (Ucs2Length(text) <= SINGLE_MESSAGE_OCTETS) return BuildSingleSteps(number, text);
    return BuildMultipartSteps(number, text);
}

std::vector<SendStep> CPhoneCardBase::BuildSingleSteps(std::string number, std::string text) {
    SmsPduRecord record = AddressedRecord(m_serviceCentre, number);
    // The field holds a whole message in any console code page.
    CopyBounded(record.text, sizeof(record.text), text);
    SubmitPduText pdu = EncodeSubmitPdu(record);
    m_sendCommand = pdu.commandText;
    return {SendStep{m_sendCommand, std::move(pdu.pduText)}};
}

std::vector<SendStep> CPhoneCardBase::BuildMultipartSteps(std::string number, std::string text) {
    SmsPduRecord record = AddressedRecord(m_serviceCentre, number);
    record.fullText = text;
    std::vector<SendStep> steps;
    for (std::string& part : EncodeConcatenatedPdus(record)) {
        if (part.size() < 2) continue;
        unsigned char centreLength = 0;
        HexToBytes(part.data(), 2, &centreLength);
        // The TPDU's octets: the whole part less the service centre field.
        const int tpduOctets = static_cast<int>(part.size() / 2) - (centreLength + 1);
        char command[32];
        std::snprintf(command, sizeof(command), "AT+CMGS=%d\r", tpduOctets);
        steps.push_back(SendStep{command, std::move(part) + CTRL_Z});
    }
    return steps;
}

std::vector<SendStep> CPhoneCardBase::BuildTextSendSteps(const std::string& number,
                                                         const std::u16string& text,
                                                         const TextSendOptions& options) {
    if (!IsDialableNumber(number)) return {};
    SubmitOptions submit;
    submit.serviceCentre = m_serviceCentre;
    submit.destination = number;
    submit.statusReport = options.statusReport;
    if (CountSmsParts(text, ChooseSmsAlphabet(text)) > 1) submit.reference = NextConcatReference();
    std::vector<SubmitPart> parts;
    if (!EncodeSubmitParts(text, submit, parts)) return {};
    std::vector<SendStep> steps;
    steps.reserve(parts.size());
    for (SubmitPart& part : parts) {
        steps.push_back(SendStep{"AT+CMGS=" + std::to_string(part.tpduOctets) + "\r",
                                 std::move(part.pdu) + CTRL_Z});
    }
    return steps;
}

REPLY_AWAIT_t CPhoneCardBase::SendResultAwait() const {
    return AWAIT_FINAL_RESULT;
}

// Any end but the prompt (an error result code, or an OK) means the modem will not take the
// payload.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnSendPromptResponse(const AtReply& reply) {
    return reply.verdict.end == REPLY_END_PROMPT ? COM_CMD_OPERATE_SUCCESS : NotAccepted(reply);
}

// OK accepts the part, and its "+CMGS: <mr>" line gives the message reference. An error
// result code refuses it; "+CMS ERROR: 500" to 600 (network or module busy) asks the send
// flow to send again.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnSendResultResponse(const AtReply& reply) {
    m_retryRequested = false;
    if (reply.verdict.end != REPLY_END_OK) {
        const int32_t number = reply.verdict.number;
        m_retryRequested = reply.verdict.end == REPLY_END_ERROR && number >= RETRY_ERROR_FIRST &&
                           number <= RETRY_ERROR_LAST;
        return NotAccepted(reply);
    }
    std::string line;
    m_messageReference =
        FindPrefixedLine(reply.text, REFERENCE_TAG, line) ? NumberAfterColon(line) : -1;
    return COM_CMD_OPERATE_SUCCESS;
}
