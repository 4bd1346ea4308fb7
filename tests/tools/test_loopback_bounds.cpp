// The loopback server's bounds under many and greedy clients: session ids never shared by
// two live clients, the connection and command limits, the log ring, and the listener
// backing off while accepts fail.
#include "platform/visa/Hislip.h"
#include "platform/visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Vyr::Loopback;
using Texts = std::vector<std::string>;

namespace {

constexpr int kWaitMs = 10000;

Reply Echo(const std::string& line)
{
    if (line.rfind("ECHO ", 0) == 0)
        return Reply::Text(line.substr(5));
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
    H::Channel client(fd, 1 << 20);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.HislipPort());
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
                          sizeof sub - 1, H::DeadlineIn(kWaitMs)));
    H::Message m;
    ASSERT_EQ(H::Channel::Result::Ok, client.Receive(m, H::DeadlineIn(kWaitMs)));
    EXPECT_EQ(H::InitializeResponse, m.type);
}

} // namespace
