/*
 * Recognises its module by identification text alone; any text containing "WAVECOM" anywhere
 * matches, and the type reported is QV90C_RT_UP.
 */
#include "drivers/phone_qv90_rt_up.h"

std::string CPhone_QV90_RT_UP::SampleIdentifyText() const {
    return "\r\n WAVECOM MODEM\r\n\r\n MULTIBAND  900E  1800 \r\n\r\nOK\r\n";
}

bool CPhone_QV90_RT_UP::MatchIdentifyText(std::string text) const {
    return text.find("WAVECOM") != std::string::npos;
}

PHONE_TYPE_t CPhone_QV90_RT_UP::GetPhoneType() const {
    return PHONE_TYPE_QV90C_RT_UP;
}
