// Driver selection: the factory and identification from the module's ATI reply.
#include "drivers/driver_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/judged_reply.h"

namespace {

// Codes 2 to 7 each get a driver that reports its own code back, and the codes around that range
// get none.
TEST(CreatePhoneDriver, MakesADriverOnlyForTheSixDeviceTypes) {
    for (int32_t code : {0, 1, 8, -1}) EXPECT_EQ(CreatePhoneDriver(code), nullptr) << code;
    for (int32_t code = 2; code <= 7; ++code) {
        // The factory returns a raw pointer, so the unique_ptr takes ownership and frees each
        // driver at the end of its pass.
        std::unique_ptr<CPhoneCardBase> driver(CreatePhoneDriver(code));
        ASSERT_NE(driver, nullptr) << code;
        EXPECT_EQ(driver->GetPhoneType(), code);
    }
}

// Pairs a module's raw ATI reply with the type that identification must give it.
struct Sample {
    const char* reply;
    PHONE_TYPE_t type;
};

TEST(IdentifyPhoneType, TypesEveryModuleByItsReply) {
    const Sample samples[] = {
        {"\r\nManufacturer: Yuga Co.,Ltd.\r\nModel: CLM920_NC5\r\n"
         "Revision: CLM920_NC5-V1 [Jul 31 2017 14:44:25]\r\nIMEI: 867223020000000\r\n"
         "+GCAP: +CGSM\r\nEFS_SVN: cn_efs_20170731_2k\r\n\r\nOK\r\n",
         PHONE_TYPE_QV70_B},
        {"\r\nManufacturer: Huawei Technologies Co., Ltd.\r\nModel: ME909s-821\r\n"
         "Revision: 11.617.05.00.00\r\nIMEI: 867223020000001\r\n+GCAP: +CGSM,+DS,+ES\r\n"
         "\r\nOK\r\n",
         PHONE_TYPE_QV70_A},
        {"\r\nQuectel_Ltd\r\nQuectel_M35\r\nRevision: M35FBR02A03\r\n\r\nOK\r\n",
         PHONE_TYPE_QL44_RT_UP},
        {"\r\nManufacture: HUAWEI\r\nModel: MG301\r\nRevision: 11.310.21.03.00\r\n"
         "IMEI: 867223020000002\r\n+GCAP: +CGSM\r\n\r\nOK\r\n",
         PHONE_TYPE_QG52_UP},
        {"\r\n WAVECOM MODEM\r\n\r\n MULTIBAND  900E  1800 \r\n\r\nOK\r\n", PHONE_TYPE_QV90C_RT_UP},
        {"\r\nManufacturer:HUAWEI TECHNOLOGIES CO., LTD\r\nModel:MC323-a\r\n"
         "Revision:12.102.29.00.00\r\nESN:8012ABCD\r\n\r\nOK\r\n",
         PHONE_TYPE_QC61_UP},
        // Cut before its final OK, the CLM920 reply is not yet a QV70_B.
        {"\r\nManufacturer: Yuga Co.,Ltd.\r\nModel: CLM920_NC5\r\n", PHONE_TYPE_GENERIC},
        // The first class in order decides between two model names.
        {"\r\nQuectel_M35 MG301\r\n\r\nOK\r\n", PHONE_TYPE_QL44_RT_UP},
        {"", PHONE_TYPE_GENERIC},
        {"\r\nSIEMENS\r\nTC35\r\n\r\nOK\r\n", PHONE_TYPE_GENERIC},
    };
    // The prototypes are built once and every sample is judged against the same set.
    const auto prototypes = CreateIdentifyPrototypes();
    for (const Sample& sample : samples) {
        // The third argument is the fallback when no prototype matches: the SIEMENS TC35 reply and
        // the empty reply both come back as PHONE_TYPE_GENERIC.
        EXPECT_EQ(IdentifyPhoneType(prototypes, sample.reply, PHONE_TYPE_GENERIC), sample.type)
            << sample.reply;
        // The driver of the type takes the module's whole reply as its identification.
        const std::unique_ptr<CPhoneCardBase> driver = CreatePhoneDriver(sample.type);
        // A type outside 2 to 7 gets a null driver from CreatePhoneDriver, so its sample checks
        // identification only.
        if (driver) {
            EXPECT_EQ(driver->OnIdentifyResponse(ReplyTo("ATI\r", sample.reply)),
                      COM_CMD_OPERATE_SUCCESS)
                << sample.reply;
        }
    }
    // The overload without prototypes returns the fallback it was given, PHONE_TYPE_UN_KNOWN here
    // rather than PHONE_TYPE_GENERIC, for an empty reply.
    EXPECT_EQ(IdentifyPhoneType("", PHONE_TYPE_UN_KNOWN), PHONE_TYPE_UN_KNOWN);
}

}  // namespace
