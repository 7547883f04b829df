// The modem driver interface and the default behaviour for GSM modules in PDU mode.
//
// A driver knows which command text opens each step of a conversation and how to read each
// reply; it never touches the serial line. The command executor and its sequences
// (command_executor.h) write the commands and hand each reply, once it has ended (or once the
// exchange gave up on it), to the driver's On... operations: the reply's text without the
// unsolicited codes, and the reader's verdict on what ended it (at/at_reply.h). An operation
// takes the verdict as it stands and only parses values, each from the line that carries its
// own prefix (at/reply_values.h); it answers with a COM_CMD_OPERATE_RESULT_t and may store what
// it parsed. One class per device type derives from this one (driver_factory.h) and overrides
// a few operations; the order of the virtual operations below is the order every subclass
// keeps.
//
// Replies are untrusted bytes: every parser checks every position before using it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "at/at_reply.h"
#include "records/received_messages.h"

// A response handler's judgement of a reply.
enum COM_CMD_OPERATE_RESULT_t : int32_t {
    COM_CMD_OPERATE_SUCCESS = 0,   // the exchange succeeded
    COM_CMD_OPERATE_FAILED = 1,    // the reply ended and the exchange failed
    COM_CMD_OPERATE_CONTINUE = 2,  // nothing ended the reply: no verdict to judge
};

// The device type code that selects a driver class.
enum PHONE_TYPE_t : int32_t {
    PHONE_TYPE_UN_KNOWN = 0,
    PHONE_TYPE_GENERIC = 1,  // what the base class reports; no driver of its own
    PHONE_TYPE_QV70_B = 2,
    PHONE_TYPE_QL44_RT_UP = 3,
    PHONE_TYPE_QV70_A = 4,
    PHONE_TYPE_QG52_UP = 5,
    PHONE_TYPE_QV90C_RT_UP = 6,
    PHONE_TYPE_QC61_UP = 7,
};

// "PHONE_TYPE_UN_KNOWN", "TYPE_UNKNOWN", "QV70_B", ...; "TYPE_UNKNOWN" for codes outside 0..7.
std::string PhoneTypeName(int32_t code);

// One part of an outgoing message: the bytes that open the send (an "AT+CMGS=" line) and the
// bytes written after the modem's ">" prompt, ending with Ctrl-Z (0x1A).
struct SendStep {
    std::string command;
    std::string payload;
};

constexpr char CTRL_Z = '\x1A';

// Whether a destination may reach a modem's command line: an optional "+" and decimal digits,
// short enough for a PDU's address field.
bool IsDialableNumber(const std::string& number);

// How the gateway wants a message sent (BuildTextSendSteps).
struct TextSendOptions {
    bool statusReport = false;  // ask the service centre for a status report
};

// The most unsolicited text a driver keeps for its caller (CPhoneCardBase::m_unsolicited).
constexpr std::size_t MAX_KEPT_UNSOLICITED = 64 * 1024;

class CPhoneCardBase {
  public:
    CPhoneCardBase() = default;
    CPhoneCardBase(const CPhoneCardBase&) = delete;
    CPhoneCardBase& operator=(const CPhoneCardBase&) = delete;

