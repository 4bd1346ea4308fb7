// Our VISA client against the loopback server over HiSLIP on 127.0.0.1.
#include "VisaTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace test_hislip {

using namespace VisaTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;
using Vyr::Loopback::ServerOptions;

namespace {

// Each test gets its own server and one session to it. The server is a member, so it outlives
// TearDown, which closes the client side first.
class HislipTest : public ::testing::Test
{
protected:
    explicit HislipTest(ServerOptions options = {}) : server(Instrument, options) {}

    void SetUp() override
    {
        ASSERT_TRUE(server.StartHislip());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 2000, &vi));
        // The 2000 given to viOpen bounds the opening only; reads and writes take their time-out
        // from this attribute.
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    }
    // Closing the resource manager also closes the sessions opened through it, so a test may leave
    // vi open or close it itself.
    void TearDown() override { viClose(rm); }

    Server server;
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_F(HislipTest, StatusByteAnswersWhileAReadIsPending)
{
    server.SetStatusByte(0x12);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "SLOW?\n"));
    std::atomic<bool> readDone{false};
    ReadResult slow{};
    std::thread reader([&] {
        slow = Read(vi);
        readDone = true;
    });
    ASSERT_TRUE(server.WaitForText("line SLOW?", 2000));
    ViUInt16 stb = 0;
    const auto ms = TimeMs([&] { EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb)); });
    // Checked before the join: a reader still waiting here shows that the status byte did not
    // queue behind the slow reply.
    EXPECT_FALSE(readDone);
    EXPECT_EQ(0x12, stb);
    EXPECT_LT(ms, 500);
    // slow is a plain variable that the reader writes, so it may be read only after the join.
    reader.join();
    EXPECT_EQ(VI_SUCCESS, slow.status);
    EXPECT_EQ("slow\n", slow.bytes);
}

// Shared by a handler's thread and the test. The mutex guards the call count and the recorded
// results; inside is atomic because tests poll it without the lock, and sleepMs must be set before
// the event is enabled.
struct SrqProbe
{
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    ViUInt16 stb = 0;
    ViEventType type = 0;
    std::thread::id thread;
    int sleepMs = 0;
    std::atomic<bool> inside{false};
};

ViStatus OnSrq(ViSession vi, ViEventType type, ViEvent event, ViAddr user)
{
    auto* p = static_cast<SrqProbe*>(user);
    p->inside = true;
    ViUInt16 stb = 0;
    // This read makes the server drop RQS from its status byte, which the service request test
    // checks afterwards.
    viReadSTB(vi, &stb);
    ViEventType fromContext = 0;
    viGetAttribute(event, VI_ATTR_EVENT_TYPE, &fromContext);
    // Sleeps without the mutex, and before the call is counted, so a test can catch the handler
    // while it runs.
    if (p->sleepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(p->sleepMs));
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        ++p->calls;
        p->stb = stb;
        // Zero records a mismatch between the type passed in and the one in the event context, so
        // a single comparison in the test covers both.
        p->type = type == fromContext ? type : 0;
        p->thread = std::this_thread::get_id();
    }
    // Cleared only after the results are stored: whoever sees the handler gone also finds its call
    // counted.
    p->inside = false;
    // The mutex is already free here, so a waiter may have seen the new count; the probe must
    // still outlive this call.
    p->cv.notify_all();
    return VI_SUCCESS;
}

TEST_F(HislipTest, ServiceRequestRunsTheHandlerOnALibraryThread)
{
    SrqProbe probe;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, OnSrq, &probe));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    server.RequestService(0x10);
    {
        std::unique_lock<std::mutex> lock(probe.mutex);
        // The predicate also covers a handler that finished before this wait began, whose
        // notification would otherwise be missed.
        ASSERT_TRUE(probe.cv.wait_for(lock, std::chrono::seconds(2), [&] { return probe.calls; }));
        // The requested 0x10 plus the RQS bit 0x40 gives 0x50, which is the 80 in the log lines
        // below.
        EXPECT_EQ(0x50, probe.stb); // with RQS
        EXPECT_EQ(VI_EVENT_SERVICE_REQ, probe.type);
        EXPECT_NE(std::this_thread::get_id(), probe.thread);
    }
    EXPECT_EQ(0x10, server.StatusByte()); // the status read cleared RQS
    EXPECT_EQ((std::vector<std::string>{"srq 80", "stb 80"}), server.LogText());

    ASSERT_EQ(VI_SUCCESS, viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR));
    server.RequestService(0x10);
    // A call that must not come cannot be waited for, so a stray handler gets 200 ms to show
    // itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(1, probe.calls);
}

