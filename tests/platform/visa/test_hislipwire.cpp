// The bytes on the wire, written out by hand from the published HiSLIP message layout, so
// that client and server are each checked against the protocol and not only each other.
#include "VisaTestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace test_hislipwire {

using namespace VisaTest;
using Bytes = std::vector<unsigned char>;

namespace {

// Lays out the 16 header bytes: two fixed letters, type, control, then parameter and length, most
// significant byte first. Header(7, 0, 0xFFFFFF00, 6) gives 'H' 'S' 07 00, FF FF FF 00, seven zero
// bytes and 06. The length is only what the caller claims; no payload is added here.
Bytes Header(unsigned char type, unsigned char control, std::uint32_t parameter,
             std::uint64_t length)
{
    Bytes b = {'H', 'S', type, control};
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(parameter >> (8 * i)));
    for (int i = 7; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(length >> (8 * i)));
    return b;
}

// Takes the header by value and returns it extended. The length field is not adjusted, so the
// caller has to state it to match: "*IDN?\n" goes with 6.
Bytes Cat(Bytes a, const std::string& payload)
{
    a.insert(a.end(), payload.begin(), payload.end());
    return a;
}

/// Reads exactly n bytes within two seconds; fewer on time-out.
Bytes ReadExactly(int fd, std::size_t n)
{
    Bytes out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1)
            break;
        unsigned char buf[4096];
        // Asking for no more than is still missing leaves the bytes of a following message in the
        // socket for the next call. The 2000 ms of the poll start afresh for each piece.
        const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        // Zero means the peer has closed, a negative value an error. Both end in a short result,
        // so callers check the size before they index into it.
        if (got <= 0)
            break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// A fatal assertion needs a function returning void, and it leaves only this helper: the calling
// test runs on. MSG_NOSIGNAL turns a send to a closed peer into a failed assertion instead of a
// SIGPIPE that would end the process.
void SendBytes(int fd, const Bytes& b)
{
    ASSERT_EQ(static_cast<ssize_t>(b.size()), ::send(fd, b.data(), b.size(), MSG_NOSIGNAL));
}

// The poll bounds the wait, so a client that does not connect within three seconds yields -1
// instead of blocking the test in accept.
int Accept(int listener)
{
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 3000) != 1)
        return -1;
    return ::accept(listener, nullptr, nullptr);
}

