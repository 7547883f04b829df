// GSM 7-bit septets packed into octets and back (3GPP TS 23.040 9.2.3.24 and 9.2.3.16): septet
// n takes the 7 bits from bit 7n of the user data, low bits first, so that 8 septets fill 7
// octets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The octets that carry `septets` (each 0x00-0x7F; higher bits are ignored) behind
// `skipSeptets` septet places left zero. A user data header of h octets takes the first
// (8h + 6) / 7 septet places, its fill bits included: the caller writes the header's octets
// over the zeros at the front.
std::vector<uint8_t> PackSeptets(const std::vector<uint8_t>& septets, size_t skipSeptets = 0);

// The septet values (each 0x00-0x7F) of `octetCount` packed octets: `septetsWanted` of them,
// fewer when the octets run out.
std::vector<uint8_t> UnpackSeptetValues(const uint8_t* octets, size_t octetCount,
                                        size_t septetsWanted);
