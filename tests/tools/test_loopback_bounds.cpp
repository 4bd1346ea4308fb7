// The loopback server's bounds under many and greedy clients: session ids never shared by
// two live clients, the connection and command limits, the log ring, and the listener
// backing off while accepts fail; over VXI-11, clients that go away in the middle of a
// call, that never read their interrupt channel or their replies, or that hold a
// connection and do nothing with it.
#include "Vxi11Client.h"
#include "platform/visa/Hislip.h"
#include "platform/visa/TransportTestSupport.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_loopback_bounds {

using namespace Vyr::Loopback;
using Texts = std::vector<std::string>;
using ToolsTest::Vxi11Client;
using ToolsTest::Word;
namespace Vxi11 = Vyr::Visa::Vxi11;

namespace {

constexpr int kWaitMs = 10000;

Reply Echo(const std::string& line)
{
    if (line.rfind("ECHO ", 0) == 0)
        return Reply::Text(line.substr(5));
    if (line.rfind("BIG ", 0) == 0)
        return Reply::Raw(std::string(std::stoul(line.substr(4)), 'x'));
    return Reply::None();
}

std::string Ask(ViSession vi, const std::string& line)
{
    EXPECT_EQ(VI_SUCCESS, VisaTest::Write(vi, line + "\n"));
    return VisaTest::Read(vi).bytes;
}

/// Opens a session, retrying while the server is still letting an earlier client go.
ViStatus OpenWithin(ViSession rm, const std::string& resource, ViSession& vi, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    ViStatus st;
    do {
        st = viOpen(rm, resource.c_str(), VI_NULL, 2000, &vi);
    } while (st != VI_SUCCESS && std::chrono::steady_clock::now() < end);
    return st;
}

std::vector<LogEntry> OfKind(const Server& server, LogEntry::Kind kind)
{
    std::vector<LogEntry> out;
    for (const auto& e : server.Log())
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

/// Waits until the log holds `count` entries of a kind; what it holds then.
std::vector<LogEntry> WaitForKind(const Server& server, LogEntry::Kind kind, std::size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::vector<LogEntry> found;
    while ((found = OfKind(server, kind)).size() < count && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return found;
}

/// Entries the server logged as refused with this text.
std::size_t RefusedAs(const Server& server, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& e : OfKind(server, LogEntry::Kind::Refused))
        n += e.text == text ? 1 : 0;
    return n;
}

bool WaitForRefusedAs(const Server& server, const std::string& text, std::size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (RefusedAs(server, text) < count && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return RefusedAs(server, text) >= count;
}

class BoundsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm)); }
    void TearDown() override { viClose(rm); }
    ViSession rm = VI_NULL;
};

TEST_F(BoundsTest, SessionIdsWrapPastLiveClientsAndRunOutWithAClearError)
{
    ServerOptions o;
    o.lastSessionId = 3;
    Server server(Echo, o);
    ASSERT_TRUE(server.StartHislip());
    const std::string name = server.HislipResourceName();
    ViSession a, b, c, d, e;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &a));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &b));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &c));
    ASSERT_EQ(VI_SUCCESS, viClose(b));
    ASSERT_EQ(1u, WaitForKind(server, LogEntry::Kind::Disconnect, 1).size()); // 2 is free
    // The id after 3 is 1, which a holds: d gets 2, and with all three live e is refused.
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &d));
    EXPECT_EQ(VI_ERROR_RSRC_BUSY, viOpen(rm, name.c_str(), VI_NULL, 2000, &e));

    std::vector<int> ids;
    for (const auto& entry : OfKind(server, LogEntry::Kind::Connect))
        ids.push_back(entry.value);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 2}), ids);
    const auto refused = OfKind(server, LogEntry::Kind::Refused);
    ASSERT_EQ(1u, refused.size());
    EXPECT_EQ("no free session id", refused[0].text);

    // Every live client still gets its own replies.
    for (auto [vi, text] : {std::pair<ViSession, const char*>{a, "a"}, {c, "c"}, {d, "d"}})
        EXPECT_EQ(std::string(text) + "\n", Ask(vi, std::string("ECHO ") + text));
    viClose(a);
    viClose(c);
    viClose(d);
}

