/*
 * Recognises its module by identification text alone; any text containing "M35" anywhere matches,
 * and the type reported is QL44_RT_UP.
 */
#include "drivers/phone_ql44_rt_up.h"

std::string CPhone_QL44_RT_UP::SampleIdentifyText() const {
    return "\r\nQuectel_Ltd\r\nQuectel_M35\r\nRevision: M35FBR02A03\r\n\r\nOK\r\n";
}

bool CPhone_QL44_RT_UP::MatchIdentifyText(std::string text) const {
    return text.find("M35") != std::string::npos;
}

PHONE_TYPE_t CPhone_QL44_RT_UP::GetPhoneType() const {
    return PHONE_TYPE_QL44_RT_UP;
}
