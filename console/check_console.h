// The application object: the last device check's results, the batch send results and the
// interactive flag. The menu, the status table, the prompts and the send and receive flows are
// its operations, defined in the files of the flows they belong to; the commands of app/
// (app/commands.h) call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/check_record.h"
#include "records/send_records.h"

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

    // The parsers and the target selection the prompts share with the commands.
    std::string ExtractQuotedText(const std::string& text);
    std::vector<std::string> ParseNumberList(const std::string& text) const;
    std::vector<std::string> ParsePortList(const std::string& text);
    bool SelectTargets(const std::string& portsText, std::vector<SendTarget>& targets);

    // What the last operations left, for the commands that report it (app/commands.h).
    const std::vector<DeviceCheckRecord>& CheckResults() const { return m_checkResults; }
    uint64_t CheckCostMs() const { return m_checkCostMs; }
    const std::vector<SendResultRecord>& SendResults() const { return m_sendResults; }
    // False: the send flow collects its records (SendResults) instead of printing them.
    void SetInteractive(bool interactive) { m_interactive = interactive; }

    std::vector<DeviceCheckRecord> m_checkResults;
    std::string m_checkCostText;
    uint64_t m_checkCostMs = 0;  // the same duration as a number
    std::vector<SendResultRecord> m_sendResults;
    bool m_interactive = true;
    bool m_inputEnded = false;
};
