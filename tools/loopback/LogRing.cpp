/*
 * Shortens an over-long log text in place, counting the length note itself towards the bound.
 */
#include "tools/loopback/LogRing.h"

namespace Vyr::Loopback {

void CutLogText(std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return;
    const std::string note = "...[" + std::to_string(text.size()) + " bytes]";
    // A 100-byte text cut to 30 keeps 16 bytes, as its note takes 14.
    text.resize(maxBytes > note.size() ? maxBytes - note.size() : 0);
    text += note;
}

} // namespace Vyr::Loopback
