// The HiSLIP channel's framing of the byte stream, fed through a local socket pair.
#include "platform/visa/Hislip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace test_hislipchannel {

namespace {

using namespace Vyr::Visa::Hislip;
using Vyr::Platform::Descriptor;
using Vyr::Visa::Clock;
using Vyr::Visa::Deadline;
using Vyr::Visa::DeadlineIn;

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

        Channel channel(Descriptor(fds[0]), top);
        Message message;
        EXPECT_EQ(channel.Receive(message, DeadlineIn(5000)), Channel::Result::Closed);
        EXPECT_TRUE(message.payload.empty());
    }
}

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A wait far from its deadline sleeps in recv in slices, one close to it polls: either
// way it ends at its deadline, and the stream stays in step for the next message, also
// one that arrives in parts. The descriptor is handed over non-blocking, as a connect
// leaves it.
TEST(HislipChannel, AWaitEndsAtItsDeadlineAndTheStreamStaysInStep)
{
    for (const int ms : {30, 400}) {
        SCOPED_TRACE(ms);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
        Channel channel(Descriptor(fds[0]), 1024);
        Message message;
        const auto start = Clock::now();
        EXPECT_EQ(channel.Receive(message, DeadlineIn(ms)), Channel::Result::Timeout);
        EXPECT_GE(MsSince(start), ms - 1);
        EXPECT_LT(MsSince(start), ms + 5000); // a loaded machine may wake late

        std::uint8_t bytes[kHeaderSize + 5];
        EncodeHeader(DataEnd, 0, 7, 5, bytes);
        std::memcpy(bytes + kHeaderSize, "hello", 5);
        auto got = std::async(std::launch::async, [&] {
            Message m;
            const Channel::Result r = channel.Receive(m, DeadlineIn(10000));
            return r == Channel::Result::Ok ? std::string(m.payload.begin(), m.payload.end())
                                            : std::string("failed");
        });
        ASSERT_EQ(::send(fds[1], bytes, kHeaderSize + 2, MSG_NOSIGNAL), ssize_t(kHeaderSize + 2));
        ASSERT_EQ(::send(fds[1], bytes + kHeaderSize + 2, 3, MSG_NOSIGNAL), 3);
        EXPECT_EQ("hello", got.get());
        ::close(fds[1]);
    }
}

TEST(HislipChannel, ShutdownWakesAReceiveWithoutDeadline)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Channel channel(Descriptor(fds[0]), 1024);
    auto result = std::async(std::launch::async, [&] {
        Message m;
        return channel.Receive(m, Deadline::max());
    });
    channel.Shutdown();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(Channel::Result::Closed, result.get());
    ::close(fds[1]);
}

} // namespace

} // namespace test_hislipchannel
