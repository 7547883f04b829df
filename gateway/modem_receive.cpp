// A worker's receiving: notices, reads, commits, deletes.
#include "gateway/modem_receive.h"

#include <utility>
#include <vector>

#include "drivers/command_executor.h"
#include "drivers/phone_card_base.h"
#include "platform/clock.h"
#include "serial/com_port_base.h"

namespace {

// Notices waiting to be read at once; more than this (a storage that filled while notices were
// lost) is read by a whole ReadStored instead.
constexpr std::size_t MAX_PENDING_NOTICES = 256;

}  // namespace

// The dynamic_cast leaves m_cdma null unless the driver is a CPhone_QC61_UP. Every later choice
// between the module's own read commands and the GSM PDU reads tests that pointer.
CModemReceiver::CModemReceiver(CPhoneCardBase& driver, CComPortBase& link, ReceiveHooks hooks)
    : m_driver(driver),
      m_cdma(dynamic_cast<CPhone_QC61_UP*>(&driver)),
      m_link(link),
      m_hooks(std::move(hooks)) {}

// Runs a command that awaits its final result and lets the driver judge that result. The reply
// text is copied into `reply` when one is given, and a polls count of zero or less falls back to
// COMMAND_POLLS.
bool CModemReceiver::Exchange(const std::string& command, std::string* reply, int32_t polls) {
    return Exchange(
        command,
        [reply](CPhoneCardBase* driver, const AtReply& answer) {
            if (reply != nullptr) *reply = answer.text;
            return driver->CheckFinalResult(answer);
        },
        polls > 0 ? polls : COMMAND_POLLS, AWAIT_FINAL_RESULT);
}

bool CModemReceiver::Exchange(const std::string& command, ResponseHandler handler, int32_t polls,
                              REPLY_AWAIT_t await) {
    AtCommandRequest request;
    request.driver = &m_driver;
    request.link = &m_link;
    request.command = command;
    request.polls = polls;
    request.await = await;
    request.handler = std::move(handler);
    const ExchangeResult result = ExecuteAtCommand(request);
    // Only a failed port or an unwritten command marks the line failed. A refused command just
    // returns false, so callers can go on with the next storage or setting. Nothing here clears
    // m_lineFailed, so once it is set, the loops in Configure, ReadStored, ReadStoredCdma and Work
    // stop.
    if (result.end == EXCHANGE_LINE_FAILED || result.end == EXCHANGE_NOT_WRITTEN) {
        m_lineFailed = true;
    }
    return static_cast<bool>(result);
}

void CModemReceiver::Configure() {
    // The module's message mode: PDU mode for the GSM modules, whose reads below are PDUs.
    const ExchangeResult mode = RunMessageModeStep(&m_driver, &m_link);
    if (mode.end == EXCHANGE_LINE_FAILED || mode.end == EXCHANGE_NOT_WRITTEN) {
        m_lineFailed = true;
        return;
    }
    std::string reply;
    if (Exchange("AT+CPMS?\r", &reply)) {
        const std::vector<std::string> storages = ParseStorages(reply);
        // The third storage AT+CPMS? names is where received messages wait. The first is the one
        // reads and deletes act on, and it is remembered so SelectStorage can skip a needless
        // switch. For example, "SM",1,50,"SM",1,50,"ME",0,50 gives a receive storage of ME and a
        // selected SM.
        if (storages.size() >= 3 && !storages[2].empty()) m_receiveStorage = storages[2];
        if (!storages.empty()) m_selected = storages[0];
    }
    std::string test;
    // The test command's own result is ignored, because NoticeSettingsToTry turns an empty or
    // unreadable reply into its common settings.
    Exchange("AT+CNMI=?\r", &test);
    bool set = false;
    for (const NoticeSetting& setting : NoticeSettingsToTry(test)) {
        // This is checked before each try, so a port that failed on the previous setting stops the
        // loop instead of getting more commands.
        if (m_lineFailed) return;
        if (Exchange(setting.Command())) {
            // The CDMA module keeps no status reports to read.
            m_reportsStored = setting.ds == 2 && m_cdma == nullptr;
            m_hooks.logInfo("new messages announced: " +
                            setting.Command().substr(0, setting.Command().size() - 1) +
                            "; received messages wait in " + m_receiveStorage);
            set = true;
            break;
        }
    }
    if (!set) {
        m_hooks.logWarning(
            "the module took no setting that announces new messages; they are read at start "
            "and when its storage fills");
    }
}

