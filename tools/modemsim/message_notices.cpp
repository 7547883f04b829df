#include "message_notices.h"

#include <cstdlib>
#include <cstring>

namespace modemsim {

namespace {

// Huawei modules report a storage that overflows with ^SMMEMFULL, Siemens modules a message
// the service centre keeps because every storage is full with ^SMGO: 2. The MC323 starts with
// notices on and status reports stored, as its manual gives the start values; the others with
// notices off, as 3GPP TS 27.005 has it, except the Quectel and Wavecom modules, which start
// announcing stored messages. The Wavecom modules take no <ds> of 2 and the Siemens module no
// <bfr> of 0, so a program has to fall back to a setting they accept.
const NoticeTraits kHuaweiGsm = {
    "(0-2),(0-3),(0,2),(0-2),(0,1)", {0, 0, 0, 0, 0}, "^SMMEMFULL:\"{mem}\""};
const NoticeTraits kHuaweiCdma = {
    "(0-2),(0-2),(0),(0-2),(0,1)", {1, 1, 0, 2, 0}, "^SMMEMFULL:\"{mem}\""};
const NoticeTraits kQualcomm = {"(0-2),(0-3),(0,2),(0-2),(0,1)", {0, 0, 0, 0, 0}, ""};
const NoticeTraits kQuectel = {"(0-3),(0-3),(0,2),(0-2),(0,1)", {2, 1, 0, 0, 0}, ""};
const NoticeTraits kWavecom = {"(0-3),(0-3),(0-3),(0,1),(0,1)", {0, 1, 0, 0, 0}, ""};
const NoticeTraits kSiemens = {"(0-3),(0-3),(0,2,3),(0-2),(1)", {0, 0, 0, 0, 1}, "^SMGO: 2"};
const NoticeTraits kGeneric = {"(0-3),(0-3),(0-3),(0-2),(0,1)", {0, 0, 0, 0, 0}, ""};

}  // namespace

const NoticeTraits& NoticeTraitsOf(const FamilyTraits& family) {
    switch (family.family) {
        case FAMILY_MG301:
        case FAMILY_ME909S:
            return kHuaweiGsm;
        case FAMILY_MC323:
            return kHuaweiCdma;
        case FAMILY_CLM920:
            return kQualcomm;
        case FAMILY_M35:
            return kQuectel;
        case FAMILY_WISMOQ:
        case FAMILY_Q2406B:
            return kWavecom;
        case FAMILY_SIEMENS:
            return kSiemens;
        case FAMILY_GENERIC:
            break;
    }
    return kGeneric;
}

bool CnmiAccepts(const char* ranges, size_t field, int value) {
    // Find the field-th "(...)" and walk its items: "a" or "a-b", separated by commas.
    const char* p = ranges;
    for (size_t i = 0; i <= field; ++i) {
        p = std::strchr(p, '(');
        if (p == nullptr) return false;
        ++p;
        if (i < field) p = std::strchr(p, ')');
        if (p == nullptr) return false;
    }
    while (*p != '\0' && *p != ')') {
        char* end = nullptr;
        const long low = std::strtol(p, &end, 10);
        if (end == p) return false;  // not a number: a malformed list
        long high = low;
        if (*end == '-') {
            const char* from = end + 1;
            high = std::strtol(from, &end, 10);
            if (end == from) return false;
        }
        if (value >= low && value <= high) return true;
        p = *end == ',' ? end + 1 : end;
    }
    return false;
}

std::string StoredMessageNotice(const FamilyTraits& family, const std::string& storage, int index) {
    return std::string(family.cdma ? "+CMTI:\"" : "+CMTI: \"") + storage + "\"," +
           std::to_string(index);
}

}  // namespace modemsim
