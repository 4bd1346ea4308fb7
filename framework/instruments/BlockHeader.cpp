#include "framework/instruments/BlockHeader.h"

#include "framework/core/TextNumber.h"

#include <algorithm>

namespace Vyr {

BlockHeader::BlockHeader(const std::string& reply) : data(reply)
{
    Parse();
}

BlockHeader::BlockHeader(const void* bytes, std::size_t count)
    : data(static_cast<const char*>(bytes), count)
{
    Parse();
}

void BlockHeader::Parse()
{
    valid = true;
    if (data.empty() || data[0] != '#') {
        valid = false;
        return;
    }
    if (data.size() < 2)
        return;
    const char form = data[1];
    if (form >= '0' && form <= '9') {
        const std::size_t n = static_cast<std::size_t>(form - '0');
        // Only the digits the reply holds count; leading zeros go so that they are not
        // read as an octal prefix.
        std::string digits = data.substr(2, n);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        length = digits.empty() ? 0 : ToInt64AutoBase(digits, 0);
        format = DefiniteLength;
        data.erase(0, std::min(n + 2, data.size()));
    } else if (form == 'A' || form == 'T') {
        const auto byte = [&](std::size_t i) -> std::int64_t {
            return i < data.size() ? static_cast<unsigned char>(data[i]) : 0;
        };
        length = byte(2) | (byte(3) << 8);
        format = TwoByteLength;
        data.erase(0, std::min<std::size_t>(4, data.size()));
    } else if (form == 'I') {
        format = Indefinite;
        data.erase(0, 2);
    }
}

} // namespace Vyr