bool CModemReceiver::SelectStorage(const std::string& storage) {
    // An empty storage (a notice that named none) and the storage already selected cost no
    // exchange. m_selected changes only after the modem accepted the switch.
    if (storage.empty() || storage == m_selected) return true;
    if (!Exchange("AT+CPMS=\"" + storage + "\"\r")) return false;
    m_selected = storage;
    return true;
}

void CModemReceiver::ReadStored() {
    std::vector<std::string> storages{m_receiveStorage};
    // "SR" is added only when reports are kept there and it is not already the receive storage, so
    // no storage is listed twice.
    if (m_reportsStored && m_receiveStorage != "SR") storages.push_back("SR");
    for (const std::string& storage : storages) {
        // A storage that cannot be selected is skipped, not the whole reading. After a line
        // failure, every remaining storage is skipped too.
        if (m_lineFailed || !SelectStorage(storage)) continue;
        if (m_cdma != nullptr) {
            ReadStoredCdma(storage);
            continue;
        }
        std::string listing;
        // <stat> 4 lists every message whatever its status. LIST_POLLS gives a long listing time
        // to arrive.
        if (!Exchange("AT+CMGL=4\r", &listing, LIST_POLLS)) continue;
        for (const StoredPdu& stored : ParseStoredPdus(listing)) {
            if (m_lineFailed) return;
            Take(storage, stored);
        }
    }
}

void CModemReceiver::Heard(const std::string& text) {
    for (ModemNotice& notice : m_reader.Feed(text)) {
        // Once MAX_PENDING_NOTICES wait, they are all dropped for one storage-full notice, whose
        // ReadStored reads what they named. The new notice is then queued behind it, so the queue
        // stays bounded.
        if (m_pending.size() >= MAX_PENDING_NOTICES) {
            // So many at once: the storage is read whole instead.
            m_pending.clear();
            ModemNotice full;
            full.kind = NOTICE_STORAGE_FULL;
            m_pending.push_back(full);
        }
        m_pending.push_back(std::move(notice));
    }
}

void CModemReceiver::TakeKeptUnsolicited() {
    if (m_driver.m_unsolicited.empty()) return;
    std::string kept;
    // The swap empties the driver's kept text before it is parsed, so the same codes are never
    // heard twice.
    kept.swap(m_driver.m_unsolicited);
    Heard(kept);
}

bool CModemReceiver::Work() {
    // Kept codes are taken before the loop and after each notice, because the exchanges a notice
    // causes can carry new notices in their replies. The loop runs until none wait or the line
    // fails.
    TakeKeptUnsolicited();
    while (!m_pending.empty() && !m_lineFailed) {
        const ModemNotice notice = std::move(m_pending.front());
        m_pending.pop_front();
        switch (notice.kind) {
            case NOTICE_MESSAGE_STORED:
            case NOTICE_REPORT_STORED:
                ReadIndex(notice.storage, notice.index);
                break;
            case NOTICE_MESSAGE_SHOWN:
                TakeShown(notice);
                break;
            case NOTICE_REPORT_SHOWN:
                Report(notice.pdu, notice.length);
                break;
            case NOTICE_STORAGE_FULL:
                // Both a storage-full notice and the one that replaces an overflowing queue read
                // every storage whole.
                ReadStored();
                break;
        }
        TakeKeptUnsolicited();
    }
    return !m_lineFailed;
}

