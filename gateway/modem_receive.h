// A worker's receiving: on the worker's thread, with its driver and port, between its sends.
//
// The contract:
//  1. Configure sets the module so that a new message is stored and announced (AT+CNMI from the
//     settings the module lists, the next one when one is refused; NoticeSettingsToTry) and
//     learns where received messages wait (the third AT+CPMS storage).
//  2. ReadStored reads everything that waits in that storage (and the status report storage
//     "SR" when reports are kept there): messages that came while the gateway was down, or
//     whose delete never happened. The worker runs it at start and when a full storage is
//     announced.
//  3. Heard takes what the modem sent on its own (the idle step's text, and the unsolicited
//     codes the driver kept from its exchanges' replies); Work then reads every message and
//     report announced, in the order announced.
//  4. A message (or part) is stored through `store` first; only once the store has committed
//     it (or knew it) is it deleted from the modem, unless `keepOnModem`. A message the store
//     could not take stays on the modem and is read again at the next ReadStored.
//  5. A status report is handed to `report` (decoded; an undecodable one is logged) and then
//     deleted from its storage.
//  6. A read or write of the port that fails makes LineFailed true; the worker then ends.
//  7. The CDMA module (MC323) is read with its own commands: AT^HCMGL=4 lists its storage,
//     AT^HCMGR=<index> reads a message (the reading command's reader, ReadCdmaMessage), and
//     only received messages (status 0 or 1) are taken; it has no status reports. Its notices
//     and deletes are those of the GSM modules.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "drivers/command_executor.h"
#include "gateway/modem_notices.h"
#include "store/inbox_types.h"

class CComPortBase;
class CPhoneCardBase;
class CPhone_QC61_UP;

// The environment variable that makes a worker wait this many milliseconds between a
// message's commit and its delete from the modem. Only the end-to-end tests set it, to stop
// the gateway at that moment; it is never meant for a real gateway.
constexpr char TEST_DELETE_DELAY_VARIABLE[] = "VLCHECK_TEST_DELETE_DELAY_MS";

// How often a worker lists its receiving storage for messages whose notice was lost.
constexpr uint32_t RECEIVE_SWEEP_MS = 60000;
// The environment variable that makes that interval this many milliseconds instead. Only the
// end-to-end tests set it; it is never meant for a real gateway.
constexpr char TEST_SWEEP_VARIABLE[] = "VLCHECK_TEST_SWEEP_MS";

struct ReceiveHooks {
    // Commits a message or part (the storage and key filled in, the modem's own fields the
    // hook's); true once it is in the store, stored now or before.
    std::function<bool(ReceivedPart& part)> store;
    std::function<void(const DeliveryReport& report)> report;
    std::function<void(const std::string& line)> logInfo;
    std::function<void(const std::string& line)> logWarning;
    bool keepOnModem = false;
    uint32_t deleteDelayMs = 0;  // TEST_DELETE_DELAY_VARIABLE
    uint32_t sweepMs = RECEIVE_SWEEP_MS;
};

class CModemReceiver {
  public:
    CModemReceiver(CPhoneCardBase& driver, CComPortBase& link, ReceiveHooks hooks);

    void Configure();
    void ReadStored();
    void Heard(const std::string& text);
    // Reads what was announced, the unsolicited codes of its own exchanges included, until
    // nothing announced waits. False when the port failed.
    bool Work();
    bool LineFailed() const { return m_lineFailed; }

  private:
    // One exchange; the reply's text (its unsolicited codes aside) in `reply`. True when it
    // ended with OK.
    bool Exchange(const std::string& command, std::string* reply = nullptr, int32_t polls = 0);
    bool Exchange(const std::string& command, ResponseHandler handler, int32_t polls,
                  REPLY_AWAIT_t await);
    bool SelectStorage(const std::string& storage);
    void ReadIndex(const std::string& storage, int32_t index);
    void Take(const std::string& storage, const StoredPdu& stored);
    void ReadStoredCdma(const std::string& storage);
    void ReadIndexCdma(const std::string& storage, int32_t index);
    // Commits a part read from `storage`, then deletes it there (keepOnModem aside).
    void Commit(const std::string& storage, int32_t index, ReceivedPart& part);
    // A shown message (+CMT): stored without a storage, nothing to delete.
    void TakeShown(const ModemNotice& notice);
    void Report(const std::string& pdu, int32_t length);
    void Delete(const std::string& storage, int32_t index);
    void TakeKeptUnsolicited();

    CPhoneCardBase& m_driver;
    CPhone_QC61_UP* m_cdma;  // the driver when it is the CDMA module's, else null
    CComPortBase& m_link;
    ReceiveHooks m_hooks;
    CNoticeReader m_reader;
    std::deque<ModemNotice> m_pending;
    std::string m_receiveStorage = "SM";
    std::string m_selected;  // the first AT+CPMS storage as last set; empty: not known
    bool m_reportsStored = false;
    bool m_lineFailed = false;
};
