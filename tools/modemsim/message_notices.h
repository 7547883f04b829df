// What each family's modules say of incoming messages: the AT+CNMI values they accept (the
// lists AT+CNMI=? shows, which decide what AT+CNMI= refuses) and start with, the notice of a
// message stored, and the line that tells of a storage too full to take a message.
#pragma once

#include <cstddef>
#include <string>

#include "modem_family.h"

namespace modemsim {

struct NoticeTraits {
    const char* cnmiRanges;  // "(0-2),(0-3),(0,2),(0-2),(0,1)": mode, mt, bm, ds, bfr
    int cnmiDefault[5];
    // The line sent when a message finds the receiving storage full, "{mem}" standing for the
    // storage's name; empty: the family says nothing.
    const char* fullNotice;
};

const NoticeTraits& NoticeTraitsOf(const FamilyTraits& family);

// Whether the `field`-th list of `ranges` (0: mode ... 4: bfr) holds `value`.
bool CnmiAccepts(const char* ranges, size_t field, int value);

// The notice of a message stored at `index` of `storage`: `+CMTI: "SM",5`; the MC323 writes
// it without the blank, `+CMTI:"ME",5`.
std::string StoredMessageNotice(const FamilyTraits& family, const std::string& storage, int index);

}  // namespace modemsim