TEST_F(BoundsTest, ConnectionsPastTheLimitAreRefusedAndServedOnceOthersLeave)
{
    ServerOptions o;
    o.maxConnections = 2; // one client: its synchronous and asynchronous channel
    Server server(Echo, o);
    ASSERT_TRUE(server.StartHislip());
    const std::string name = server.HislipResourceName();
    ViSession a, b;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &a));
    EXPECT_EQ(VI_ERROR_RSRC_BUSY, viOpen(rm, name.c_str(), VI_NULL, 2000, &b));
    const auto refused = OfKind(server, LogEntry::Kind::Refused);
    ASSERT_EQ(1u, refused.size());
    EXPECT_EQ("too many connections", refused[0].text);
    EXPECT_EQ("a\n", Ask(a, "ECHO a"));

    ASSERT_EQ(VI_SUCCESS, viClose(a));
    ASSERT_EQ(VI_SUCCESS, OpenWithin(rm, name, b, kWaitMs));
    EXPECT_EQ("b\n", Ask(b, "ECHO b"));
    viClose(b);
}

TEST_F(BoundsTest, ACommandPastTheLimitIsRefusedAndTheSessionGoesOn)
{
    ServerOptions o;
    o.maxCommandBytes = 1000;
    o.maxMessageSize = 256; // the client splits a command into several messages
    Server server(Echo, o);
    ASSERT_TRUE(server.StartHislip());
    ViSession vi;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 2000, &vi));
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000);
    const std::string fits = std::string(994, 'f');    // "ECHO " + 994 + "\n": 1000
    const std::string tooLong = std::string(995, 'x'); // one byte more
    EXPECT_EQ(VI_SUCCESS, VisaTest::Write(vi, "ECHO " + tooLong + "\n"));
    EXPECT_EQ(fits + "\n", Ask(vi, "ECHO " + fits));
    Texts lines;
    for (const auto& e : OfKind(server, LogEntry::Kind::Line))
        lines.push_back(e.text);
    EXPECT_EQ(Texts{"ECHO " + fits}, lines);
    viClose(vi);
}

TEST_F(BoundsTest, TheLogIsARingOfEntriesAndText)
{
    const struct
    {
        std::size_t capacity, bytes;
        Texts sent;
        Texts kept; // LogText at the end
        bool lostFromStart;
    } cases[] = {
        {100,
         1 << 20,
         {"ECHO 1", "ECHO 2"},
         {"line ECHO 1", "reply 1\\n", "line ECHO 2", "reply 2\\n"},
         false},
        {3, 1 << 20, {"ECHO 1", "ECHO 2"}, {"reply 1\\n", "line ECHO 2", "reply 2\\n"}, true},
        // An entry longer than the text bound is cut, with its length noted.
        {100,
         24,
         {"ECHO " + std::string(40, 'y')},
         {"reply " + std::string(11, 'y') + "...[41 bytes]"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        ServerOptions o;
        o.logCapacity = c.capacity;
        o.logBytes = c.bytes;
        Server server(Echo, o);
        ASSERT_TRUE(server.StartHislip());
        ViSession vi;
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 2000, &vi));
        const std::uint64_t start = server.LogPosition();
        for (const auto& line : c.sent)
            Ask(vi, line);
        EXPECT_EQ(c.kept, server.LogText());
        bool lost = false;
        const auto since = server.LogSince(start, &lost);
        EXPECT_EQ(c.lostFromStart, lost);
        ASSERT_FALSE(since.empty());
        EXPECT_EQ(server.LogPosition() - 1, since.back().sequence);
        server.LogSince(since.front().sequence, &lost);
        EXPECT_FALSE(lost); // nothing kept is reported lost
        viClose(vi);
    }
}

