/*
 * Keeps the fixed table of modem families and the text each family answers with. FindFamily turns
 * a scenario's family name into a pointer to a table row, and FamilyNames lists the row names.
 * BuildIdentity fills the ati, cgmi, cgmm, cgmr and ati3 replies for a row, and
 * DefaultUnsolicitedLines gives that row's list of unsolicited lines. The const table is the only
 * shared state, and the pointers FindFamily returns stay valid for the life of the program.
 */
#include "modem_family.h"

#include "sim_text.h"

namespace modemsim {

namespace {

// One row per family, in the order FamilyNames prints and FindFamily searches. Each row's enum
// value must agree with its name, since lookup matches the name while BuildIdentity and
// DefaultUnsolicitedLines switch on the enum. Fields are positional, so a new row has to follow
// the member order of FamilyTraits.
const FamilyTraits kFamilies[] = {
    {FAMILY_MG301, "MG301", false, ICCID_HUAWEI, false, false, true, false,
     "0,0,\"CHINA MOBILE\",0"},
    {FAMILY_MC323, "MC323", true, ICCID_STANDARD, false, false, true, false, "0,0,\"CHN-CT\""},
    {FAMILY_ME909S, "ME909S", false, ICCID_HUAWEI, false, false, true, false,
     "0,0,\"CHINA MOBILE\",7"},
    {FAMILY_CLM920, "CLM920", false, ICCID_STANDARD, false, false, false, true, "0,0,\"CHN-CT\",7"},
    {FAMILY_M35, "M35", false, ICCID_STANDARD, true, false, false, false, "0,0,\"CHINA MOBILE\""},
    {FAMILY_WISMOQ, "WISMOQ", false, ICCID_STANDARD, true, true, false, false,
     "0,0,\"CHINA MOBILE\""},
    {FAMILY_Q2406B, "Q2406B", false, ICCID_STANDARD, true, true, false, false,
     "0,0,\"CHINA MOBILE\""},
    {FAMILY_SIEMENS, "SIEMENS", false, ICCID_SIEMENS, false, false, false, false,
     "0,0,\"CHINA MOBILE\""},
    {FAMILY_GENERIC, "GENERIC", false, ICCID_STANDARD, false, false, false, false,
     "0,0,\"CHINA UNICOM\""},
};

// Frames reply lines as a modem does: CRLF, the text, CRLF, a blank line and OK, so Ok("X") gives
// "\r\nX\r\n\r\nOK\r\n".
std::string Ok(const std::string& lines) {
    return "\r\n" + lines + "\r\n\r\nOK\r\n";
}

}  // namespace

const FamilyTraits* FindFamily(const std::string& name) {
    // Matching ignores case and surrounding blanks, so " generic " finds the GENERIC row. Two
    // longer model spellings are first folded onto their short row names, and any other unknown
    // name gives null.
    std::string upper = ToUpper(Trim(name));
    if (upper == "ME909S-821") upper = "ME909S";
    if (upper == "CLM920_NC5") upper = "CLM920";
    for (const auto& f : kFamilies) {
        if (upper == f.name) return &f;
    }
    return nullptr;
}

// Row names in table order, joined by ", " with no trailing separator.
std::string FamilyNames() {
    std::string names;
    for (const auto& f : kFamilies) {
        if (!names.empty()) names += ", ";
        names += f.name;
    }
    return names;
}

// imei appears only in the ATI text of families whose ATI carries an IMEI line, and esn only in
// the one with an ESN line; every other reply is fixed per family.
IdentityReplies BuildIdentity(const FamilyTraits& family, const std::string& imei,
                              const std::string& esn) {
    IdentityReplies r;
    switch (family.family) {
        case FAMILY_MG301:
            r.ati =
                Ok("Manufacture: HUAWEI\r\nModel: MG301\r\nRevision: 11.310.21.03.00\r\nIMEI: " +
                   imei + "\r\n+GCAP: +CGSM");
            r.cgmi = Ok("HUAWEI");
            r.cgmm = Ok("MG301");
            r.cgmr = Ok("11.310.21.03.00");
            r.ati3 = Ok("11.310.21.03.00");
            break;
        case FAMILY_MC323:
            r.ati =
                Ok("Manufacturer:HUAWEI TECHNOLOGIES CO., LTD\r\nModel:MC323-a\r\n"
                   "Revision:12.102.29.00.00\r\nESN:" +
                   esn);
            r.cgmi = Ok("HUAWEI TECHNOLOGIES CO., LTD");
            r.cgmm = Ok("MC323");
            r.cgmr = Ok("12.102.29.00.00");
            r.ati3 = Ok("12.102.29.00.00");
            break;
        case FAMILY_ME909S:
            r.ati =
                Ok("Manufacturer: Huawei Technologies Co., Ltd.\r\nModel: ME909s-821\r\n"
                   "Revision: 11.617.05.00.00\r\nIMEI: " +
                   imei + "\r\n+GCAP: +CGSM,+DS,+ES");
            r.cgmi = Ok("Huawei Technologies Co., Ltd.");
            r.cgmm = Ok("ME909s-821");
            r.cgmr = Ok("11.617.05.00.00");
            r.ati3 = Ok("11.617.05.00.00");
            break;
        case FAMILY_CLM920:
            r.ati =
                Ok("Manufacturer: Yuga Co.,Ltd.\r\nModel: CLM920_NC5\r\n"
                   "Revision: CLM920_NC5-V1 [Jul 31 2017 14:44:25]\r\nIMEI: " +
                   imei + "\r\n+GCAP: +CGSM\r\nEFS_SVN: cn_efs_20170731_2k");
            r.cgmi = Ok("Yuga Co.,Ltd.");
            r.cgmm = Ok("CLM920_NC5");
            r.cgmr = Ok("CLM920_NC5-V1");
            r.ati3 = Ok("CLM920_NC5-V1 [Jul 31 2017 14:44:25]");
            break;
        case FAMILY_M35:
            r.ati = Ok("Quectel_Ltd\r\nQuectel_M35\r\nRevision: M35FBR02A03");
            r.cgmi = Ok("Quectel_Ltd");
            r.cgmm = Ok("Quectel_M35");
            r.cgmr = Ok("Revision: M35FBR02A03");
            r.ati3 = Ok("Quectel_Ltd\r\nQuectel_M35\r\nRevision: M35FBR02A03");
            break;
        case FAMILY_WISMOQ:
            r.ati = Ok(" WAVECOM MODEM\r\n\r\n MULTIBAND  900E  1800 ");
            r.cgmi = Ok("WAVECOM MODEM");
            r.cgmm = Ok("MULTIBAND  900E  1800 ");
            r.cgmr = Ok("651b09gg.WISMOQ 1308048 082405 17:44");
            // ati3 is a copy of cgmr, framing and OK included, so the two answer alike.
            r.ati3 = r.cgmr;
            break;
        case FAMILY_Q2406B:
            r.ati = Ok(" WAVECOM MODEM\r\n\r\n MULTIBAND  900E  1800 ");
            r.cgmi = Ok("WAVECOM MODEM");
            r.cgmm = Ok("MULTIBAND  900E  1800 ");
            r.cgmr = Ok("657e09gg.Q2406B 2002704 121206 17:04");
            r.ati3 = r.cgmr;
            break;
        case FAMILY_SIEMENS:
            r.ati = Ok("SIEMENS\r\nMC35i\r\nREVISION 02.00");
            r.cgmi = Ok("SIEMENS");
            r.cgmm = Ok("MC35i");
            r.cgmr = Ok("REVISION 02.00");
            r.ati3 = "\r\nERROR\r\n";  // no firmware line: identified by ATI
            break;
        case FAMILY_GENERIC:
            r.ati = Ok("Generic GSM modem");
            r.cgmi = Ok("GENERIC");
            r.cgmm = Ok("GSM-1");
            r.cgmr = Ok("Revision 1.20.3");
            r.ati3 = Ok("Revision 1.20.3");
            break;
    }
    return r;
}

std::vector<std::string> DefaultUnsolicitedLines(const FamilyTraits& family) {
    // Every GSM module reports a new stored message, an incoming call and its network
    // registration; Huawei modules add their own reports (signal, system mode, service and SIM
    // state, boot key, data flow), the others a line or two of their own.
    const std::string cmti = "+CMTI: \"SM\",9";
    const std::string bootKey = "^BOOT:20341724,0,0,0,72";
    const std::string flow =
        "^DSFLOWRPT:0000003C,00000000,00000000,0000000000000A3F,0000000000003B2E,0003E800,"
        "0003E800";
    switch (family.family) {
        case FAMILY_MG301:
            return {cmti,       "^RSSI:15", "^MODE:3,3", "RING", "^SRVST:2",
                    "^SIMST:1", "+CREG: 1", bootKey,     flow};
        case FAMILY_ME909S:
            return {"^RSSI:18", cmti,       "^MODE:5,4", "^SRVST:2", "RING",
                    "^SIMST:1", "+CREG: 1", flow,        bootKey};
        case FAMILY_MC323:
            // This list alone has no +CMTI, RING or +CREG line; every other family's list has all
            // three.
            return {"^MODE:2,2", "^RSSI:20", "^SRVST:2", "^SIMST:1", bootKey, flow};
        case FAMILY_CLM920:
            return {cmti, "+CREG: 1", "RING", "+CGREG: 1"};
        case FAMILY_M35:
            return {cmti, "RING", "+CREG: 1", "Call Ready"};
        case FAMILY_WISMOQ:
        case FAMILY_Q2406B:
            return {"+WIND: 4", cmti, "RING", "+CREG: 1"};
        case FAMILY_SIEMENS:
            return {cmti, "^SYSSTART", "RING", "+CREG: 1"};
        case FAMILY_GENERIC:
            // GENERIC breaks out of the switch to share the fallback list with any enum value the
            // switch does not name: the stored-message line, RING and registration.
            break;
    }
    return {cmti, "RING", "+CREG: 1"};
}

}  // namespace modemsim
