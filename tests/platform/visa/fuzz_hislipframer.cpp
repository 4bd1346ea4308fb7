// Fuzzes the HiSLIP message framer: the input is the byte stream a peer sends, delivered
// through a local socket pair, and messages are taken until the stream ends or is
// refused. The first byte picks the largest payload the channel accepts.
#include "platform/visa/Hislip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

using namespace Vyr::Visa::Hislip;
using Vyr::Visa::DeadlineIn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint64_t limits[] = {0, 16, 1u << 20, std::numeric_limits<std::uint64_t>::max()};
    const std::uint64_t maxPayload = limits[data[0] % 4];
    ++data;
    --size;

    // A header that decodes encodes back to the same bytes.
    if (size >= kHeaderSize) {
        std::uint8_t type, control, again[kHeaderSize];
        std::uint32_t parameter;
        std::uint64_t length;
        if (DecodeHeader(data, type, control, parameter, length)) {
            EncodeHeader(type, control, parameter, length, again);
            if (std::memcmp(again, data, kHeaderSize) != 0)
                std::abort();
        }
    }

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

    Channel channel(Vyr::Platform::Descriptor(fds[0]), maxPayload);
    Message message;
    for (int i = 0; i < 10000; ++i) {
        if (channel.Receive(message, DeadlineIn(1000)) != Channel::Result::Ok)
            break;
        if (message.payload.size() > maxPayload)
            std::abort();
    }
    return 0;
}
