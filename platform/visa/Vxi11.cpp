/*
 * Converts the VXI-11 call parameters and results to and from XDR, and checks device names. XDR
 * carries neither field names nor types, so each Encode must write its fields in exactly the order
 * its Decode reads them, and a change to one needs the same change in the other. A Decode stops at
 * the first field that fails and returns false with earlier fields possibly already set, so the
 * structure may be used only after true.
 */
#include "platform/visa/Vxi11.h"

#include <cctype>

namespace Vyr::Visa::Vxi11 {

using Rpc::XdrReader;
using Rpc::XdrWriter;

void Encode(XdrWriter& out, const CreateLinkParms& v)
{
    out.I32(v.clientId);
    out.Bool(v.lockDevice);
    out.U32(v.lockTimeout);
    out.String(v.device);
}

void Encode(XdrWriter& out, const CreateLinkResp& v)
{
    out.I32(v.error);
    out.I32(v.lid);
    // XDR has no 16-bit integer, so the port travels as a full 32-bit word; Decode checks the
    // range on the way back.
    out.U32(v.abortPort);
    out.U32(v.maxRecvSize);
}

void Encode(XdrWriter& out, const WriteParms& v)
{
    out.I32(v.lid);
    out.U32(v.ioTimeout);
    out.U32(v.lockTimeout);
    out.U32(v.flags);
    out.Opaque(v.data, v.size);
}

void Encode(XdrWriter& out, const WriteResp& v)
{
    out.I32(v.error);
    out.U32(v.size);
}

void Encode(XdrWriter& out, const ReadParms& v)
{
    out.I32(v.lid);
    out.U32(v.requestSize);
    out.U32(v.ioTimeout);
    out.U32(v.lockTimeout);
    out.U32(v.flags);
    out.U32(v.termChar);
}

void Encode(XdrWriter& out, const ReadResp& v)
{
    out.I32(v.error);
    out.I32(v.reason);
    out.Opaque(v.data, v.size);
}

// Here the lock timeout comes before the I/O timeout, the reverse of WriteParms and ReadParms.
// Both are 32-bit words, so a swap would decode without an error and exchange the two values.
void Encode(XdrWriter& out, const GenericParms& v)
{
    out.I32(v.lid);
    out.U32(v.flags);
    out.U32(v.lockTimeout);
    out.U32(v.ioTimeout);
}

void Encode(XdrWriter& out, const LockParms& v)
{
    out.I32(v.lid);
    out.U32(v.flags);
    out.U32(v.lockTimeout);
}

void Encode(XdrWriter& out, const EnableSrqParms& v)
{
    out.I32(v.lid);
    out.Bool(v.enable);
    out.Opaque(v.handle.data(), v.handle.size());
}

void Encode(XdrWriter& out, const RemoteFunc& v)
{
    out.U32(v.hostAddress);
    out.U32(v.hostPort);
    out.U32(v.program);
    out.U32(v.version);
    out.U32(v.family);
}

bool Decode(XdrReader& in, CreateLinkParms& v)
{
    return in.I32(v.clientId) && in.Bool(v.lockDevice) && in.U32(v.lockTimeout) &&
           in.String(v.device, kMaxDeviceName);
}

bool Decode(XdrReader& in, CreateLinkResp& v)
{
    std::uint32_t port = 0;
    // A port above 16 bits is refused, since the cast would turn 65647 into 111. abortPort is set
    // only after this check.
    if (!(in.I32(v.error) && in.I32(v.lid) && in.U32(port) && in.U32(v.maxRecvSize)) ||
        port > 0xFFFF)
        return false;
    v.abortPort = static_cast<std::uint16_t>(port);
    return true;
}

// The caller sets the largest data block it accepts; names and handles have fixed limits instead.
bool Decode(XdrReader& in, WriteParms& v, std::size_t maxData)
{
    return in.I32(v.lid) && in.U32(v.ioTimeout) && in.U32(v.lockTimeout) && in.U32(v.flags) &&
           in.Opaque(v.data, v.size, maxData);
}

bool Decode(XdrReader& in, WriteResp& v)
{
    return in.I32(v.error) && in.U32(v.size);
}

bool Decode(XdrReader& in, ReadParms& v)
{
    std::uint32_t term = 0;
    if (!(in.I32(v.lid) && in.U32(v.requestSize) && in.U32(v.ioTimeout) && in.U32(v.lockTimeout) &&
          in.U32(v.flags) && in.U32(term)))
        return false;
    // For example 0x10A becomes 0x0A, whereas a port that is too large is refused.
    v.termChar = static_cast<std::uint8_t>(term); // a char in XDR: the low byte counts
    return true;
}

bool Decode(XdrReader& in, ReadResp& v, std::size_t maxData)
{
    return in.I32(v.error) && in.I32(v.reason) && in.Opaque(v.data, v.size, maxData);
}

bool Decode(XdrReader& in, GenericParms& v)
{
    return in.I32(v.lid) && in.U32(v.flags) && in.U32(v.lockTimeout) && in.U32(v.ioTimeout);
}

bool Decode(XdrReader& in, LockParms& v)
{
    return in.I32(v.lid) && in.U32(v.flags) && in.U32(v.lockTimeout);
}

bool Decode(XdrReader& in, EnableSrqParms& v)
{
    return in.I32(v.lid) && in.Bool(v.enable) && in.Opaque(v.handle, kMaxHandle);
}

bool Decode(XdrReader& in, RemoteFunc& v)
{
    std::uint32_t port = 0;
    if (!(in.U32(v.hostAddress) && in.U32(port) && in.U32(v.program) && in.U32(v.version) &&
          in.U32(v.family)) ||
        port > 0xFFFF)
        return false;
    v.hostPort = static_cast<std::uint16_t>(port);
    return true;
}

namespace {

// Takes one or two decimal digits and no sign or blank. With max 30, "05" gives 5 and passes,
// while "31" builds 3, then 31, and fails.
bool Number(const std::string& text, unsigned max)
{
    if (text.empty() || text.size() > 2)
        return false;
    unsigned v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v <= max;
}

} // namespace

// Checks the length and the characters of any name, then the address numbers of names that start
// with "gpib" and hold a comma. Names such as "inst0" or "gpib0" need only the first part.
bool IsDeviceName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != ',' && c != '.' && c != '_' && c != '-' && c != '[' &&
            c != ']')
            return false;
    }
    // Lower case is used for the comparison only, so "GPIB0,5" is held to the same rules as
    // "gpib0,5".
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("gpib", 0) != 0 || lower.find(',') == std::string::npos)
        return true;
    // gpib<board>,<primary>[,<secondary>]
    const std::string board = lower.substr(4, lower.find(',') - 4);
    // The board number may be missing, so "gpib,5" passes; if present, it has one or two digits.
    if (!board.empty() && !Number(board, 99))
        return false;
    std::string rest = lower.substr(lower.find(',') + 1);
    const auto comma = rest.find(',');
    if (comma == std::string::npos)
        return Number(rest, 30);
    // "gpib0,5,3" leaves "5,3" here, and both parts are checked against 30. A further comma stays
    // in the second part and fails as a non-digit or by length; a trailing comma leaves that part
    // empty, which fails too.
    return Number(rest.substr(0, comma), 30) && Number(rest.substr(comma + 1), 30);
}

} // namespace Vyr::Visa::Vxi11