// The caller owns the returned descriptor and closes it; after a failed connect the socket is
// already closed here and -1 comes back.
int Connect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(HislipWire, ClientSpeaksThePublishedHandshakeAndDataMessages)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in the zeroed address is 0, so the kernel picks a free one; getsockname then writes
    // it back into addr for the resource name.
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, ::listen(listener, 2));
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));
    const std::string name =
        "TCPIP0::127.0.0.1::hislip0," + std::to_string(ntohs(addr.sin_port)) + "::INSTR";

    ViSession rm = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    // viOpen returns only after the whole handshake, which this thread has to play as the server,
    // so the open runs on a thread of its own.
    auto opened = std::async(std::launch::async, [&] {
        ViSession vi = 0;
        const ViStatus s = viOpen(rm, name.c_str(), VI_NULL, 3000, &vi);
        return std::make_pair(s, vi);
    });

    // Synchronous channel: Initialize, version 1.0 and the vendor id, sub-address payload.
    const int sync = Accept(listener);
    ASSERT_GE(sync, 0);
    // 23 bytes are the 16 of the header and the 7 of "hislip0". The low half of the parameter is
    // the vendor id, 'V' in the upper byte and 'Y' in the lower.
    EXPECT_EQ(Cat(Header(0, 0, 0x0100'0000u | ('V' << 8) | 'Y', 7), "hislip0"),
              ReadExactly(sync, 23));
    SendBytes(sync, Header(1, 0, 0x0100'002Au, 0)); // InitializeResponse, session 42

    // Asynchronous channel: AsyncInitialize with the session id, then the size exchange.
    const int async = Accept(listener);
    ASSERT_GE(async, 0);
    EXPECT_EQ(Header(17, 0, 42, 0), ReadExactly(async, 16));
    SendBytes(async, Header(18, 0, ('X' << 8) | 'X', 0));
    // 16 header bytes and an 8-byte size. Only the header is compared, because the size the client
    // proposes is its own choice.
    const Bytes size = ReadExactly(async, 24);
    ASSERT_EQ(24u, size.size());
    EXPECT_EQ(Header(15, 0, 0, 8), Bytes(size.begin(), size.begin() + 16));
    Bytes reply = Header(16, 0, 0, 8);
    for (unsigned char b : {0, 0, 0, 0, 0, 0, 0x10, 0})
        reply.push_back(b); // the server takes messages of up to 4096 bytes
    SendBytes(async, reply);

    // Waiting for the open any earlier would stall: the client would still be missing answers that
    // only this thread sends.
    const auto result = opened.get();
    ASSERT_EQ(VI_SUCCESS, result.first);
    const ViSession vi = result.second; // a plain name: the lambdas below capture it

    // A command: DataEnd with the first message id 0xFFFFFF00, then the next id.
    ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
    EXPECT_EQ(Cat(Header(7, 0, 0xFFFFFF00u, 6), "*IDN?\n"), ReadExactly(sync, 22));
    // The reply comes as Data with 3 bytes and DataEnd with 4, both under the id of the command.
    // One Read has to join them into the 7 bytes "Vyr,1\r\n".
    SendBytes(sync, Cat(Header(6, 0, 0xFFFFFF00u, 3), "Vyr"));
    SendBytes(sync, Cat(Header(7, 0, 0xFFFFFF00u, 4), ",1\r\n"));
    const ReadResult r = Read(vi);
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ("Vyr,1\r\n", r.bytes);

    // The delivered reply sets RMT-delivered on the next message; without END it is Data.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "AB"));
    EXPECT_EQ(Cat(Header(6, 1, 0xFFFFFF02u, 2), "AB"), ReadExactly(sync, 18));

    // A long write is split below the server's maximum.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE));
    // Write returns before this thread reads anything, so the socket buffers have to take all 5000
    // bytes and the headers.
    ASSERT_EQ(VI_SUCCESS, Write(vi, std::string(5000, 'z')));
    const Bytes first = ReadExactly(sync, 16);
    ASSERT_EQ(16u, first.size());
    EXPECT_EQ(6, first[2]);
    std::uint64_t firstLength = 0;
    for (int i = 8; i < 16; ++i)
        firstLength = (firstLength << 8) | first[i];
    // The header counts towards the 4096 bytes the server announced, which leaves at most 4080 for
    // the payload.
    EXPECT_LE(firstLength + 16, 4096u);
    // The payload is drained so that the next read starts at a header. The second payload can stay
    // unread, since nothing more is read from this channel.
    ReadExactly(sync, firstLength);
    const Bytes second = ReadExactly(sync, 16);
    ASSERT_EQ(16u, second.size());
    EXPECT_EQ(7, second[2]);

    // Status query on the asynchronous channel; the answer is the control code.
    auto stb = std::async(std::launch::async, [&] {
        ViUInt16 value = 0;
        const ViStatus s = viReadSTB(vi, &value);
        return std::make_pair(s, value);
    });
    const Bytes query = ReadExactly(async, 16);
    ASSERT_EQ(16u, query.size());
    EXPECT_EQ(21, query[2]);
    SendBytes(async, Header(22, 0x51, 0, 0));
    EXPECT_EQ(std::make_pair(VI_SUCCESS, ViUInt16(0x51)), stb.get());

    viClose(rm);
    ::close(sync);
    ::close(async);
    ::close(listener);
}

// The roles are swapped here: raw sockets play the client against the loopback server.
TEST(HislipWire, ServerAnswersTheHandshakeStatusQueryAndAnUnknownMessage)
{
    Vyr::Loopback::Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    server.SetStatusByte(0x22);
    const int sync = Connect(server.HislipPort());
    ASSERT_GE(sync, 0);
    SendBytes(sync, Cat(Header(0, 0, 0x0100'0000u | ('Z' << 8) | 'Z', 7), "hislip0"));
    const Bytes init = ReadExactly(sync, 16);
    ASSERT_EQ(16u, init.size());
    EXPECT_EQ(Bytes({'H', 'S', 1, 0, 0x01, 0x00}), Bytes(init.begin(), init.begin() + 6));
    // The server chooses the session id, so it is taken from the last two parameter bytes and not
    // compared: 0x00 and 0x2A would give 42. AsyncInitialize sends it back to tie the second
    // connection to the first.
    const std::uint32_t session = (init[6] << 8) | init[7];
    EXPECT_EQ(Bytes(8, 0), Bytes(init.begin() + 8, init.end()));

    const int async = Connect(server.HislipPort());
    ASSERT_GE(async, 0);
    SendBytes(async, Header(17, 0, session, 0));
    EXPECT_EQ(Header(18, 0, ('V' << 8) | 'Y', 0), ReadExactly(async, 16));
    SendBytes(async, Header(21, 0, 0, 0));
    EXPECT_EQ(Header(22, 0x22, 0, 0), ReadExactly(async, 16));
    SendBytes(sync, Header(200, 0, 0, 0)); // vendor-specific: not known here
    // Type 3 is the non-fatal error: the session survives it, as the *IDN? exchange that follows
    // on the same channel shows.
    EXPECT_EQ(Header(3, 1, 0, 0), ReadExactly(sync, 16));

    SendBytes(sync, Cat(Header(7, 0, 0xFFFFFF00u, 6), "*IDN?\n"));
    const std::string reply = "Vyr,Loopback,0,1.0\n";
    EXPECT_EQ(Cat(Header(7, 0, 0xFFFFFF00u, reply.size()), reply),
              ReadExactly(sync, 16 + reply.size()));

    // A connection that starts with anything else is refused with a fatal error.
    const int stray = Connect(server.HislipPort());
    ASSERT_GE(stray, 0);
    SendBytes(stray, Header(6, 0, 0, 0));
    const Bytes fatal = ReadExactly(stray, 16);
    ASSERT_EQ(16u, fatal.size());
    EXPECT_EQ(2, fatal[2]);
    EXPECT_EQ(3, fatal[3]);
    for (int fd : {sync, async, stray})
        ::close(fd);
}

} // namespace

namespace {

/// A hand-made server's side of an opened HiSLIP session: both channels past the
/// handshake, and the client's session.
struct HandServer
{
    // -1 marks a descriptor not opened yet. The destructor goes by it, so an Open that gives up
    // halfway still leaves the object fit to be destroyed.
    int listener = -1;
    int sync = -1;
    int async = -1;
    ViSession rm = 0;
    ViSession vi = 0;

    bool Open()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 2) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            viOpenDefaultRM(&rm) != VI_SUCCESS)
            return false;
        const std::string name =
            "TCPIP0::127.0.0.1::hislip0," + std::to_string(ntohs(addr.sin_port)) + "::INSTR";
        // The future is declared after name, so an early return destroys it first. Its destructor
        // waits for viOpen to finish, which keeps the captured references valid until then.
        auto opened = std::async(std::launch::async, [&] {
            ViSession s = 0;
            return viOpen(rm, name.c_str(), VI_NULL, 3000, &s) == VI_SUCCESS ? s : 0;
        });
        sync = Accept(listener);
        if (sync < 0 || ReadExactly(sync, 23).size() != 23)
            return false;
        SendBytes(sync, Header(1, 0, 0x0100'0007u, 0));
        async = Accept(listener);
        if (async < 0 || ReadExactly(async, 16).size() != 16)
            return false;
        SendBytes(async, Header(18, 0, 0, 0));
        if (ReadExactly(async, 24).size() != 24)
            return false;
        // Announces a limit of 0x1000, or 4096 bytes, which is what makes the client split a write
        // of 5000 bytes.
        Bytes size = Header(16, 0, 0, 8);
        for (unsigned char b : {0, 0, 0, 0, 0, 0, 0x10, 0})
            size.push_back(b);
        SendBytes(async, size);
        vi = opened.get();
        return vi != 0;
    }

    /// The parameter of the client's next status query, answered with `stb`.
    std::uint32_t QueryParameter(unsigned char stb)
    {
        auto poll = std::async(std::launch::async, [&] {
            ViUInt16 value = 0;
            // The result is an int, so -1 for a failed poll cannot be mistaken for a status byte.
            return viReadSTB(vi, &value) == VI_SUCCESS ? value : -1;
        });
        const Bytes query = ReadExactly(async, 16);
        std::uint32_t parameter = 0;
        // A short read or another message type leaves the parameter at 0, which then fails the
        // caller's comparison with an id such as 0xFFFFFF00.
        if (query.size() == 16 && query[2] == 21)
            for (int i = 4; i < 8; ++i)
                parameter = (parameter << 8) | query[i];
        // The answer goes out whatever was read, so that the poll on the other thread can finish
        // instead of waiting for its time-out.
        SendBytes(async, Header(22, stb, 0, 0));
        EXPECT_EQ(stb, poll.get());
        return parameter;
    }

    ~HandServer()
    {
        if (rm)
            viClose(rm);
        for (int fd : {sync, async, listener})
            if (fd >= 0)
                ::close(fd);
    }
};

// Ids go up by two per message on the synchronous channel: 0xFFFFFF00 for the write, 02 at the end
// for the trigger, then 04 and 06 for the split write. The value expected before the first message
// is 0xFFFFFF00 - 2 = 0xFFFFFEFE.
TEST(HislipWire, ClientStatusQueryNamesItsLastMessageOnTheSynchronousChannel)
{
    HandServer hand;
    ASSERT_TRUE(hand.Open());
    // Nothing sent yet: the id before the first one.
    EXPECT_EQ(0xFFFFFEFEu, hand.QueryParameter(0x10));
    ASSERT_EQ(VI_SUCCESS, Write(hand.vi, "A\n"));
    EXPECT_EQ(Cat(Header(7, 0, 0xFFFFFF00u, 2), "A\n"), ReadExactly(hand.sync, 18));
    EXPECT_EQ(0xFFFFFF00u, hand.QueryParameter(0x11));
    EXPECT_EQ(0xFFFFFF00u, hand.QueryParameter(0x12)); // a poll is no message of its own
    ASSERT_EQ(VI_SUCCESS, viAssertTrigger(hand.vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_EQ(Header(12, 0, 0xFFFFFF02u, 0), ReadExactly(hand.sync, 16));
    EXPECT_EQ(0xFFFFFF02u, hand.QueryParameter(0x13));
    // A write in two messages: the last one's id.
    ASSERT_EQ(VI_SUCCESS, Write(hand.vi, std::string(5000, 'z')));
    const Bytes first = ReadExactly(hand.sync, 16);
    ASSERT_EQ(16u, first.size());
    std::uint64_t length = 0;
    for (int i = 8; i < 16; ++i)
        length = (length << 8) | first[i];
    ReadExactly(hand.sync, length);
    const Bytes second = ReadExactly(hand.sync, 16);
    ASSERT_EQ(16u, second.size());
    EXPECT_EQ(Bytes({'H', 'S', 7, 0, 0xFF, 0xFF, 0xFF, 0x06}),
              Bytes(second.begin(), second.begin() + 8));
    // Takes the rest of the split write: with a first payload of 4080 bytes, 920 remain.
    ReadExactly(hand.sync, 5000 - length);
    EXPECT_EQ(0xFFFFFF06u, hand.QueryParameter(0x14));
}

TEST(HislipWire, ServerAnswersAStatusQueryAfterTheCommandItNames)
{
    Vyr::Loopback::Server server;
    server.SetHandler([&server](const std::string& line) {
        // The delay lets the query arrive on the other channel while the command is still being
        // handled. A server that answered at once would report the old byte 0x01.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (line == "SET")
            server.SetStatusByte(0x35);
        return Vyr::Loopback::Reply::None();
    });
    ASSERT_TRUE(server.StartHislip());
    server.SetStatusByte(0x01);
    const int sync = Connect(server.HislipPort());
    ASSERT_GE(sync, 0);
    SendBytes(sync, Cat(Header(0, 0, 0x0100'0000u | ('Z' << 8) | 'Z', 7), "hislip0"));
    const Bytes init = ReadExactly(sync, 16);
    ASSERT_EQ(16u, init.size());
    const int async = Connect(server.HislipPort());
    ASSERT_GE(async, 0);
    SendBytes(async, Header(17, 0, (init[6] << 8) | init[7], 0));
    ASSERT_EQ(16u, ReadExactly(async, 16).size());
    // The id before the first one: nothing to wait for.
    SendBytes(async, Header(21, 0, 0xFFFFFEFEu, 0));
    EXPECT_EQ(Header(22, 0x01, 0, 0), ReadExactly(async, 16));
    // The query names the command sent just before it; the handler takes its time.
    SendBytes(sync, Cat(Header(7, 0, 0xFFFFFF00u, 4), "SET\n"));
    SendBytes(async, Header(21, 0, 0xFFFFFF00u, 0));
    EXPECT_EQ(Header(22, 0x35, 0, 0), ReadExactly(async, 16));
    // The log proves the order and not just the value: the second answer comes after the line. Its
    // status bytes are decimal, so 0x35 appears as 53.
    EXPECT_EQ((std::vector<std::string>{"stb 1", "line SET", "stb 53"}), server.LogText());
    for (int fd : {sync, async})
        ::close(fd);
}

} // namespace

} // namespace test_hislipwire