void CModemReceiver::ReadStoredCdma(const std::string& storage) {
    // The driver's listing reader keeps each listed index and its status.
    if (!Exchange(m_cdma->CmdListMessages(), ListMessagesHandler(), LIST_POLLS,
                  AWAIT_LISTING_END)) {
        return;
    }
    // The listing handler leaves (index, status) pairs in the driver's m_pendingReads. Copying
    // them and then clearing the list keeps one listing's entries out of the next.
    const std::vector<std::pair<int32_t, int32_t>> listed = m_cdma->m_pendingReads;
    m_cdma->m_pendingReads.clear();
    for (const auto& entry : listed) {
        if (m_lineFailed) return;
        // 0 received unread, 1 received read; the others are messages kept for sending.
        if (entry.second == 0 || entry.second == 1) ReadIndexCdma(storage, entry.first);
    }
}

void CModemReceiver::ReadIndexCdma(const std::string& storage, int32_t index) {
    std::string reply;
    if (!Exchange("AT^HCMGR=" + std::to_string(index) + "\r", &reply)) return;
    CdmaStoredMessage read;
    ReceivedPart part;
    // A reply the module's reader cannot parse, or a message without sender or text, is logged and
    // not deleted. The next listing finds it again.
    if (!ReadCdmaMessage(reply, read) || !ReceivedPartOfCdma(read, part)) {
        m_hooks.logWarning("message " + std::to_string(index) + " in " + storage +
                           " cannot be read; it stays on the modem");
        return;
    }
    Commit(storage, index, part);
}

void CModemReceiver::ReadIndex(const std::string& storage, int32_t index) {
    if (!SelectStorage(storage)) return;
    if (m_cdma != nullptr) {
        ReadIndexCdma(storage, index);
        return;
    }
    std::string reply;
    if (!Exchange("AT+CMGR=" + std::to_string(index) + "\r", &reply)) return;
    std::vector<StoredPdu> read = ParseStoredPdus(reply);
    if (read.empty()) return;  // an empty index: read and deleted before
    // A read reply names no index, so the notice's index is set on it. Without it, Take would pass
    // -1 to Delete, which then deletes nothing.
    read.front().index = index;
    Take(storage, read.front());
}

void CModemReceiver::Take(const std::string& storage, const StoredPdu& stored) {
    // A status report in a storage is deleted even when it cannot be decoded, since Report only
    // logs such a one.
    if (IsStatusReportPdu(stored.pdu)) {
        Report(stored.pdu, stored.length);
        Delete(storage, stored.index);
        return;
    }
    ReceivedPart part;
    if (!ReceivedPartOf(stored.pdu, part)) {
        // A sent message kept in the same storage, or one no PDU rule reads: left alone.
        return;
    }
    Commit(storage, stored.index, part);
}

void CModemReceiver::Commit(const std::string& storage, int32_t index, ReceivedPart& part) {
    part.storage = storage;
    // The delete is sent only after store returned true. A message the store refused stays on the
    // modem for the next ReadStored.
    if (!m_hooks.store(part)) return;  // stays on the modem for the next reading
    if (m_hooks.keepOnModem) return;
    if (m_hooks.deleteDelayMs > 0) platform::SleepMs(m_hooks.deleteDelayMs);
    Delete(storage, index);
}

void CModemReceiver::TakeShown(const ModemNotice& notice) {
    ReceivedPart part;
    if (!ReceivedPartOf(notice.pdu, part)) return;
    // A shown message has no storage or index, so the storage is cleared and nothing is deleted.
    // The store's answer is not acted on, since no copy waits on the modem.
    part.storage.clear();
    m_hooks.store(part);
}

void CModemReceiver::Report(const std::string& pdu, int32_t length) {
    DeliveryReport report;
    if (!DeliveryReportOf(pdu, length, report)) {
        // At most 80 characters of the PDU go into the warning, which bounds the log line.
        m_hooks.logWarning("a status report that cannot be read: " + pdu.substr(0, 80));
        return;
    }
    m_hooks.report(report);
}

void CModemReceiver::Delete(const std::string& storage, int32_t index) {
    // An index of -1 (none known) or a storage that cannot be selected skips the delete. A failed
    // delete is logged only while the line still works.
    if (index < 0 || !SelectStorage(storage)) return;
    if (!Exchange("AT+CMGD=" + std::to_string(index) + "\r") && !m_lineFailed) {
        m_hooks.logWarning("cannot delete message " + std::to_string(index) + " from " + storage +
                           " (it stays stored once)");
    }
}
