/*
 * Takes IEEE 488.2 block replies apart in two independent ways. BlockHeader strips the header
 * leniently and keeps whatever follows, without comparing its size to the announced length.
 * ExtractBlock is strict: it returns exactly the announced bytes or an error. BlockReplySize
 * shares the strict header parser and tells how long the whole reply will be from its first bytes
 * alone.
 */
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

// Works in place: each recognised form sets format and cuts its header off the front of data. The
// valid flag reports only the leading "#", so a lone "#" stays valid with length 0 and data
// unchanged.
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
        // For "#3012" followed by data, n is 3, the digits "012" become "12", length is 12 and
        // five characters are removed.
        const std::size_t n = static_cast<std::size_t>(form - '0');
        // Only the digits the reply holds count; leading zeros go so that they are not
        // read as an octal prefix.
        std::string digits = data.substr(2, n);
        // With all zeros the search gives npos; the minimum turns that into the full size, so the
        // text becomes empty and length 0.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        length = digits.empty() ? 0 : ToInt64AutoBase(digits, 0);
        format = DefiniteLength;
        data.erase(0, std::min(n + 2, data.size()));
    } else if (form == 'A' || form == 'T') {
        // A missing length byte counts as 0. The unsigned cast keeps bytes of 0x80 and above from
        // turning negative.
        const auto byte = [&](std::size_t i) -> std::int64_t {
            return i < data.size() ? static_cast<unsigned char>(data[i]) : 0;
        };
        // Low byte first: 0x10 0x02 gives 16 + 2 * 256 = 528.
        length = byte(2) | (byte(3) << 8);
        format = TwoByteLength;
        data.erase(0, std::min<std::size_t>(4, data.size()));
    } else if (form == 'I') {
        format = Indefinite;
        data.erase(0, 2);
    }
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// A definite-length header: its size and the length it announces; false with the reason
/// when it is not one.
bool ParseDefinite(const std::string& reply, std::size_t& headerSize, std::uint64_t& length,
                   std::string& error)
{
    // Callers must pass at least two characters and a form that is a digit, "A" or "T"; both check
    // this first, and both deal with "#0" before coming here.
    const char form = reply[1];
    if (form == 'A' || form == 'T') {
        if (reply.size() < 4) {
            error = std::string("Block header is short: \"#") + form +
                    "\" without its two length bytes";
            return false;
        }
        headerSize = 4;
        length = static_cast<unsigned char>(reply[2]) |
                 (static_cast<std::uint64_t>(static_cast<unsigned char>(reply[3])) << 8);
        return true;
    }
    const std::size_t n = static_cast<std::size_t>(form - '0');
    if (reply.size() < n + 2) {
        error = "Block header is short: " + std::to_string(n) + " length digits announced, " +
                std::to_string(reply.size() - 2) + " received";
        return false;
    }
    length = 0;
    for (std::size_t i = 2; i < n + 2; ++i) {
        if (!IsDigit(reply[i])) {
            error = "Block header is malformed: its length digits hold a non-digit";
            return false;
        }
        // At most nine digits are read, so the value stays below 10^9 and cannot overflow. Leading
        // zeros are harmless because the sum is always decimal.
        length = length * 10 + static_cast<std::uint64_t>(reply[i] - '0');
    }
    headerSize = n + 2;
    return true;
}

} // namespace

// The checks run from the outside in: "#", form, header, then data size. "#15hello" with a line
// feed behind it has a three-byte header and six bytes after it; five are announced, so data is
// "hello".
BlockData ExtractBlock(const std::string& reply)
{
    BlockData block;
    if (reply.empty()) {
        block.error = "No block received";
        return block;
    }
    if (reply[0] != '#') {
        block.error = "Reply is not a block: it does not begin with \"#\"";
        block.unframed = reply;
        return block;
    }
    if (reply.size() < 2) {
        block.error = "Block header is short: \"#\" without its form";
        return block;
    }
    const char form = reply[1];
    if (form == '0') {
        block.data = reply.substr(2);
        // With no length to go by, one final line feed is taken as the terminator; of two, the
        // first stays in the data.
        if (!block.data.empty() && block.data.back() == '\n')
            block.data.pop_back();
        return block;
    }
    if (form == 'I') {
        block.data = reply.substr(2);
        return block;
    }
    if (!IsDigit(form) && form != 'A' && form != 'T') {
        block.error = "Block header is malformed: unknown form after \"#\"";
        return block;
    }
    std::size_t headerSize = 0;
    std::uint64_t length = 0;
    if (!ParseDefinite(reply, headerSize, length, block.error))
        return block;
    // ParseDefinite has made sure that the reply holds the whole header, so this cannot wrap below
    // zero.
    const std::size_t received = reply.size() - headerSize;
    if (received < length) {
        block.error = "Block is short: " + std::to_string(length) + " bytes announced, " +
                      std::to_string(received) + " received";
        return block;
    }
    block.data = reply.substr(headerSize, static_cast<std::size_t>(length));
    return block;
}

// Needs only the header to have arrived: "#3012" gives 5 + 12 = 17 even before any data. A
// terminator behind the data is not counted.
std::size_t BlockReplySize(const std::string& reply)
{
    if (reply.size() < 2 || reply[0] != '#')
        return 0;
    const char form = reply[1];
    if (form == '0' || (!IsDigit(form) && form != 'A' && form != 'T'))
        return 0;
    std::size_t headerSize = 0;
    std::uint64_t length = 0;
    // The reason is dropped here; a header that is cut short and one that is malformed both give
    // 0.
    std::string error;
    if (!ParseDefinite(reply, headerSize, length, error))
        return 0;
    return headerSize + static_cast<std::size_t>(length);
}

} // namespace Vyr
