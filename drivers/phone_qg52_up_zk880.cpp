/*
 * Recognises its module by identification text alone: a sample reply, a match on "MG301" anywhere
 * in the text, and the QG52_UP phone type.
 */
#include "drivers/phone_qg52_up_zk880.h"

std::string CPhone_QG52_UP_ZK880::SampleIdentifyText() const {
    return "\r\nManufacture: HUAWEI\r\nModel: MG301\r\nRevision: 11.310.21.03.00\r\n"
           "IMEI: 860000000000001\r\n+GCAP: +CGSM\r\n\r\nOK\r\n";
}

bool CPhone_QG52_UP_ZK880::MatchIdentifyText(std::string text) const {
    return text.find("MG301") != std::string::npos;
}

PHONE_TYPE_t CPhone_QG52_UP_ZK880::GetPhoneType() const {
    return PHONE_TYPE_QG52_UP;
}
