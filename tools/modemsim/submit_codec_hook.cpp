/*
 * Runs the program's own stored SMS-SUBMIT decoder on a client's PDU and converts the decoded text
 * from ANSI to UTF-8.
 */
#include "submit_codec_hook.h"

#include "codec/pdu_decoder.h"
#include "codec/sms_pdu_record.h"
#include "codec/text_convert.h"

namespace modemsim {

bool DecodeSubmitWithProgramCodec(const std::string& pduHex, std::string& textUtf8) {
    SmsPduRecord record;
    DecodeStoredSubmitPdu(pduHex, record);
    textUtf8 = AnsiToUtf8(record.text);
    return true;
}

}  // namespace modemsim
