// Our HiSLIP client against a peer that misbehaves on purpose: floods of stray messages
// and endless replies, late replies of requests given up, interrupted replies, service
// requests in the opening handshake.
#include "VisaTestSupport.h"
#include "support/HostileHislip.h"

#include <condition_variable>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace test_hislip_hostile {

using namespace VisaTest;
using VyrTest::HostileHislip;
namespace Hislip = Vyr::Visa::Hislip;
using Message = Hislip::Message;

namespace {

constexpr Hislip::Channel::Result Ok()
{
    return Hislip::Channel::Result::Ok;
}

/// Counts service-request handler calls.
struct SrqCount
{
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    static ViStatus On(ViSession, ViEventType, ViEvent, ViAddr user)
    {
        auto* self = static_cast<SrqCount*>(user);
        std::lock_guard<std::mutex> l(self->m);
        ++self->calls;
        self->cv.notify_all();
        return VI_SUCCESS;
    }
    bool WaitForCall()
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(30), [&] { return calls > 0; });
    }
};

class HostilePeerTest : public ::testing::Test
{
public: // the cases below reach the fixture from their lambdas
    void Open(const HostileHislip::Handshake& handshake = {})
    {
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        auto opened = std::async(std::launch::async, [&] {
            ViSession s = 0;
            const ViStatus status = viOpen(rm, Peer().Name().c_str(), VI_NULL, 3000, &s);
            return std::make_pair(status, s);
        });
        ASSERT_TRUE(Peer().Accept(handshake));
        const auto [status, s] = opened.get();
        ASSERT_EQ(VI_SUCCESS, status);
        vi = s;
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    }
    void TearDown() override { Reset(); }

    /// Closes the client, then starts a new peer.
    void Reset()
    {
        if (rm != 0)
            viClose(rm);
        rm = vi = 0;
        peer = std::make_unique<HostileHislip>();
    }

    HostileHislip& Peer() { return *peer; }

    /// Writes a request and returns the message id the peer received it with.
    std::uint32_t Request(const std::string& command)
    {
        EXPECT_EQ(VI_SUCCESS, Write(vi, command));
        Message m;
        EXPECT_TRUE(Peer().Next(Peer().Sync(), m, Hislip::DataEnd));
        return m.parameter;
    }

    void Reply(std::uint32_t id, const std::string& text, std::uint8_t type = Hislip::DataEnd)
    {
        ASSERT_EQ(Ok(),
                  Peer().Sync().Send(type, 0, id, text.data(), text.size(), Peer().SendDeadline()));
    }

    std::unique_ptr<HostileHislip> peer = std::make_unique<HostileHislip>();
    ViSession rm = 0;
    ViSession vi = 0;
};

/// Resident memory of this process in bytes.
long long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

TEST_F(HostilePeerTest, FloodsEndEveryCallByItsDeadline)
{
    // Stray messages: of a type that belongs to neither the call nor the channel.
    static const std::string strays =
        HostileHislip::Batch(Hislip::AsyncLockInfoResponse, 0, "", 1 << 16);
    struct Case
    {
        const char* name;
        std::function<void(HostilePeerTest&, HostileHislip&)> start; // sets the peer going
        std::function<ViStatus(HostilePeerTest&)> call;
    } cases[] = {
        {"stray messages during a read",
         [](HostilePeerTest& t, HostileHislip& p) {
             t.Request("Q?\n");
             p.Flood([&p] { return p.SendRaw(p.Sync(), strays); });
         },
         [](HostilePeerTest& t) { return Read(t.vi).status; }},
        {"a reply without END during a read",
         [](HostilePeerTest& t, HostileHislip& p) {
             const std::string reply =
                 HostileHislip::Batch(Hislip::Data, t.Request("Q?\n"), "x", 4096);
             p.Flood([&p, reply] { return p.SendRaw(p.Sync(), reply); });
         },
         [](HostilePeerTest& t) {
             const ReadResult r = Read(t.vi, 16u << 20);
             EXPECT_FALSE(r.bytes.empty());
             return r.status;
         }},
        {"stray messages during a device clear",
         [](HostilePeerTest&, HostileHislip& p) {
             bool acknowledged = false;
             p.Flood([&p, acknowledged]() mutable {
                 if (!acknowledged) {
                     Message m;
                     acknowledged =
                         HostileHislip::Next(p.Async(), m, Hislip::AsyncDeviceClear) &&
                         p.Async().Send(Hislip::AsyncDeviceClearAcknowledge, 0, 0) == Ok() &&
                         HostileHislip::Next(p.Sync(), m, Hislip::DeviceClearComplete);
                     return acknowledged;
                 }
                 return p.SendRaw(p.Sync(), strays);
             });
         },
         [](HostilePeerTest& t) { return viClear(t.vi); }},
        {"stray asynchronous messages during a status query",
         [](HostilePeerTest&, HostileHislip& p) {
             p.Flood([&p] { return p.SendRaw(p.Async(), strays); });
         },
         [](HostilePeerTest& t) {
             ViUInt16 stb = 0;
             return viReadSTB(t.vi, &stb);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Open();
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 500));
        c.start(*this, Peer());
        ViStatus status = VI_SUCCESS;
        const auto ms = TimeMs([&] { status = c.call(*this); });
        EXPECT_EQ(VI_ERROR_TMO, status);
        EXPECT_LT(ms, 15000); // the flood never ends: only the deadline ends the call (the
                              // slack is for a loaded machine under a sanitizer)
    }
}