TEST_F(HislipTest, DisableEventWaitsForARunningHandler)
{
    SrqProbe probe;
    probe.sleepMs = 300;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, OnSrq, &probe));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    server.RequestService(0);
    // Polls for up to 200 times 5 ms, about a second. The handler then stays inside for 300 ms,
    // long enough for the disable to meet it running.
    for (int i = 0; i < 200 && !probe.inside; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(probe.inside);
    ASSERT_EQ(VI_SUCCESS, viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH));
    // Had the disable returned without waiting, the sleeping handler would still have the flag
    // set.
    EXPECT_FALSE(probe.inside);
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(1, probe.calls);
}

TEST_F(HislipTest, CloseWaitsForARunningHandlerAndAHandlerMayCloseItsSession)
{
    SrqProbe probe;
    probe.sleepMs = 300;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, OnSrq, &probe));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    server.RequestService(0);
    for (int i = 0; i < 200 && !probe.inside; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(probe.inside);
    ASSERT_EQ(VI_SUCCESS, viClose(vi));
    EXPECT_FALSE(probe.inside);

    // A second session whose handler closes it from the library's own thread.
    ViSession other = 0;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 0, &other));
    // Static because a lambda used as a plain function pointer cannot capture. The initial 1
    // differs from VI_SUCCESS, so the loop below can tell that the close has not returned yet.
    static std::atomic<ViStatus> closed{1};
    auto closeSelf = [](ViSession self, ViEventType, ViEvent, ViAddr) -> ViStatus {
        // This close runs inside the handler, so waiting for running handlers to end would mean
        // waiting for itself.
        closed = viClose(self);
        return VI_SUCCESS;
    };
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(other, VI_EVENT_SERVICE_REQ, closeSelf, nullptr));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(other, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    server.RequestService(0);
    for (int i = 0; i < 400 && closed == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(VI_SUCCESS, closed.load());
    EXPECT_EQ(VI_ERROR_INV_OBJECT, Write(other, "A?\n"));
}

TEST_F(HislipTest, DeviceClearDiscardsWithheldAndUnreadReplies)
{
    ASSERT_EQ(VI_SUCCESS, Write(vi, "A?\n")); // answered, never read
    // Makes sure the first reply has left the server before withholding starts, so the clear meets
    // one reply already sent and one still held back.
    ASSERT_TRUE(server.WaitForText("reply reply to A?\\n", 2000));
    server.WithholdReplies(true);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "B?\n")); // kept by the server
    ASSERT_TRUE(server.WaitForText("withheld reply to B?\\n", 2000));
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    server.WithholdReplies(false);
    // Zero shows that the clear emptied the server's store; the read of C below shows that the
    // unread reply to A is gone too.
    EXPECT_EQ(0u, server.ReleaseWithheld());
    ASSERT_EQ(VI_SUCCESS, Write(vi, "C?\n"));
    EXPECT_EQ("reply to C?\n", Read(vi).bytes);
    EXPECT_EQ((std::vector<std::string>{"line A?", "reply reply to A?\\n", "line B?",
                                        "withheld reply to B?\\n", "clear", "line C?",
                                        "reply reply to C?\\n"}),
              server.LogText());
}

TEST_F(HislipTest, WithheldReplyArrivesWhenReleased)
{
    server.WithholdReplies(true);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "A?\n"));
    ASSERT_TRUE(server.WaitForText("withheld reply to A?\\n", 2000));
    // Shortened only to make the expected time-out quick; it is raised again before the read that
    // should succeed.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100));
    EXPECT_EQ(VI_ERROR_TMO, Read(vi).status);
    EXPECT_EQ(1u, server.ReleaseWithheld());
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    // The timed-out read did not give up the query: with no newer one sent, the late reply still
    // belongs to it.
    EXPECT_EQ("reply to A?\n", Read(vi).bytes);
}