    // ---- The virtual operations, in their fixed order ----
    virtual ~CPhoneCardBase();
    virtual std::string CmdAt() const;
    virtual COM_CMD_OPERATE_RESULT_t OnAtResponse(const AtReply& reply);
    virtual std::string CmdIdentify() const;
    virtual COM_CMD_OPERATE_RESULT_t OnIdentifyResponse(const AtReply& reply);
    virtual std::string SampleIdentifyText() const;
    virtual bool MatchIdentifyText(std::string text) const;
    virtual std::string CmdIdentifyCcid() const;
    virtual bool OnIdentifyCcidResponse(const AtReply& reply);
    virtual std::string CmdDial(std::string number) const;
    virtual bool OnDialResponse(const AtReply& reply);
    virtual std::string CmdHangUp() const;
    virtual bool OnHangUpResponse(const AtReply& reply);
    virtual std::string CmdTextMode() const;
    virtual bool OnTextModeResponse(const AtReply& reply);
    virtual std::string CmdMessageMode() const;
    virtual COM_CMD_OPERATE_RESULT_t OnMessageModeResponse(const AtReply& reply);
    virtual std::vector<SendStep> BuildSendSteps(std::string number, std::string text);
    virtual COM_CMD_OPERATE_RESULT_t OnSendResultResponse(const AtReply& reply);
    virtual COM_CMD_OPERATE_RESULT_t OnSendPromptResponse(const AtReply& reply);
    virtual std::string CmdTextSend(std::string number) const;
    virtual bool OnTextSendResponse(const AtReply& reply);
    virtual std::string TextSendBody(std::string text) const;
    virtual bool OnTextSendBodyResponse(const AtReply& reply);
    virtual std::string CmdReadFirst() const;
    virtual bool OnReadFirstResponse(const AtReply& reply);
    virtual std::string CmdSetSimStorage() const;
    virtual bool OnSetSimStorageResponse(const AtReply& reply);
    virtual std::string CmdQueryStorage() const;
    virtual bool OnQueryStorageResponse(const AtReply& reply);
    virtual std::string CmdReadIccid() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadIccidResponse(const AtReply& reply);
    virtual std::string CmdReadSerial() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadSerialResponse(const AtReply& reply);
    virtual std::string CmdReadSignal() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadSignalResponse(const AtReply& reply);
    virtual std::string CmdReadServiceCentre() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadServiceCentreResponse(const AtReply& reply);
    virtual std::string CmdDeleteAll() const;
    virtual COM_CMD_OPERATE_RESULT_t OnDeleteAllResponse(const AtReply& reply);
    virtual std::string CmdReadyCheck() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadyCheckResponse(const AtReply& reply);
    virtual std::string CmdListMessages() const;
    virtual COM_CMD_OPERATE_RESULT_t OnListMessagesResponse(const AtReply& reply);
    virtual bool HasPendingReads() const;
    virtual std::string NextReadCommand();
    virtual bool OnReadMessageResponse(const AtReply& reply);
    virtual PHONE_TYPE_t GetPhoneType() const;
    virtual std::string GetIccid() const;
    virtual std::string GetSignal() const;
    virtual std::string GetSerial() const;
    virtual std::string GetLastErrorText();
    virtual bool ConstantFalse() const;
    virtual std::string CmdUseMeStorage() const;
    virtual COM_CMD_OPERATE_RESULT_t OnUseMeStorageResponse(const AtReply& reply);
    virtual std::string CmdUseSimStorage() const;
    virtual COM_CMD_OPERATE_RESULT_t OnUseSimStorageResponse(const AtReply& reply);
    virtual std::vector<std::string> InitCommands() const;
    virtual COM_CMD_OPERATE_RESULT_t OnInitResponse(const AtReply& reply);
    virtual std::vector<SendStep> BuildMultipartSteps(std::string number, std::string text);
    virtual std::vector<SendStep> BuildSingleSteps(std::string number, std::string text);
    // What ends the reply to a message payload: a final result code for GSM modules.
    virtual REPLY_AWAIT_t SendResultAwait() const;
    // What ends the reply to the switch of the message mode: a final result code.
    virtual REPLY_AWAIT_t MessageModeAwait() const;
    // The steps of a message the gateway sends, built once the service centre is known: the
    // text exactly as given (UTF-16), in GSM 7-bit when every character allows it, else UCS-2
    // (EncodeSubmitParts in codec/pdu_encoder.h). None for a destination that is not an
    // optional "+" and digits, or a text no PDU can carry. The CDMA module sends its own format.
    virtual std::vector<SendStep> BuildTextSendSteps(const std::string& number,
                                                     const std::u16string& text,
                                                     const TextSendOptions& options);

    // ---- Shared checks ----
    // The generic final-result check: OK succeeds; every other end fails (NotAccepted).
    COM_CMD_OPERATE_RESULT_t CheckFinalResult(const AtReply& reply);
    // A reply that did not end as the handler wants it: no end yet continues; any other end
    // (an error result code, or an end the exchange did not wait for) fails, and its line
    // goes to m_lastError.
    COM_CMD_OPERATE_RESULT_t NotAccepted(const AtReply& reply);
    bool IsFinalOk(const AtReply& reply);
    static bool HasText(const AtReply& reply);
    // The number on the reply's "+CCID:" line goes to m_iccid once the reply ended with OK;
    // an error, or an OK without that line, fails; no end: continue.
    COM_CMD_OPERATE_RESULT_t TakeIccid(const AtReply& reply);

    // ---- State, read by the flows after the sequences ran ----
    // Set by OnSendResultResponse when a part failed with an error number from 500 to 600;
    // cleared at the start of every call of it, and by the send sequence at the start of
    // every message, so it always belongs to the message last sent. The send flow repeats
    // that message while it is set.
    bool m_retryRequested = false;
    // The message reference the modem gave the part last accepted ("+CMGS: <mr>",
    // "^HCMGSS:<reference>"); -1 when it gave none. Set by OnSendResultResponse.
    int32_t m_messageReference = -1;
    // A payload that did not go out whole left the modem's text entry open: the next
    // exchange first ends it with ESC (command_executor.h).
    bool m_textEntryOpen = false;
    std::string m_iccid;
    std::string m_signal;
    std::string m_serial;
    std::string m_serviceCentre;          // as the modem reported it, a leading "+" included
    std::string m_sendCommand;            // "AT+CMGS=<octets>\r" of the last single message built
    std::vector<ReceivedSms> m_messages;  // the messages of the last read sequence
    std::string m_lastError;              // the reply text or line of the last failed exchange
    // The unsolicited codes that came inside the replies of exchanges, in order, for a caller
    // that takes them (the gateway's receiving); at most MAX_KEPT_UNSOLICITED bytes, the
    // oldest dropped beyond that.
    std::string m_unsolicited;
};
