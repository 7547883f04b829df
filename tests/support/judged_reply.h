// A reply as an exchange hands it to a handler or a value rule: the received text judged by
// the reply reader for the command it answers.
#pragma once

#include <string>

#include "at/at_reply.h"

inline AtReply ReplyTo(const std::string& command, const std::string& received,
                       REPLY_AWAIT_t await = AWAIT_FINAL_RESULT) {
    return JudgedReply(received, ExpectReplyTo(command, await));
}