/// Uses up the process's file descriptors, with copies of `fd`, until destroyed (the soft
/// limit is lowered so that this takes a few).
class FileDescriptorsUsedUp
{
public:
    explicit FileDescriptorsUsedUp(int fd)
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (dirent* e = readdir(d))
                highest = std::max(highest, std::atoi(e->d_name));
            closedir(d);
        }
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(highest) + 1;
        setrlimit(RLIMIT_NOFILE, &low);
        for (int copy; (copy = ::dup(fd)) >= 0;)
            held_.push_back(copy);
    }
    ~FileDescriptorsUsedUp()
    {
        for (int fd : held_)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

TEST_F(BoundsTest, FailedAcceptsBackOffAndTheWaitingClientIsServedAfterwards)
{
    namespace H = Vyr::Visa::Hislip;
    Server server(Echo);
    ASSERT_TRUE(server.StartHislip());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    H::Channel client(Vyr::Platform::Descriptor(fd), 1 << 20);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.HislipPort());
    // The accepting thread runs before the descriptors are used up: a thread that begins
    // while none is left fails the sanitizers' own checks, which need one. The probe stays
    // connected until the end, so no descriptor comes free while they are used up.
    const int probeFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(probeFd, 0);
    H::Channel probe(Vyr::Platform::Descriptor(probeFd), 1 << 20);
    ASSERT_EQ(0, ::connect(probeFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    static const char probeSub[] = "hislip0";
    ASSERT_EQ(H::Channel::Result::Ok,
              probe.Send(H::Initialize, 0, std::uint32_t(H::kProtocolVersion) << 16, probeSub,
                         sizeof probeSub - 1, Vyr::Visa::DeadlineIn(kWaitMs)));
    H::Message probeReply;
    ASSERT_EQ(H::Channel::Result::Ok, probe.Receive(probeReply, Vyr::Visa::DeadlineIn(kWaitMs)));
    std::vector<LogEntry> failures;
    {
        FileDescriptorsUsedUp full(fd);
        // The connection waits in the listener's queue while every accept fails.
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        failures = WaitForKind(server, LogEntry::Kind::Refused, 4);
    }
    ASSERT_GE(failures.size(), 4u);
    EXPECT_EQ(0u, failures[0].text.find("accept failed: ")) << failures[0].text;
    // The waits double from 50 ms: no retry comes sooner than the one before.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_GE(failures[i].time - failures[i - 1].time, std::chrono::milliseconds(50 << (i - 1)))
            << i;

    static const char sub[] = "hislip0";
    ASSERT_EQ(H::Channel::Result::Ok,
              client.Send(H::Initialize, 0, std::uint32_t(H::kProtocolVersion) << 16, sub,
                          sizeof sub - 1, Vyr::Visa::DeadlineIn(kWaitMs)));
    H::Message m;
    ASSERT_EQ(H::Channel::Result::Ok, client.Receive(m, Vyr::Visa::DeadlineIn(kWaitMs)));
    EXPECT_EQ(H::InitializeResponse, m.type);
}

TEST_F(BoundsTest, Vxi11ClientThatGoesAwayEndsItsWaitingCallAndFreesItsConnection)
{
    ServerOptions o;
    o.maxConnections = 2; // the lock holder's and one more
    Server server(Echo, o);
    ASSERT_TRUE(server.StartVxi11({"inst0"}));
    Vxi11Client holder(server.Vxi11Port());
    std::int32_t held = 0;
    ASSERT_EQ(Vxi11::NoError, holder.CreateLink("inst0", held));
    const struct
    {
        const char* name;
        bool lockWait; // else a read
        bool reset;    // else an orderly close
    } cases[] = {
        {"read, closed", false, false},
        {"read, reset", false, true},
        {"lock wait, closed", true, false},
        {"lock wait, reset", true, true},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Served only when the connection of the client before has been let go.
            Vxi11Client client(server.Vxi11Port());
            std::int32_t lid = 0;
            ASSERT_EQ(Vxi11::NoError, client.CreateLink("inst0", lid));
            if (c.lockWait) {
                ASSERT_EQ(Vxi11::NoError, holder.Call(Vxi11::DeviceLock, {Word(held), 0, 0}));
                client.Send(Vxi11::DeviceLock, {Word(lid), Vxi11::FlagWaitLock, 0xFFFFFFFFu});
            } else {
                client.Send(Vxi11::DeviceRead, Vxi11Client::ReadArguments(lid, 0xFFFFFFFFu));
                ASSERT_TRUE(server.WaitForPendingRead(kWaitMs));
            }
            const std::size_t gone = OfKind(server, LogEntry::Kind::Disconnect).size();
            if (c.reset)
                client.Reset();
            else
                client.Close();
            EXPECT_EQ(gone + 1, WaitForKind(server, LogEntry::Kind::Disconnect, gone + 1).size());
            if (c.lockWait) {
                EXPECT_EQ(Vxi11::NoError, holder.Call(Vxi11::DeviceUnlock, {Word(held)}));
            }
        }
    }
    EXPECT_EQ(0u, RefusedAs(server, "too many connections"));
}

/// A listener on 127.0.0.1 for an interrupt channel whose client never reads it, with a
/// small receive buffer.
class DeafListener
{
public:
    DeafListener() : fd_(TestSupport::ListenOnLoopback(port_, 2048)) {}
    ~DeafListener()
    {
        if (channel_ >= 0)
            ::close(channel_);
        ::close(fd_);
    }
    std::uint16_t Port() const { return port_; }
    /// Bytes that came on the channel, all unread.
    int Unread()
    {
        if (channel_ < 0)
            channel_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        int n = 0;
        ::ioctl(channel_, FIONREAD, &n);
        return n;
    }

private:
    std::uint16_t port_ = 0; // set by fd_'s listener
    int fd_ = -1;
    int channel_ = -1;
};

TEST_F(BoundsTest, Vxi11ClientThatNeverReadsItsInterruptChannelHoldsUpNoOneElse)
{
    Server server(Echo);
    // Far more requests than the deaf channel's way holds.
    server.SetHandler([&server](const std::string& line) {
        if (line != "FLOOD?")
            return Echo(line);
        for (int i = 0; i < 50000; ++i)
            server.RequestService(0x10);
        return Reply::Text("flooded");
    });
    ASSERT_TRUE(server.StartVxi11({"inst0"}));
    DeafListener deaf;
    Vxi11Client a(server.Vxi11Port());
    std::int32_t lid = 0;
    ASSERT_EQ(Vxi11::NoError, a.CreateLink("inst0", lid));
    Vyr::Visa::Rpc::XdrWriter channel;
    Vxi11::Encode(channel, Vxi11::RemoteFunc{INADDR_LOOPBACK, deaf.Port(), Vxi11::kInterruptProgram,
                                             Vxi11::kVersion, Vxi11::kFamilyTcp});
    ASSERT_EQ(Vxi11::NoError, a.Call(Vxi11::CreateIntrChan, channel));
    Vyr::Visa::Rpc::XdrWriter enable = Vxi11Client::Words({Word(lid), 1});
    enable.String(std::string(Vxi11::kMaxHandle, 'h'));
    ASSERT_EQ(Vxi11::NoError, a.Call(Vxi11::DeviceEnableSrq, enable));

    VisaTest::ResourceFile file({server.Vxi11ResourceLine()});
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.Vxi11ResourceName().c_str(), VI_NULL, 2000, &vi));
    // Time for the requests on a loaded machine under a sanitizer; a send that waits for
    // the deaf client (10 s each, thousands of them) would still overrun it.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 60000));
    VisaTest::SrqCounter srq;
    ASSERT_EQ(VI_SUCCESS,
              viInstallHandler(vi, VI_EVENT_SERVICE_REQ, VisaTest::SrqCounter::Handler, &srq));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    EXPECT_EQ("flooded\n", Ask(vi, "FLOOD?"));
    EXPECT_TRUE(srq.WaitFor(1, kWaitMs)); // this client's requests reach it
    EXPECT_GT(deaf.Unread(), 0);          // the other's came and lie there
    EXPECT_EQ("b\n", Ask(vi, "ECHO b"));
    viClose(vi); // no handler runs after this, while `srq` lives
}

