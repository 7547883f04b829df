// The module families a simulated modem can be, with what sets them apart on the line: their
// identification replies and which of the vendor commands they know.
#pragma once

#include <string>
#include <vector>

namespace modemsim {

enum MODEM_FAMILY_t {
    FAMILY_MG301,
    FAMILY_MC323,
    FAMILY_ME909S,
    FAMILY_CLM920,
    FAMILY_M35,
    FAMILY_WISMOQ,
    FAMILY_Q2406B,
    FAMILY_SIEMENS,
    FAMILY_GENERIC,
};

enum ICCID_STYLE_t {
    ICCID_HUAWEI,    // AT^ICCID? answers ^ICCID:
    ICCID_SIEMENS,   // AT+CXXCID answers +CXXCID:
    ICCID_STANDARD,  // only AT+CCID
};

struct FamilyTraits {
    MODEM_FAMILY_t family;
    const char* name;
    bool cdma;  // Huawei CDMA: ^HCMGS/^HCMGL/^HCMGR instead of the GSM SMS commands
    ICCID_STYLE_t iccidStyle;
    bool quotedIccid;     // +CCID: "..." with quotes
    bool wavecomSerial;   // AT+WMSN
    bool huaweiCommands;  // AT^CPBR/^CPBW/^CURC/^RSSIREP
    bool modeConfig;      // AT^MODECONFIG, AT+ATVER
    const char* defaultOperator;
};

// Finds a family by name, case-insensitively ("ME909s-821" and "CLM920_NC5" too); nullptr
// when unknown.
const FamilyTraits* FindFamily(const std::string& name);

// "MG301, MC323, ..." for messages.
std::string FamilyNames();

struct IdentityReplies {
    std::string ati;   // ATI
    std::string cgmi;  // AT+CGMI
    std::string cgmm;  // AT+CGMM
    std::string cgmr;  // AT+CGMR
    std::string ati3;  // ATI3
};

// The replies, framing and final OK included, as the family's modules give them.
IdentityReplies BuildIdentity(const FamilyTraits& family, const std::string& imei,
                              const std::string& esn);

// The unsolicited result code lines the family's modules send on their own, in the order a
// talkative modem cycles through them.
std::vector<std::string> DefaultUnsolicitedLines(const FamilyTraits& family);

}  // namespace modemsim
