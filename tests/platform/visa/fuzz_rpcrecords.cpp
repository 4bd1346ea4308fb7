// Fuzzes the ONC RPC record stream and the VXI-11 decoders: the input is the byte stream a
// peer sends, delivered through a local socket pair; every record taken is read as a
// reply and as a call, with the results and arguments of each VXI-11 procedure decoded
// under the client's and the server's bounds. The first byte picks the largest record.
#include "platform/visa/Rpc.h"
#include "platform/visa/Vxi11.h"

#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

using namespace Vyr::Visa;

namespace {

constexpr std::size_t kMaxData = 1u << 20;

void Replies(const std::vector<std::uint8_t>& record)
{
    Rpc::XdrReader in(record);
    std::uint32_t xid = 0;
    if (Rpc::ParseReply(in, xid) != Rpc::ReplyStatus::Success)
        return;
    const std::size_t at = in.Position();
    auto from = [&] { return Rpc::XdrReader(record.data() + at, record.size() - at); };
    {
        Rpc::XdrReader r = from();
        Vxi11::ReadResp v;
        if (Vxi11::Decode(r, v, kMaxData) && (v.size > kMaxData || v.size > r.Position()))
            std::abort();
    }
    {
        Rpc::XdrReader r = from();
        Vxi11::CreateLinkResp v;
        Vxi11::Decode(r, v);
        Vxi11::WriteResp w;
        Rpc::XdrReader r2 = from();
        Vxi11::Decode(r2, w);
        Rpc::Mapping m;
        Rpc::XdrReader r3 = from();
        Rpc::Decode(r3, m);
    }
}

void Calls(const std::vector<std::uint8_t>& record)
{
    Rpc::XdrReader in(record);
    Rpc::CallHeader h;
    bool versionOk = false;
    if (!Rpc::ParseCall(in, h, versionOk))
        return;
    const std::size_t at = in.Position();
    auto from = [&] { return Rpc::XdrReader(record.data() + at, record.size() - at); };
    Rpc::XdrReader a = from(), b = from(), c = from(), d = from(), e = from(), f = from();
    Vxi11::CreateLinkParms link;
    if (Vxi11::Decode(a, link) && link.device.size() > Vxi11::kMaxDeviceName)
        std::abort();
    Vxi11::WriteParms write;
    if (Vxi11::Decode(b, write, kMaxData) && write.size > kMaxData)
        std::abort();
    Vxi11::ReadParms read;
    Vxi11::Decode(c, read);
    Vxi11::GenericParms generic;
    Vxi11::Decode(d, generic);
    Vxi11::EnableSrqParms srq;
    if (Vxi11::Decode(e, srq) && srq.handle.size() > Vxi11::kMaxHandle)
        std::abort();
    Vxi11::RemoteFunc remote;
    Vxi11::Decode(f, remote);
    Vxi11::IsDeviceName(link.device);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t limits[] = {4, 64, 4096, kMaxData + 4096};
    const std::size_t maxRecord = limits[data[0] % 4];
    ++data;
    --size;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    int buffer = static_cast<int>(size) + 4096;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::send(fds[1], data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break; // the rest does not fit: fuzz what did
        done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);

    Rpc::RecordStream stream(Vyr::Platform::Descriptor(fds[0]), maxRecord);
    std::vector<std::uint8_t> record;
    for (int i = 0; i < 10000; ++i) {
        if (stream.Receive(record, Vyr::Visa::DeadlineIn(1000)) != Rpc::RecordStream::Result::Ok)
            break;
        if (record.size() > maxRecord)
            std::abort();
        Replies(record);
        Calls(record);
    }
    return 0;
}
