/*
 * Converts a Header to and from its 12 bytes one byte at a time, so neither the host's byte order
 * nor struct padding matters.
 */
#include "platform/visa/UsbTmc.h"

namespace Vyr::Visa {

namespace UsbTmc {

void EncodeHeader(const Header& header, std::uint8_t out[kHeaderSize])
{
    out[0] = header.messageId;
    out[1] = header.tag;
    // Tag 5 gives 250; without the cast, ~ would yield the int -6.
    out[2] = static_cast<std::uint8_t>(~header.tag);
    out[3] = 0;
    // Lowest byte first: 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(header.transferSize >> (8 * i));
    out[8] = header.attributes;
    out[9] = header.termChar;
    out[10] = 0;
    out[11] = 0;
}

bool DecodeHeader(const std::uint8_t in[kHeaderSize], Header& header)
{
    // On failure `header` is left untouched.
    if (in[1] == 0 || static_cast<std::uint8_t>(~in[1]) != in[2])
        return false;
    header.messageId = in[0];
    header.tag = in[1];
    header.transferSize = 0;
    for (int i = 0; i < 4; ++i)
        header.transferSize |= static_cast<std::uint32_t>(in[4 + i]) << (8 * i);
    header.attributes = in[8];
    header.termChar = in[9];
    return true;
}

} // namespace UsbTmc

} // namespace Vyr::Visa