TEST_F(BoundsTest, Vxi11UnreadRepliesStayWithinTheirBoundPerLinkAndInAll)
{
    ServerOptions o;
    o.vxi11UnreadBytes = 1000;
    o.vxi11UnreadTotal = 2500;
    Server server(Echo, o);
    ASSERT_TRUE(server.StartVxi11({"inst0"}));
    Vxi11Client c(server.Vxi11Port()), other(server.Vxi11Port());
    std::int32_t a = 0, b = 0, d = 0;
    ASSERT_EQ(Vxi11::NoError, c.CreateLink("inst0", a));
    ASSERT_EQ(Vxi11::NoError, other.CreateLink("inst0", b));
    ASSERT_EQ(Vxi11::NoError, c.CreateLink("inst0", d));
    auto take = [&](std::int32_t lid) {
        std::string data;
        const std::int32_t error = c.Read(lid, data, 200);
        return error == Vxi11::NoError ? data : "error " + std::to_string(error);
    };
    const std::string kept(900, 'x');
    const std::string none = "error " + std::to_string(Vxi11::IoTimeout);

    ASSERT_EQ(Vxi11::NoError, c.Write(a, "BIG 900"));
    ASSERT_EQ(Vxi11::NoError, other.Write(b, "BIG 900"));
    // Served after the line's reply is kept: a connection's calls go in order.
    ASSERT_EQ(Vxi11::NoError, other.Call(Vxi11::DeviceReadStb, {Word(b), 0, 0, 1000}));
    ASSERT_EQ(Vxi11::NoError, c.Write(d, "BIG 900")); // past the bound of all links
    EXPECT_EQ(none, take(d));
    ASSERT_EQ(Vxi11::NoError, c.Write(a, "BIG 200")); // past the bound of one link
    EXPECT_EQ(kept, take(a));
    EXPECT_EQ(none, take(a));
    ASSERT_EQ(Vxi11::NoError, c.Write(a, "BIG 900"));
    ASSERT_EQ(Vxi11::NoError, c.Write(d, "BIG 900")); // b and a hold the room
    EXPECT_EQ(none, take(d));

    // A link whose client goes gives its room back.
    other.Reset();
    ASSERT_EQ(1u, WaitForKind(server, LogEntry::Kind::Disconnect, 1).size());
    ASSERT_EQ(Vxi11::NoError, c.Write(d, "BIG 900"));
    EXPECT_EQ(kept, take(d));
    EXPECT_EQ(kept, take(a));
}

