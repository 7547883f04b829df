// The program's own PDU decoder, applied to what a client sent, so the log shows the text as
// VLCheck itself would read it back (a second opinion next to the simulator's own decoding).
#pragma once

#include <string>

namespace modemsim {

// True with the decoded text (UTF-8) when the program's decoder is built in.
bool DecodeSubmitWithProgramCodec(const std::string& pduHex, std::string& textUtf8);

}  // namespace modemsim
