// The application object: the last device check's results, the batch send results and the
// interactive flag. Every mode and flow of the program is one of its operations; they are
// defined in the files of the flows they belong to (console/ for the menu, table, prompts and
// the send and receive flows, app/ for the batch command).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/device_check_record.h"
#include "console/send_types.h"

class CProgressLine;
struct DeviceCheckRequest;

// Why a target can neither send nor be read, from its state in the last check: the first rule
// that applies, or SEND_SUCCEED when it may try. A port the check did not list, a port someone
// else held and a device that did not answer AT have no SIM card number either; they are told
// apart from a missing card.
int32_t UnusableTargetCode(const SendTarget& target);

struct ReceivedSms;
struct TargetMessages;
struct WorkOutcome;

// The failure text of a target whose work ended by an exception (RunTargetsInParallel).
std::string WorkFaultText(const WorkOutcome& outcome);

// The reading of a target whose work ended by an exception: its read failed, for that reason.
TargetMessages FaultedRead(const SendTarget& target, const WorkOutcome& outcome);

enum BatchStatus {
    BATCH_PORT_ERROR = 0,  // with m_sendResults' "No Such Port" records when the list was valid
    BATCH_NUMBER_ERROR = 1,
    BATCH_ARGUMENT_ERROR = 2,
    BATCH_SENT = 3,
    BATCH_TEXT_ERROR = 4,  // the text is not valid in the console code page (m_textErrorOffset)
    BATCH_NO_PORT = 5,     // no port list, and the check found no port at all
};

class CCheckConsole {
  public:
    CCheckConsole() = default;
    virtual ~CCheckConsole() = default;
    CCheckConsole(const CCheckConsole&) = delete;
    CCheckConsole& operator=(const CCheckConsole&) = delete;

    // Menu loop, status table, prompts. A prompt that meets the end of standard input cancels
    // its dialogue (false) and sets m_inputEnded; the menu then quits.
    void RunInteractive();
    void PrintStatusTable();
    void SendMenu();
    bool PromptNumbers(std::vector<std::string>& numbers);
    bool PromptPorts(std::vector<SendTarget>& targets);
    bool PromptText(std::string& text);

    // Device check: of every port (the table, the menu, status), or of the listed port numbers
    // only ("3" for COM3: the batch and read commands), so that a run through some ports never
    // touches the others.
    void RunDeviceCheck();
    void RunListedPortsCheck(const std::vector<std::string>& portNumbers);
    void RunCheck(const DeviceCheckRequest& request);
    void TidyCheckResults();

    // Send flow. Every target is served on a thread of its own (SendThroughTarget, which
    // touches no member), and its records are reported in list order on the calling thread.
    // A target whose work ends by an exception keeps the records of the messages it finished;
    // every other destination of it gets a failure record.
    void SendToTargets(const std::vector<SendTarget>& targets,
                       const std::vector<std::string>& numbers, const std::string& text);
    // Appends one record per destination to `records`, each as soon as its message is done;
    // steps the progress line once per destination; safe from several threads. Virtual, and
    // the read below too, so that a test can make a target's work fail.
    virtual void SendThroughTarget(const SendTarget& target,
                                   const std::vector<std::string>& numbers, const std::string& text,
                                   CProgressLine& progress,
                                   std::vector<SendResultRecord>& records) const;
    std::string AppendSendTime(const std::string& text, const std::string& destination,
                               const std::string& time) const;
    std::string SendResultText(int code);
    void PrintSendReport(const SendResultRecord& record);

    // Receive flow. Every target is read on a thread of its own (ReadTargetMessages, which
    // touches no member), and each reading is printed whole, in list order, on the calling
    // thread. A reading that ends by an exception is that target's failed read.
    void ReceiveFromTargets(const std::vector<SendTarget>& targets);
    virtual TargetMessages ReadTargetMessages(const SendTarget& target) const;
    void PrintTargetMessages(const TargetMessages& read);
    void PrintMessageList(const std::vector<ReceivedSms>& messages);

    // Batch command and the parsers and target selection it shares with the prompts.
    void RunBatch(int argc, char** argv);
    BatchStatus BatchSend(int argc, char** argv);
    std::string ExtractQuotedText(const std::string& text);
    std::vector<std::string> ParseNumberList(const std::string& text) const;
    std::vector<std::string> ParsePortList(const std::string& text);
    bool SelectTargets(const std::string& portsText, std::vector<SendTarget>& targets);

    // The status and read commands: the device check and the stored messages as documents.
    void RunStatus();
    void RunRead(const std::string& portsText);

    std::vector<DeviceCheckRecord> m_checkResults;
    std::string m_checkCostText;
    uint64_t m_checkCostMs = 0;  // the same duration as a number
    std::vector<SendResultRecord> m_sendResults;
    bool m_interactive = true;
    bool m_inputEnded = false;
    std::size_t m_textErrorOffset = 0;  // the first invalid byte of a refused text
};