TEST_F(HislipTest, TriggerAndRemoteLocalReachTheServer)
{
    EXPECT_EQ(VI_SUCCESS, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_TRUE(server.WaitForText("trigger", 2000));
    EXPECT_EQ(VI_SUCCESS, viGpibControlREN(vi, VI_GPIB_REN_ASSERT_ADDRESS_LLO));
    EXPECT_EQ(VI_GPIB_REN_ASSERT_ADDRESS_LLO, server.RemoteLocalMode());
    EXPECT_EQ(VI_SUCCESS, viGpibControlREN(vi, VI_GPIB_REN_ADDRESS_GTL));
    EXPECT_EQ(VI_GPIB_REN_ADDRESS_GTL, server.RemoteLocalMode());
    EXPECT_EQ(VI_ERROR_INV_MODE, viGpibControlREN(vi, 7));
    EXPECT_EQ(VI_ERROR_INV_PROT, viAssertTrigger(vi, VI_TRIG_PROT_RESERVE));
    // The two refused calls left no entry, so they failed without reaching the server.
    EXPECT_EQ((std::vector<std::string>{"trigger", "remote 5", "remote 6"}), server.LogText());
}

TEST_F(HislipTest, ServerGoingAwayEndsAPendingRead)
{
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000));
    // The reply never comes: only the server going can end the read before its time-out.
    server.WithholdReplies(true);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "SLOW?\n"));
    ASSERT_TRUE(server.WaitForText("withheld slow\\n", 10000));
    ReadResult r{};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the read is waiting
        server.Stop();
    });
    const auto ms = TimeMs([&] { r = Read(vi); });
    stopper.join();
    EXPECT_EQ(VI_ERROR_CONN_LOST, r.status);
    // Ending under the 5000 ms time-out shows that the lost connection, not the deadline, ended
    // the read.
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(VI_ERROR_CONN_LOST, Write(vi, "A?\n"));
}

struct ExceptionProbe
{
    std::mutex mutex;
    std::condition_variable cv;
    ViStatus status = 0;
    std::string operation;
    std::string resource;
    bool called = false;
};

// Copies what it needs out of the event before returning, as the context is valid only while the
// handler runs. The zeroed buffers leave empty strings if a query fails.
ViStatus OnException(ViSession vi, ViEventType, ViEvent event, ViAddr user)
{
    auto* p = static_cast<ExceptionProbe*>(user);
    ViStatus status = 0;
    char op[256] = {};
    char rsrc[256] = {};
    viGetAttribute(event, VI_ATTR_STATUS, &status);
    viGetAttribute(event, VI_ATTR_OPER_NAME, op);
    viGetAttribute(vi, VI_ATTR_RSRC_NAME, rsrc);
    std::lock_guard<std::mutex> lock(p->mutex);
    p->status = status;
    p->operation = op;
    p->resource = rsrc;
    p->called = true;
    // Notified under the lock, so the test cannot wake and destroy the probe while this call still
    // uses it.
    p->cv.notify_all();
    return VI_SUCCESS;
}

TEST_F(HislipTest, FailedOperationRaisesAnExceptionEventWithStatusAndOperation)
{
    ExceptionProbe probe;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_EXCEPTION, OnException, &probe));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_EXCEPTION, VI_HNDLR, VI_NULL));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 50));
    // No query was sent, so there is nothing to read and the 50 ms time-out is certain to expire.
    EXPECT_EQ(VI_ERROR_TMO, Read(vi).status);
    // Locked only after the read: the handler takes the same mutex and would block if the test
    // held it during the failing call.
    std::unique_lock<std::mutex> lock(probe.mutex);
    ASSERT_TRUE(probe.cv.wait_for(lock, std::chrono::seconds(2), [&] { return probe.called; }));
    EXPECT_EQ(VI_ERROR_TMO, probe.status);
    EXPECT_EQ("viRead", probe.operation);
    EXPECT_EQ(server.HislipResourceName(), probe.resource);
}

} // namespace

namespace {

class HislipOverlappedTest : public HislipTest
{
protected:
    // Static because it runs while the base class is still being constructed, before there is an
    // object to call it on.
    static ServerOptions Overlapped()
    {
        ServerOptions o;
        o.overlapped = true;
        return o;
    }
    HislipOverlappedTest() : HislipTest(Overlapped()) {}
};

TEST_F(HislipOverlappedTest, ModeFollowsTheServerAndTheRequestAtDeviceClear)
{
    ViBoolean overlapped = VI_FALSE;
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, &overlapped));
    // The test has not asked for a mode yet, so this value was taken over from the server when the
    // session opened.
    EXPECT_EQ(VI_TRUE, overlapped);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "A?\n"));
    // Sent before the first reply is read. In synchronized mode a newer query would interrupt the
    // older reply; in overlapped mode both must arrive.
    ASSERT_EQ(VI_SUCCESS, Write(vi, "B?\n"));
    EXPECT_EQ("reply to A?\n", Read(vi).bytes); // replies in order of the queries
    EXPECT_EQ("reply to B?\n", Read(vi).bytes);
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, VI_FALSE));
    // Setting the attribute only states the wish; the device clear is where client and server
    // agree on the mode, so it is read back after this.
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, &overlapped));
    EXPECT_EQ(VI_FALSE, overlapped);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "C?\n"));
    EXPECT_EQ("reply to C?\n", Read(vi).bytes);
}

} // namespace

} // namespace test_hislip
