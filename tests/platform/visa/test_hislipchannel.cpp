// The HiSLIP channel's framing of the byte stream, fed through a local socket pair.
#include "platform/visa/Hislip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace Vyr::Visa::Hislip;

// Mended: with the payload limit raised to the largest value, a length near 2^64 wrapped
// the size check and the channel read far past what it had received.
TEST(HislipChannel, ALengthNearTheLargestNeverWrapsTheSizeCheck)
{
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    for (std::uint64_t length : {top, top - 7, top - 15, top - 16}) {
        SCOPED_TRACE(length);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        std::uint8_t bytes[kHeaderSize + 8] = {};
        EncodeHeader(Data, 0, 1, length, bytes);
        ASSERT_EQ(::send(fds[1], bytes, sizeof bytes, MSG_NOSIGNAL), ssize_t(sizeof bytes));
        ::close(fds[1]);

        Channel channel(fds[0], top);
        Message message;
        EXPECT_EQ(channel.Receive(message, DeadlineIn(5000)), Channel::Result::Closed);
        EXPECT_TRUE(message.payload.empty());
    }
}

} // namespace
