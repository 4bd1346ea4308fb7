// The header of an IEEE 488.2 block reply ("#" n digits, "#0", and the forms "#A"/"#T"
// with a two-byte length and "#I"), parsed from a raw (untrimmed) reply; `data` keeps
// what follows the header. Short replies are read as far as they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vyr {

class BlockHeader
{
public:
    enum Format : std::uint8_t
    {
        DefiniteLength = 0,
        TwoByteLength = 2,
        Indefinite = 3
    };

    explicit BlockHeader(const std::string& reply);
    BlockHeader(const void* bytes, std::size_t count);

    /// The reply without its header.
    std::string data;
    /// False when the reply does not begin with "#".
    bool valid = true;
    /// The length the header announces (0 for "#0"; not set for "#I").
    std::int64_t length = 0;
    std::uint8_t format = DefiniteLength;

private:
    void Parse();
};

} // namespace Vyr