TEST_F(HostilePeerTest, UnaskedAsynchronousMessagesAreDroppedNotQueued)
{
    Open();
    SrqCount srq;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, &SrqCount::On, &srq));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));

    // 80 MB of answers nobody asked for, then a service request: once its handler has run,
    // every message before it has been taken in.
    const long long before = ResidentBytes();
    const std::string payload(4096, 's');
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(Ok(), Peer().Async().Send(Hislip::AsyncStatusResponse, 0, 0, payload.data(),
                                            payload.size(), Peer().SendDeadline()));
    ASSERT_EQ(Ok(), Peer().Async().Send(Hislip::AsyncServiceRequest, 0x40, 0));
    ASSERT_TRUE(srq.WaitForCall());
    EXPECT_LT(ResidentBytes() - before, 40ll << 20);

    // A status query still gets its own answer.
    auto answered = std::async(std::launch::async, [&] {
        Message m;
        return HostileHislip::Next(Peer().Async(), m, Hislip::AsyncStatusQuery) &&
               Peer().Async().Send(Hislip::AsyncStatusResponse, 0x21, 0) == Ok();
    });
    ViUInt16 stb = 0;
    EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(0x21, stb);
    EXPECT_TRUE(answered.get());
}

TEST_F(HostilePeerTest, ALateReplyNeverAnswersTheNextRequest)
{
    Open();
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300));
    const std::uint32_t a = Request("A?\n");
    EXPECT_EQ(VI_ERROR_TMO, Read(vi).status);
    const std::uint32_t b = Request("B?\n");
    Reply(a, "late A\n");
    Reply(b, "B\n");
    ReadResult r = Read(vi);
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ("B\n", r.bytes);

    // Two requests given up in a row: neither late reply answers the third.
    const std::uint32_t c = Request("C?\n");
    EXPECT_EQ(VI_ERROR_TMO, Read(vi).status);
    const std::uint32_t d = Request("D?\n");
    EXPECT_EQ(VI_ERROR_TMO, Read(vi).status);
    const std::uint32_t e = Request("E?\n");
    Reply(c, "late C\n");
    Reply(d, "late ");
    Reply(d, "D\n");
    Reply(e, "E\n");
    r = Read(vi);
    EXPECT_EQ("E\n", r.bytes);

    // Until a newer request goes out, the reply is still its request's: read on, get it.
    const std::uint32_t f = Request("F?\n");
    EXPECT_EQ(VI_ERROR_TMO, Read(vi).status);
    Reply(f, "late F\n");
    r = Read(vi);
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ("late F\n", r.bytes);
}

TEST_F(HostilePeerTest, AnInterruptedReplyYieldsNoneOfItsBytes)
{
    // Synchronized mode: a newer request makes the server drop the reply in progress.
    for (const bool sameId : {false, true}) {
        SCOPED_TRACE(sameId ? "junk with the newer id" : "the older reply's start");
        Reset();
        Open();
        const std::uint32_t a = Request("A?\n");
        const std::uint32_t b = Request("B?\n");
        Reply(sameId ? b : a, "part of A", Hislip::Data);
        Reply(b, "", Hislip::Interrupted);
        Reply(b, "B\n");
        const ReadResult r = Read(vi);
        EXPECT_EQ(VI_SUCCESS, r.status);
        EXPECT_EQ("B\n", r.bytes);
    }
}

TEST_F(HostilePeerTest, ServiceRequestsDuringTheHandshakeAreAcceptedAndKept)
{
    HostileHislip::Handshake h;
    h.serviceRequestsBeforeAsyncInitialize = 1;
    h.serviceRequestsBeforeMaximumSize = 2;
    Open(h);
    SrqCount srq;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, &SrqCount::On, &srq));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    ASSERT_TRUE(srq.WaitForCall());
    {
        std::lock_guard<std::mutex> l(srq.m);
        EXPECT_EQ(1, srq.calls); // kept once, whatever their number
    }

    // The session works as any other.
    const std::uint32_t id = Request("Q?\n");
    Reply(id, "fine\n");
    EXPECT_EQ("fine\n", Read(vi).bytes);
}

} // namespace

} // namespace test_hislip_hostile
