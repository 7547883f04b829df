// What a modem says about the messages it receives, read for the gateway: its notices
// (3GPP TS 27.005 3.4.1 and the families' own), the settings of AT+CNMI it accepts, the
// messages and status reports its storages hold, and each message's PDU as the store takes it.
// Everything here reads untrusted modem text: bounded, and a malformed line is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/sms_status_report.h"
#include "drivers/phone_qc61_up.h"
#include "store/inbox_types.h"

enum NOTICE_t : int32_t {
    NOTICE_MESSAGE_STORED = 0,  // +CMTI: "SM",5: a message waits at `storage`, `index`
    NOTICE_MESSAGE_SHOWN = 1,   // +CMT: ,24 and its PDU line: a message only shown on the line
    NOTICE_REPORT_STORED = 2,   // +CDSI: "SR",3: a status report waits at `storage`, `index`
    NOTICE_REPORT_SHOWN = 3,    // +CDS: 25 and its PDU line
    NOTICE_STORAGE_FULL = 4,    // ^SMMEMFULL, ^SMGO: 2: a message waits for room
};

struct ModemNotice {
    NOTICE_t kind = NOTICE_MESSAGE_STORED;
    std::string storage;  // "SM", "ME", "SR"; empty when the notice names none
    int32_t index = -1;
    std::string pdu;      // a shown message or report: its PDU line
    int32_t length = -1;  // the TPDU octets its header announced (-1: none)
};

// Reads notices out of text as it comes from the port, in pieces of any size: a line still
// arriving, or a +CMT / +CDS header whose PDU line has not come, waits for the next piece.
// Lines that are no notice of receiving are dropped. At most MAX_NOTICE_LINE bytes of one
// line are kept.
class CNoticeReader {
  public:
    static constexpr std::size_t MAX_NOTICE_LINE = 1024;

    // The notices completed by `text`, in the order they came.
    std::vector<ModemNotice> Feed(const std::string& text);

  private:
    void Line(const std::string& line, std::vector<ModemNotice>& notices);

    std::string m_partial;  // the line still arriving
    bool m_awaitingPdu = false;
    ModemNotice m_header;  // the +CMT / +CDS header whose PDU line comes next
};

// One AT+CNMI setting: <mode>,<mt>,<bm>,<ds>,<bfr>.
struct NoticeSetting {
    int32_t mode = 0;
    int32_t mt = 0;
    int32_t bm = 0;
    int32_t ds = 0;
    int32_t bfr = 0;
    std::string Command() const;  // "AT+CNMI=2,1,0,2,0\r"
};

// The settings to try in turn, from the reply to AT+CNMI=? ("+CNMI: (0-2),(0-3),(0,2),(0-2),
// (0,1)"): each stores a new message and announces it (<mt> 1), preferring notices that go out
// at once (<mode> 2, then 1, then 3), status reports kept in storage and announced (<ds> 2,
// then shown on the line, 1), no cell broadcasts, and kept notices sent (<bfr> 0, else 1).
// A reply that cannot be read gives the common settings 2,1,0,2,0, 2,1,0,1,0 and 1,1,0,0,0 to
// try; the modem's answer decides.
std::vector<NoticeSetting> NoticeSettingsToTry(const std::string& testReply);

// A message or report as a storage listing (+CMGL) or read (+CMGR) shows it.
struct StoredPdu {
    int32_t index = -1;  // -1 for a read, which names none
    std::string pdu;
    int32_t length = -1;
};

// Every "+CMGL: <index>,..." or "+CMGR: ..." header of the text with the PDU line after it.
std::vector<StoredPdu> ParseStoredPdus(const std::string& text);

// The storages of "+CPMS: "SM",1,50,"SM",1,50,"ME",0,50" (AT+CPMS?), in order; empty names
// where the reply has none.
std::vector<std::string> ParseStorages(const std::string& cpmsReply);

// True when the PDU line (service centre field first) holds an SMS-STATUS-REPORT.
bool IsStatusReportPdu(const std::string& pduLine);

// A received SMS-DELIVER PDU as the store takes it: sender (an international one with its
// "+"), text, the service centre's time (FourDigitYearTime), the parts of a long message, and
// the PDU itself as its key. False for a PDU that is no SMS-DELIVER or longer than a key may
// be. The modem's id, port, ICCID and the storage are the caller's.
bool ReceivedPartOf(const std::string& pduLine, ReceivedPart& part);

// A message the CDMA module read out ("^HCMGR:", drivers/phone_qc61_up.h) as the store takes
// it: sender, text, the module's time, and the header's identity and body as its key. The
// module's format carries nothing of long messages: each is a message of one part. False for a
// message with no sender or text, or longer than a key may be.
bool ReceivedPartOfCdma(const CdmaStoredMessage& message, ReceivedPart& part);

// A status report PDU as the store matches it; false for anything else.
bool DeliveryReportOf(const std::string& pduLine, int32_t tpduOctets, DeliveryReport& report);
