/*
 * Packs GSM 7-bit septets into octets and unpacks them again, low bits first, so septet n sits at
 * bit 7n; PackSeptets places each septet by its bit position, and UnpackSeptetValues walks the
 * same layout with a running carry.
 */
#include "codec/septet_packing.h"

#include <algorithm>

std::vector<uint8_t> PackSeptets(const std::vector<uint8_t>& septets, size_t skipSeptets) {
    const size_t bits = (skipSeptets + septets.size()) * 7;
    // Rounds the bit count up: 8 septets take 56 bits, which is 7 octets; one skipped place more
    // makes 63 bits, which is 8 octets.
    std::vector<uint8_t> octets((bits + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        const size_t bit = (skipSeptets + i) * 7;
        const unsigned value = septets[i] & 0x7Fu;
        octets[bit / 8] = static_cast<uint8_t>(octets[bit / 8] | (value << (bit % 8)));
        // A septet that starts at bit 2 or later of an octet spills into the next one.
        if (bit % 8 > 1) {
            octets[bit / 8 + 1] =
                static_cast<uint8_t>(octets[bit / 8 + 1] | (value >> (8 - bit % 8)));
        }
    }
    return octets;
}

std::vector<uint8_t> UnpackSeptetValues(const uint8_t* octets, size_t octetCount,
                                        size_t septetsWanted) {
    std::vector<uint8_t> septets;
    if (octets == nullptr) return septets;
    septets.reserve(std::min(septetsWanted, octetCount * 8 / 7));
    unsigned carry = 0;
    unsigned shift = 0;
    for (size_t i = 0; i < octetCount && septets.size() < septetsWanted; ++i) {
        const unsigned octet = octets[i];
        septets.push_back(static_cast<uint8_t>(((octet << shift) | carry) & 0x7F));
        carry = octet >> (7 - shift);
        // After seven octets the carry holds the top 7 bits of the seventh octet, which is a whole
        // eighth septet.
        if (++shift == 7) {
            if (septets.size() < septetsWanted) septets.push_back(static_cast<uint8_t>(carry));
            carry = 0;
            shift = 0;
        }
    }
    return septets;
}
