// libFuzzer target for reading stored messages: ParseListHeader, ParseMessageList and
// GroupMessageParts on a listing, and each driver's read sequence as the executor drives it:
// the listing handler, then one read reply per pending index (the QV70_B per-index reads, the
// CDMA "^HCMGL"/"^HCMGR" parsers).
//
// Input: byte 0 picks the driver class (bit 0 of byte 1 the console code page); the rest is
// the listing and then the read replies, FE FE between two.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/command_executor.h"
#include "drivers/driver_factory.h"
#include "drivers/gsm_reading.h"
#include "drivers/phone_card_base.h"
#include "fuzz/fuzz_support.h"
#include "platform/posix/locale_code_page.h"

namespace {

std::unique_ptr<CPhoneCardBase> MakeDriver(uint8_t selector) {
    const int32_t code = selector % 7 + 1;
    if (code == PHONE_TYPE_GENERIC) return std::make_unique<CPhoneCardBase>();
    return std::unique_ptr<CPhoneCardBase>(CreatePhoneDriver(code));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzInput input(data, size);
    std::unique_ptr<CPhoneCardBase> driver = MakeDriver(input.NextByte());
    fuzz::Require(driver != nullptr);
    platform::SetConsoleCodePageName((input.NextByte() & 1) != 0 ? "UTF-8" : "CP936");
    const std::vector<std::string> replies = input.Replies();
    const std::string& listing = replies.front();

    ParseListHeader(listing);  // the numbers as they stand, any sign
    std::vector<DecodedMessageRecord> records = ParseMessageList(listing);
    const size_t listed = records.size();
    const std::vector<ReceivedSms> joined = GroupMessageParts(std::move(records));
    fuzz::Require(joined.size() <= listed);

    // The read sequence after a listing, fed from the replies that follow.
    const COM_CMD_OPERATE_RESULT_t verdict = driver->OnListMessagesResponse(
        JudgedReply(listing, ExpectReplyTo(driver->CmdListMessages(), AWAIT_LISTING_END)));
    fuzz::Require(verdict == COM_CMD_OPERATE_SUCCESS || verdict == COM_CMD_OPERATE_FAILED ||
                  verdict == COM_CMD_OPERATE_CONTINUE);
    size_t next = 1;
    for (int32_t count = 0; count < MAX_READS_PER_SEQUENCE && driver->HasPendingReads(); ++count) {
        const std::string command = driver->NextReadCommand();
        fuzz::Require(!command.empty());
        driver->OnReadMessageResponse(JudgedReply(
            next < replies.size() ? replies[next++] : std::string(), ExpectReplyTo(command)));
    }
    fuzz::Require(driver->m_messages.size() <= size);
    return 0;
}
