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

/// The data of one block reply, checked: what a driver hands on as an image or a file.
struct BlockData
{
    /// The block's bytes, cut to the declared length; empty when error is set.
    std::string data;
    /// Why the reply is not a whole block; empty when it is.
    std::string error;
    /// The whole reply when it does not begin with "#" (error set): a caller whose
    /// instrument may send a file without a block header takes it from here.
    std::string unframed;

    bool Ok() const { return error.empty(); }
};

/// Takes the block out of a raw reply. Definite lengths ("#" n digits, "#A"/"#T" with two
/// length bytes) cut the data to the declared length, dropping the terminator behind it;
/// "#0" keeps everything after the header but one final line feed (its terminator), "#I"
/// everything after the header. A reply without "#", a short or malformed header ("#",
/// "#9" without its nine digits, "#3a12", "#A" without its length bytes, an unknown form)
/// and fewer data bytes than declared give empty data and an error (a reply without "#"
/// is kept in `unframed`); nothing is read past the reply.
BlockData ExtractBlock(const std::string& reply);

/// The size of the whole reply (header and data) that a definite-length block announces;
/// 0 when the header is incomplete or malformed or the form has no length.
std::size_t BlockReplySize(const std::string& reply);

} // namespace Vyr
