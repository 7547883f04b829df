// The modem driver interface and the default behaviour for GSM modules in PDU mode.
//
// A driver knows which command text opens each step of a conversation and how to judge and
// parse each reply; it never touches the serial line. The command executor and its sequences
// (command_executor.h) write the commands and offer the text received so far to the driver's
// On... operations, which answer with a COM_CMD_OPERATE_RESULT_t and may store what they
// parsed. One class per device type derives from this one (driver_factory.h) and overrides a
// few operations; the order of the virtual operations below is the order every subclass keeps.
//
// Replies are untrusted bytes: every parser searches for its markers, checks every position
// before using it, and treats a marker that is not found as "continue" or "failed".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "at/at_reply.h"
#include "records/received_messages.h"

// A response handler's verdict on the text received so far.
enum COM_CMD_OPERATE_RESULT_t : int32_t {
    COM_CMD_OPERATE_SUCCESS = 0,   // the exchange is complete and succeeded
    COM_CMD_OPERATE_FAILED = 1,    // the exchange is complete and failed
    COM_CMD_OPERATE_CONTINUE = 2,  // the reply is not complete yet; poll again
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

class CPhoneCardBase {
  public:
    CPhoneCardBase() = default;
    CPhoneCardBase(const CPhoneCardBase&) = delete;
    CPhoneCardBase& operator=(const CPhoneCardBase&) = delete;

    // ---- The virtual operations, in their fixed order ----
    virtual ~CPhoneCardBase();
    virtual std::string CmdAt() const;
    virtual COM_CMD_OPERATE_RESULT_t OnAtResponse(std::string text);
    virtual std::string CmdIdentify() const;
    virtual COM_CMD_OPERATE_RESULT_t OnIdentifyResponse(std::string text);
    virtual std::string SampleIdentifyText() const;
    virtual bool MatchIdentifyText(std::string text) const;
    virtual std::string CmdIdentifyCcid() const;
    virtual bool OnIdentifyCcidResponse(std::string text);
    virtual std::string CmdDial(std::string number) const;
    virtual bool OnDialResponse(std::string text);
    virtual std::string CmdHangUp() const;
    virtual bool OnHangUpResponse(std::string text);
    virtual std::string CmdTextMode() const;
    virtual bool OnTextModeResponse(std::string text);
    virtual std::string CmdMessageMode() const;
    virtual COM_CMD_OPERATE_RESULT_t OnMessageModeResponse(std::string text);
    virtual std::vector<SendStep> BuildSendSteps(std::string number, std::string text);
    virtual COM_CMD_OPERATE_RESULT_t OnSendResultResponse(std::string text);
    virtual COM_CMD_OPERATE_RESULT_t OnSendPromptResponse(std::string text);
    virtual std::string CmdTextSend(std::string number) const;
    virtual bool OnTextSendResponse(std::string text);
    virtual std::string TextSendBody(std::string text) const;
    virtual bool OnTextSendBodyResponse(std::string text);
    virtual std::string CmdReadFirst() const;
    virtual bool OnReadFirstResponse(std::string text);
    virtual std::string CmdSetSimStorage() const;
    virtual bool OnSetSimStorageResponse(std::string text);
    virtual std::string CmdQueryStorage() const;
    virtual bool OnQueryStorageResponse(std::string text);
    virtual std::string CmdReadIccid() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadIccidResponse(std::string text);
    virtual std::string CmdReadSerial() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadSerialResponse(std::string text);
    virtual std::string CmdReadSignal() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadSignalResponse(std::string text);
    virtual std::string CmdReadServiceCentre() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadServiceCentreResponse(std::string text);
    virtual std::string CmdDeleteAll() const;
    virtual COM_CMD_OPERATE_RESULT_t OnDeleteAllResponse(std::string text);
    virtual std::string CmdReadyCheck() const;
    virtual COM_CMD_OPERATE_RESULT_t OnReadyCheckResponse(std::string text);
    virtual std::string CmdListMessages() const;
    virtual COM_CMD_OPERATE_RESULT_t OnListMessagesResponse(std::string text);
    virtual bool HasPendingReads() const;
    virtual std::string NextReadCommand();
    virtual bool OnReadMessageResponse(std::string text);
    virtual PHONE_TYPE_t GetPhoneType() const;
    virtual std::string GetIccid() const;
    virtual std::string GetSignal() const;
    virtual std::string GetSerial() const;
    virtual std::string GetLastErrorText();
    virtual bool ConstantFalse() const;
    virtual std::string CmdUseMeStorage() const;
    virtual COM_CMD_OPERATE_RESULT_t OnUseMeStorageResponse(std::string text);
    virtual std::string CmdUseSimStorage() const;
    virtual COM_CMD_OPERATE_RESULT_t OnUseSimStorageResponse(std::string text);
    virtual std::vector<std::string> InitCommands() const;
    virtual COM_CMD_OPERATE_RESULT_t OnInitResponse(std::string text);
    virtual std::vector<SendStep> BuildMultipartSteps(std::string number, std::string text);
    virtual std::vector<SendStep> BuildSingleSteps(std::string number, std::string text);
    // What ends the reply to a message payload: a final result code for GSM modules.
    virtual REPLY_AWAIT_t SendResultAwait() const;
    // The steps of a message the gateway sends, built once the service centre is known: the
    // text exactly as given (UTF-16), in GSM 7-bit when every character allows it, else UCS-2
    // (EncodeSubmitParts in codec/pdu_encoder.h). None for a destination that is not an
    // optional "+" and digits, or a text no PDU can carry. The CDMA module sends its own format.
    virtual std::vector<SendStep> BuildTextSendSteps(const std::string& number,
                                                     const std::u16string& text,
                                                     const TextSendOptions& options);

    // ---- Shared checks ----
    // The generic final-result check: the first complete line holding "OK" succeeds, one
    // holding "ERROR" fails (that line goes to m_lastError); without a deciding line, "OK"
    // anywhere succeeds, else continue.
    COM_CMD_OPERATE_RESULT_t CheckFinalResult(std::string text);
    bool IsFinalOk(std::string text);
    static bool HasText(const std::string& text);
    // Once the reply holds "OK": the number after "+CCID:" goes to m_iccid (success), or the
    // reply has none (failed). Without "OK" yet: continue.
    COM_CMD_OPERATE_RESULT_t TakeIccidAfterOk(const std::string& text);

    // ---- State, read by the flows after the sequences ran ----
    // Set by OnSendResultResponse when a part failed with an error number from 500 to 600;
    // cleared at the start of every call of it. The send flow repeats the send while set.
    bool m_retryRequested = false;
    std::string m_iccid;
    std::string m_signal;
    std::string m_serial;
    std::string m_serviceCentre;          // as the modem reported it, a leading "+" included
    std::string m_sendCommand;            // "AT+CMGS=<octets>\r" of the last single message built
    std::vector<ReceivedSms> m_messages;  // the messages of the last read sequence
    std::string m_lastError;              // the reply text or line of the last failed exchange
};
