/*
 * Maps a numeric device type code to a new driver of its class, and finds a module's type by
 * asking one prototype of each driver class, in a fixed order, whether it accepts the
 * identification text. Drivers come back owned by unique_ptr, so the caller frees one by dropping
 * its pointer; a failed allocation yields an empty pointer rather than an exception.
 */
#include "drivers/driver_factory.h"

#include <new>

#include "drivers/phone_qc61_up.h"
#include "drivers/phone_qg52_up_zk880.h"
#include "drivers/phone_ql44_rt_up.h"
#include "drivers/phone_qv70_a.h"
#include "drivers/phone_qv70_b.h"
#include "drivers/phone_qv90_rt_up.h"

namespace {

// A driver of class T, owned from the moment it exists; empty when there is no memory for it.
template <typename T>
std::unique_ptr<CPhoneCardBase> MakeDriver() {
    // With nothrow, new returns null when memory runs out, and the unique_ptr then holds nothing.
    return std::unique_ptr<CPhoneCardBase>(new (std::nothrow) T());
}

}  // namespace

std::unique_ptr<CPhoneCardBase> CreatePhoneDriver(int32_t code) {
    switch (code) {
        case PHONE_TYPE_QV70_B:
            return MakeDriver<CPhone_QV70_B>();
        case PHONE_TYPE_QL44_RT_UP:
            return MakeDriver<CPhone_QL44_RT_UP>();
        case PHONE_TYPE_QV70_A:
            return MakeDriver<CPhone_QV70_A>();
        case PHONE_TYPE_QG52_UP:
            return MakeDriver<CPhone_QG52_UP_ZK880>();
        case PHONE_TYPE_QV90C_RT_UP:
            return MakeDriver<CPhone_QV90_RT_UP>();
        case PHONE_TYPE_QC61_UP:
            return MakeDriver<CPhone_QC61_UP>();
        default:
            return nullptr;
    }
}

std::vector<std::unique_ptr<CPhoneCardBase>> CreateIdentifyPrototypes() {
    std::vector<std::unique_ptr<CPhoneCardBase>> prototypes;
    // The order settles overlaps: a text naming M35 and another model is an M35.
    prototypes.push_back(MakeDriver<CPhone_QL44_RT_UP>());
    prototypes.push_back(MakeDriver<CPhone_QV70_B>());
    prototypes.push_back(MakeDriver<CPhone_QV70_A>());
    prototypes.push_back(MakeDriver<CPhone_QG52_UP_ZK880>());
    prototypes.push_back(MakeDriver<CPhone_QV90_RT_UP>());
    prototypes.push_back(MakeDriver<CPhone_QC61_UP>());
    return prototypes;
}

PHONE_TYPE_t IdentifyPhoneType(const std::vector<std::unique_ptr<CPhoneCardBase>>& prototypes,
                               const std::string& identifyText, PHONE_TYPE_t defaultType) {
    for (const std::unique_ptr<CPhoneCardBase>& prototype : prototypes) {
        // An empty prototype, left by a failed allocation, is skipped, so the classes after it are
        // still tried.
        if (prototype && prototype->MatchIdentifyText(identifyText)) {
            return prototype->GetPhoneType();
        }
    }
    // Also reached when the prototype list is empty.
    return defaultType;
}

PHONE_TYPE_t IdentifyPhoneType(const std::string& identifyText, PHONE_TYPE_t defaultType) {
    // The temporary prototypes are all freed when this call returns.
    return IdentifyPhoneType(CreateIdentifyPrototypes(), identifyText, defaultType);
}