TEST_F(BoundsTest, Vxi11ConnectionsThatHoldNothingAreClosedOnceIdle)
{
    ServerOptions o;
    o.maxConnections = 3;
    o.vxi11IdleMs = 300;
    Server server(Echo, o);
    ASSERT_TRUE(server.StartVxi11({"inst0"}));
    VisaTest::ResourceFile file({server.Vxi11ResourceLine()});
    ViSession vi = VI_NULL; // its core and abort channels: two connections
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.Vxi11ResourceName().c_str(), VI_NULL, 2000, &vi));
    const std::string idleClosed = "idle connection closed";

    Vxi11Client idle(server.Vxi11Port()); // the third and last, which does nothing
    ASSERT_TRUE(WaitForRefusedAs(server, idleClosed, 1));
    Vxi11Client late(server.Vxi11Port()); // served in its place
    std::int32_t lid = 0;
    ASSERT_EQ(Vxi11::NoError, late.CreateLink("inst0", lid));
    ASSERT_EQ(Vxi11::NoError, late.Write(lid, "ECHO late"));

    // The session has idled as long, and holds a link: neither of its connections went.
    EXPECT_EQ("v\n", Ask(vi, "ECHO v"));
    EXPECT_EQ(1u, RefusedAs(server, idleClosed));
    EXPECT_EQ(0u, RefusedAs(server, "too many connections"));
    viClose(vi);
}

} // namespace

} // namespace test_loopback_bounds
