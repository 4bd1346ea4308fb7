// Our VISA client against the loopback server over a raw socket on 127.0.0.1.
#include "TransportTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace test_socket {

using namespace VisaTest;
using Vyr::Loopback::Server;

namespace {

// Runs VISA sessions over a raw TCP socket, where no END marks the end of a message and reads stop
// at the termination character instead. One fixture talks to the loopback server and checks its
// log. The other accepts the connection itself, so a test can send chosen bytes and wait until
// they are on the client's side before it makes the next VISA call. That order matters wherever a
// clear or a write must drop input that has already arrived.
class SocketTest : public ::testing::Test
{
protected:
    SocketTest() : server(Instrument) {}

    void SetUp() override
    {
        ASSERT_TRUE(server.StartSocket());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.SocketResourceName().c_str(), VI_NULL, 2000, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
        // Without this a reply shorter than the buffer would have nothing to end the read.
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE));
    }
    void TearDown() override { viClose(rm); }

    Server server;
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_F(SocketTest, StatusByteIsAskedForWhateverTheReadTermination)
{
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE));
    ViUInt16 stb = 0;
    const auto ms = TimeMs([&] { EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb)); });
    EXPECT_EQ(66, stb);
    // Well under the 2000 ms time-out, so the status reply must have ended at its line feed
    // although the attribute is off.
    EXPECT_LT(ms, 1000);
    EXPECT_EQ((std::vector<std::string>{"line *STB?", "reply 66\\n"}), server.LogText());
}

TEST_F(SocketTest, TriggerIsTheCommandAndRemoteLocalIsNotThere)
{
    ASSERT_EQ(VI_SUCCESS, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    ASSERT_TRUE(server.WaitForText("line *TRG", 2000));
    EXPECT_EQ(VI_ERROR_INV_PROT, viAssertTrigger(vi, VI_TRIG_PROT_RESERVE));
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viGpibControlREN(vi, VI_GPIB_REN_ASSERT));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "A?\n"));
    EXPECT_EQ("r", Read(vi, 1).bytes); // the rest of the reply has come with it
    // The other bytes of the first reply, "eply to A?\n", must go here, or the last read would
    // return them in place of the reply to C?.
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "C?\n"));
    EXPECT_EQ("reply to C?\n", Read(vi).bytes);
}

/// A peer the test plays itself, to know when its bytes have reached the client.
class SocketPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which lets the kernel choose a free one; getsockname then tells
        // which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        ASSERT_EQ(0, ::listen(listener, 1));
        ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));
        const std::string name =
            "TCPIP0::127.0.0.1::" + std::to_string(ntohs(addr.sin_port)) + "::SOCKET";
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        // The kernel completes the connection from the listen queue, so the open can return before
        // accept runs and one thread is enough.
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &vi));
        peer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE));
    }
    void TearDown() override
    {
        viClose(rm);
        ::close(peer);
        ::close(listener);
    }

    /// Sends bytes and waits until the client's side has taken them all in.
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(peer, bytes.data(), bytes.size(), 0));
        // Starts above zero so that the queue is asked about at least once.
        int unacknowledged = 1;
        for (int i = 0; i < 5000 && unacknowledged > 0; ++i) {
            // SIOCOUTQ gives the bytes not yet acknowledged. Zero means that the client's kernel
            // has them, not that the client has read them.
            ASSERT_EQ(0, ::ioctl(peer, SIOCOUTQ, &unacknowledged));
            if (unacknowledged > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(0, unacknowledged);
    }
    // Takes what a single recv gives, at most 256 bytes, which suits the short commands here. A
    // closed connection or an error gives an empty string.
    std::string Receive()
    {
        char buffer[256];
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

    int listener = -1;
    int peer = -1;
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_F(SocketPeerTest, ClearDropsWhatHasArrivedUnread)
{
    // Must have arrived before the clear; bytes still on their way could turn up afterwards and be
    // read as fresh.
    Send("stale\n");
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    Send("fresh\n");
    EXPECT_EQ("fresh\n", Read(vi).bytes);
}

TEST_F(SocketPeerTest, StatusReplyThatFailsIsDroppedAtTheNextWrite)
{
    const struct
    {
        const char* name;
        // The first is 100001 bytes with its line feed. The second fails at "ready" and leaves a
        // further line behind, which must be dropped too.
        std::string reply;
    } cases[] = {
        {"too long", std::string(100000, '7') + "\n"},
        {"no number", "ready\nand more\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // viReadSTB waits for the reply, so the device's part needs a thread of its own.
        std::thread device([&] {
            EXPECT_EQ("*STB?\n", Receive());
            Send(c.reply);
        });
        ViUInt16 stb = 0;
        EXPECT_EQ(VI_ERROR_IO, viReadSTB(vi, &stb));
        device.join(); // all of it has reached the client
        ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
        EXPECT_EQ("*IDN?\n", Receive());
        Send("id\n");
        EXPECT_EQ("id\n", Read(vi).bytes);
    }
}

TEST_F(SocketPeerTest, PeerClosingEndsReadsWithConnectionLost)
{
    Send("last words\n");
    ::shutdown(peer, SHUT_RDWR);
    // The bytes before the close are still delivered, and the loss is told by the read after them.
    EXPECT_EQ("last words\n", Read(vi).bytes); // what came before the close is read
    ReadResult r{};
    const auto ms = TimeMs([&] { r = Read(vi); });
    EXPECT_EQ(VI_ERROR_CONN_LOST, r.status);
    // A closed connection ends the read at once instead of using up the time-out.
    EXPECT_LT(ms, 1000);
}

} // namespace

} // namespace test_socket
