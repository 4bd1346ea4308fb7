// The SCPI-over-VISA session against the loopback server over HiSLIP.
#include "InstrumentTestSupport.h"
#include "framework/instruments/BlockHeader.h"
#include "support/Apart.h"
#include "support/HostileHislip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace test_visa_scpi {

using namespace InstrumentTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

Reply Instrument(const std::string& line)
{
    if (line == "*IDN?")
        return Reply::Text("Vyr,Loopback,0,1.0");
    if (line == "ID")
        return Reply::Raw("7265\r\n");
    if (line.rfind("ECHO ", 0) == 0)
        return Reply::Text(line.substr(5));
    if (line == "PARTIAL?")
        return Reply::Raw("12345", false);
    // A reading and a completion cut off by the time-out: their ends never come.
    if (line == "READ?" || line == "FETCh?")
        return Reply::Raw("3.14159", false);
    if (line == "*OPC?")
        return Reply::Raw("1", false);
    if (line == "BLOCK?")
        return Reply::Raw(std::string("#18a\nb\0c\xFF\nd\n", 12));
    if (line == "BIG?")
        return Reply::Raw(std::string(600000, 'x') + "\n");
    if (line == "HUGE?")
        return Reply::Raw(std::string(1536 * 1024, 'h') + "\n");
    if (line == "SLOW?")
        return Reply::Text("slow").After(200);
    return Reply::None();
}

class VisaScpiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.StartHislip());
        recorder.Attach(scpi);
        scpi.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
        scpi.SetTimeout(400);
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
    }

    Server server{Instrument};
    Recorder recorder; // outlives the session, which raises its end to it
    TestSession scpi;
};

TEST_F(VisaScpiTest, SendWritesTheCommandAndExactlyOneLineFeed)
{
    scpi.Send("ID");
    scpi.Send("A B");
    ASSERT_TRUE(server.WaitForCount(3, 2000));
    EXPECT_EQ((std::vector<std::string>{"line ID", "reply 7265\\r\\n", "line A B"}),
              server.LogText());
    EXPECT_EQ("A B", scpi.GetLastCommand());
    ASSERT_TRUE(PumpUntil([&] { return recorder.Get(recorder.sent).size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"ID\n", "A B\n"}), recorder.Get(recorder.sent));
}

TEST_F(VisaScpiTest, QueriesReturnTrimmedOrRawRepliesAndLogExactly)
{
    EXPECT_EQ("Vyr,Loopback,0,1.0", scpi.Query("*IDN?"));
    EXPECT_EQ("7265", scpi.Query("ID"));
    EXPECT_EQ("7265\r\n", scpi.Query("ID", true));
    EXPECT_EQ((std::vector<std::string>{"line *IDN?", "reply Vyr,Loopback,0,1.0\\n", "line ID",
                                        "reply 7265\\r\\n", "line ID", "reply 7265\\r\\n"}),
              server.LogText());
    ASSERT_TRUE(PumpUntil([&] { return recorder.Get(recorder.received).size() == 3; }));
    EXPECT_EQ("7265\r\n", recorder.Get(recorder.received)[1]);
    EXPECT_EQ(0, recorder.timeouts.load());
}

TEST_F(VisaScpiTest, ATimedOutReadIsNoReplyAndRaisesTheTimeoutEventOnly)
{
    const long long t0 = NowMs();
    EXPECT_EQ("", scpi.Query("NOTHING?"));
    EXPECT_GE(NowMs() - t0, 350);
    // What came before the time-out is a piece of a reply: dropped, not returned.
    EXPECT_EQ("", scpi.Query("PARTIAL?"));
    ASSERT_TRUE(PumpUntil([&] { return recorder.timeouts == 2; }));
    // Each names what was asked.
    EXPECT_EQ(recorder.Get(recorder.timedOut), (std::vector<std::string>{"NOTHING?", "PARTIAL?"}));
    EXPECT_TRUE(recorder.Get(recorder.received).empty());
    // The VISA exception handler names the failed read.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Get(recorder.errors).size() == 2; }));
    EXPECT_NE(std::string::npos, recorder.Get(recorder.errors)[0].find(
                                     "caused error 0xbfff0015 in operation 0xviRead"));
}

// "3.14159" or "1" without its end is no reading and no completion, whatever reads it.
TEST_F(VisaScpiTest, AReplyCutOffByTheTimeOutGivesNoValue)
{
    const struct
    {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"Query", [&] { return scpi.Query("READ?").empty(); }},
        {"raw Read", [&] { return scpi.Query("READ?", true).empty(); }},
        {"ReadValue: no number", [&] { return scpi.ReadValue() == 0.0; }},
        {"QueryReading: NaN", [&] { return std::isnan(scpi.QueryReading("FETCh?")); }},
        {"WaitOperationComplete", [&] { return !scpi.WaitOperationComplete(); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        EXPECT_TRUE(c.call()) << c.name;
        ++n;
        ASSERT_TRUE(PumpUntil([&] { return recorder.timeouts == n; })) << c.name;
        // The session stays in step: the next reply is the next query's.
        EXPECT_EQ("Vyr,Loopback,0,1.0", scpi.Query("*IDN?")) << c.name;
    }
    // Only the whole replies were received.
    ASSERT_TRUE(
        PumpUntil([&] { return recorder.Get(recorder.received).size() >= std::size_t(n); }));
    EXPECT_EQ(std::vector<std::string>(n, "Vyr,Loopback,0,1.0\n"), recorder.Get(recorder.received));
    ASSERT_TRUE(PumpUntil([&] {
        const auto errors = recorder.Get(recorder.errors);
        return std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
            return e == "FETCh?: no reading in the reply (none came)";
        });
    }));
}

TEST_F(VisaScpiTest, BlockRepliesKeepEmbeddedLineFeedsAndLongRepliesArriveWhole)
{
    const std::string block = scpi.Query("BLOCK?", true);
    EXPECT_EQ(std::string("#18a\nb\0c\xFF\nd\n", 12), block);
    const Vyr::BlockHeader header(block);
    EXPECT_TRUE(header.valid);
    EXPECT_EQ(8, header.length);
    EXPECT_EQ(std::string("a\nb\0c\xFF\nd\n", 9), header.data);

    scpi.SetTimeout(5000); // a slow machine may need longer for the long reply
    EXPECT_EQ(600001u, scpi.Query("BIG?", true).size());
    ASSERT_TRUE(PumpUntil([&] { return recorder.Get(recorder.received).size() == 2; }));
    EXPECT_EQ(600001u, recorder.Get(recorder.received)[1].size());
}

TEST_F(VisaScpiTest, AReplyPastTheMaximumFailsAndTheSessionStaysInStep)
{
    // A deadline, not a part of the test: every read here ends with its reply, and a
    // starved machine takes seconds to pass its megabyte and a half.
    scpi.SetTimeout(60000);
    EXPECT_EQ(Vyr::VisaScpi::DefaultMaxReplySize, scpi.GetMaxReplySize());
    EXPECT_EQ(0u, scpi.Query("HUGE?").size());
    ASSERT_TRUE(PumpUntil([&] { return !recorder.Get(recorder.errors).empty(); }));
    EXPECT_EQ("Reply longer than 1048576 bytes: discarded", recorder.Get(recorder.errors)[0]);
    // The rest of it answers no later query.
    EXPECT_EQ("Vyr,Loopback,0,1.0", scpi.Query("*IDN?"));
    EXPECT_EQ("7265", scpi.Query("ID"));

    scpi.SetMaxReplySize(4u << 20); // a caller that expects long transfers
    EXPECT_EQ(1536u * 1024 + 1, scpi.Query("HUGE?", true).size());
    ASSERT_TRUE(PumpUntil([&] { return recorder.Get(recorder.received).size() == 3; }));
    EXPECT_EQ(1u, recorder.Get(recorder.errors).size());
}

TEST(VisaScpiHostile, AReplyThatNeverEndsFailsAtTheMaximumAndTheNextQueryIsAnswered)
{
    VyrTest::HostileHislip peer;
    Recorder recorder; // outlives the session, which raises its end to it
    TestSession scpi;
    recorder.Attach(scpi);
    scpi.SetResources({Record(peer.Name(), Vyr::InterfaceTcpip)});
    scpi.SetTimeout(5000);
    std::thread open([&] { scpi.Open(); });
    ASSERT_TRUE(peer.Accept());
    open.join();
    ASSERT_TRUE(scpi.IsOpen());

    namespace Hislip = Vyr::Visa::Hislip;
    auto reply = std::async(std::launch::async, [&] { return scpi.Query("DUMP?"); });
    Hislip::Message m;
    ASSERT_TRUE(peer.Next(peer.Sync(), m, Hislip::DataEnd));
    const std::string endless =
        VyrTest::HostileHislip::Batch(Hislip::Data, m.parameter, std::string(4096, 'x'), 64);
    peer.Flood([&] { return peer.SendRaw(peer.Sync(), endless); });
    const bool failed = reply.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    peer.StopFlood(false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(0u, reply.get().size());
    ASSERT_TRUE(PumpUntil([&] { return !recorder.Get(recorder.errors).empty(); }));
    EXPECT_EQ("Reply longer than 1048576 bytes: discarded", recorder.Get(recorder.errors)[0]);

    // The next query reads past what is still on its way of the endless reply.
    auto next = std::async(std::launch::async, [&] { return scpi.Query("ID"); });
    peer.StopFlood();
    ASSERT_TRUE(peer.Next(peer.Sync(), m, Hislip::DataEnd));
    ASSERT_EQ(Hislip::Channel::Result::Ok,
              peer.Sync().Send(Hislip::DataEnd, 0, m.parameter, "7265\n", 5, peer.SendDeadline()));
    EXPECT_EQ("7265", next.get());
}

TEST_F(VisaScpiTest, ReadRunsOnTheIoThreadWhileTheCallerRaisesWaitEvents)
{
    scpi.SetTimeout(10000); // the 200 ms reply is answered, however loaded the machine
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("slow", scpi.Query("SLOW?"));
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    // About one wait event per millisecond of waiting, never more; a loaded machine may
    // wake the caller only a few times in a 200 ms reply, so at least one is all it promises.
    EXPECT_GE(recorder.readWaits.load(), 1);
    EXPECT_LE(recorder.readWaits.load(), ms + 1);
    for (const auto& id : recorder.Get(recorder.readWaitThreads))
        EXPECT_EQ(std::this_thread::get_id(), id);
}

// The I/O thread is there so the waiting thread can run what is bound to the read-wait
// output; with nothing bound the caller reads itself. Both ways answer alike.
TEST(VisaScpiReadPath, ReadsGoToTheIoThreadOnlyWhileSomethingIsBoundToTheWaitOutput)
{
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "wait output bound" : "nothing bound");
        Server server{Instrument};
        ASSERT_TRUE(server.StartHislip());
        Recorder recorder; // outlives the session, which raises its end to it
        TestSession scpi;
        recorder.Attach(scpi);
        if (!bound)
            scpi.readWaitOutput.Disconnect();
        scpi.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
        scpi.SetTimeout(10000); // the answered queries, however loaded the machine
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
        const unsigned long long before = scpi.ReadsHandedOver();

        EXPECT_EQ("Vyr,Loopback,0,1.0", scpi.Query("*IDN?"));
        EXPECT_EQ("slow", scpi.Query("SLOW?"));
        scpi.SetTimeout(300); // never answered
        EXPECT_EQ("", scpi.Query("NOTHING?"));
        scpi.SetTimeout(10000);
        EXPECT_EQ("7265", scpi.Query("ID"));

        EXPECT_EQ(bound ? 4u : 0u, scpi.ReadsHandedOver() - before);
        if (bound)
            EXPECT_GE(recorder.readWaits.load(), 5); // the slow reply and the time-out
        else
            EXPECT_EQ(0, recorder.readWaits.load());
        ASSERT_TRUE(PumpUntil([&] { return recorder.timeouts == 1; }));
        ASSERT_TRUE(PumpUntil([&] { return recorder.Get(recorder.received).size() == 3; }));
        EXPECT_EQ("slow\n", recorder.Get(recorder.received)[1]);
    }
}

TEST_F(VisaScpiTest, ConcurrentQueriesEachGetTheirOwnReply)
{
    std::atomic<int> wrong{0};
    auto worker = [&](int base) {
        for (int i = 0; i < 40; ++i) {
            const std::string text = std::to_string(base + i);
            if (scpi.Query("ECHO " + text) != text)
                ++wrong;
        }
    };
    std::thread a(worker, 1000), b(worker, 2000);
    a.join();
    b.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(VisaScpiTest, StatusByteServiceRequestClearTriggerAndRemote)
{
    server.SetStatusByte(0x42);
    EXPECT_EQ(0x42, scpi.ReadStatusByte());

    server.RequestService(0x21);
    ASSERT_TRUE(PumpUntil([&] { return !recorder.Get(recorder.serviceRequests).empty(); }));
    EXPECT_EQ(0x61, recorder.Get(recorder.serviceRequests)[0]);

    server.ClearLog();
    scpi.Clear();
    scpi.Trigger();
    scpi.SetRemote(true);
    ASSERT_TRUE(server.WaitForText("line SYST:REM", 2000));
    EXPECT_EQ((std::vector<std::string>{"clear", "line *CLS", "trigger", "line SYST:REM"}),
              server.LogText());
}

TEST_F(VisaScpiTest, OpenAppliesTimeOutAndTermCharOnceAndCloseAlwaysAnnounces)
{
    scpi.Open(); // already open: nothing
    ViUInt32 tmo = 0;
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(scpi.Handle(), VI_ATTR_TMO_VALUE, &tmo));
    EXPECT_EQ(400u, tmo);
    EXPECT_FALSE(scpi.IsTermCharEnabled());

    scpi.Close();
    EXPECT_FALSE(scpi.IsOpen());
    scpi.Close();
    EXPECT_EQ("", scpi.Query("*IDN?"));
    scpi.Send("LOST");
    EXPECT_EQ("", scpi.Query("ID"));
    ASSERT_TRUE(PumpUntil([&] { return recorder.disconnecting == 2; }));
    EXPECT_EQ(1, recorder.connected.load());
    EXPECT_NE("LOST", scpi.GetLastCommand());
    for (const auto& line : server.LogText())
        EXPECT_NE("line LOST", line);

    scpi.SetTimeout(900); // closed: stored, applied by the next open
    scpi.Open();
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(scpi.Handle(), VI_ATTR_TMO_VALUE, &tmo));
    EXPECT_EQ(900u, tmo);
}

TEST_F(VisaScpiTest, WriteAndReadFailuresAreReportedOnceAsVisaErrorTexts)
{
    server.Stop();
    // The first write after the peer went may still be buffered; a query finds out.
    scpi.Send("LOST");
    EXPECT_EQ("", scpi.Query("*IDN?"));
    const auto done = [&](std::size_t n) {
        return PumpUntil([&] { return recorder.Get(recorder.errors).size() >= n; }, 3000);
    };
    ASSERT_TRUE(done(2));
    PumpFor(100);
    auto errors = recorder.Get(recorder.errors);
    // With the VISA exception event on, the library's report is the only one.
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ(0u, errors[0].rfind("Session 0x", 0));
    EXPECT_NE(std::string::npos, errors[0].find(" in operation 0xviWrite"));
    EXPECT_NE(std::string::npos, errors[1].find(" in operation 0xviRead"));
    // Without it, the session reports the failures itself, in the same form.
    scpi.DisableEvents();
    EXPECT_EQ("", scpi.Query("*IDN?"));
    ASSERT_TRUE(done(4));
    errors = recorder.Get(recorder.errors);
    EXPECT_EQ(errors[0], errors[2]);
    EXPECT_EQ(errors[1], errors[3]);
    EXPECT_EQ(0, recorder.timeouts.load());
}

/// A VISA exception handler that throws, except on the session's event thread (the one that
/// runs the service-request handlers), which has no call to leave.
struct Thrower
{
    std::atomic<std::thread::id> eventThread{};
    std::atomic<int> onEventThread{0};

    static ViStatus OnServiceRequest(ViSession, ViEventType, ViEvent, ViAddr user)
    {
        static_cast<Thrower*>(user)->eventThread = std::this_thread::get_id();
        return VI_SUCCESS;
    }
    static ViStatus OnException(ViSession, ViEventType, ViEvent, ViAddr user)
    {
        auto* self = static_cast<Thrower*>(user);
        if (std::this_thread::get_id() == self->eventThread.load()) {
            ++self->onEventThread;
            return VI_SUCCESS;
        }
        throw std::runtime_error("left the query");
    }
};

// A VISA exception handler that throws leaves the query with its exception, whether the
// read ran on the caller's thread or on the I/O thread, and holds nothing: another thread's
// query is answered at once, and so is this thread's next.
TEST_F(VisaScpiTest, AnExceptionHandlerThatThrowsLeavesTheQueryAndHoldsNothing)
{
    Thrower thrower;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(scpi.Handle(), VI_EVENT_SERVICE_REQ,
                                           &Thrower::OnServiceRequest, &thrower));
    server.RequestService(0x10);
    ASSERT_TRUE(PumpUntil([&] { return thrower.eventThread.load() != std::thread::id(); }));
    // Installed last, so called first: the session's own handler is not reached.
    ASSERT_EQ(VI_SUCCESS,
              viInstallHandler(scpi.Handle(), VI_EVENT_EXCEPTION, &Thrower::OnException, &thrower));
    for (const bool handOver : {true, false}) {
        SCOPED_TRACE(handOver ? "read on the I/O thread" : "read on the caller");
        if (!handOver)
            scpi.readWaitOutput.Disconnect();
        const unsigned long long handedOver = scpi.ReadsHandedOver();
        scpi.SetTimeout(50); // never answered
        try {
            scpi.Query("NOTHING?");
            ADD_FAILURE() << "the query returned";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("left the query", e.what());
        }
        EXPECT_EQ(handOver, scpi.ReadsHandedOver() > handedOver);
        scpi.SetTimeout(5000); // answered, however loaded the machine
        std::string other;
        std::thread([&] { other = scpi.Query("*IDN?"); }).join();
        EXPECT_EQ("Vyr,Loopback,0,1.0", other);
        EXPECT_EQ("Vyr,Loopback,0,1.0", scpi.Query("*IDN?"));
    }
    EXPECT_EQ(0, thrower.onEventThread.load());
    EXPECT_EQ(VI_SUCCESS, viUninstallHandler(scpi.Handle(), VI_EVENT_EXCEPTION,
                                             &Thrower::OnException, &thrower));
    EXPECT_EQ(VI_SUCCESS, viUninstallHandler(scpi.Handle(), VI_EVENT_SERVICE_REQ,
                                             &Thrower::OnServiceRequest, &thrower));
}

/// A VISA exception handler on a driver's session that, at the first failed read, asks the
/// driver for its identity.
struct Asker
{
    Vyr::VisaScpi* driver = nullptr;
    std::atomic<bool> asked{false};
    std::string reply = "<not asked>";

    static ViStatus OnException(ViSession, ViEventType, ViEvent event, ViAddr user)
    {
        auto* self = static_cast<Asker*>(user);
        char operation[256] = {};
        viGetAttribute(event, VI_ATTR_OPER_NAME, operation);
        if (std::string(operation) != "viRead" || self->asked.exchange(true))
            return VI_SUCCESS;
        self->driver->SetTimeout(10000); // answered, however loaded the machine
        self->reply = self->driver->Query("*IDN?");
        return VI_SUCCESS;
    }
};

/// Counts the read-wait events (bound, it sends the reads to the I/O thread).
struct ReadWaits
{
    std::atomic<int> count{0};
    void On(const Plexcast::NotifyEvent&) { ++count; }
};

// A handler that queries its driver from within the driver's failed query is answered,
// whether the read ran on the caller's thread or on the I/O thread (where the caller holds
// the I/O lock the handler's query takes, and waits for the read), and whichever thread the
// caller is; its events come in the same place on every path, and the driver stays in step.
TEST(VisaScpiHandlers, AnExceptionHandlerThatQueriesItsDriverIsAnsweredOnEitherReadPath)
{
    const struct
    {
        const char* name;
        bool handOver;
        bool onGuiThread; // run only once the worker's rows have ended: nothing stops a hang
    } cases[] = {
        {"read on the I/O thread, caller a worker", true, false},
        {"read on the caller, a worker", false, false},
        {"read on the I/O thread, caller the GUI thread", true, true},
        {"read on the caller, the GUI thread", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Bench
        {
            Server server{Instrument};
            OrderRecorder order;
            ReadWaits waits;
            TestSession scpi;
            Asker asker;
        };
        // Kept for good by a query that hangs (its threads use it), else freed here.
        auto bench = std::make_unique<Bench>();
        TestSession& scpi = bench->scpi;
        ASSERT_TRUE(bench->server.StartHislip());
        bench->order.Attach(scpi);
        if (c.handOver)
            scpi.readWaitOutput.Connect(&bench->waits, &ReadWaits::On);
        scpi.SetResources({Record(bench->server.HislipResourceName(), Vyr::InterfaceTcpip)});
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
        bench->asker.driver = &scpi;
        // Installed after the session's own, so called first.
        ASSERT_EQ(VI_SUCCESS, viInstallHandler(scpi.Handle(), VI_EVENT_EXCEPTION,
                                               &Asker::OnException, &bench->asker));
        const unsigned long long handedOver = scpi.ReadsHandedOver();
        scpi.SetTimeout(100); // never answered
        std::string reply = "<none>";
        const auto query = [&] { reply = scpi.Query("NOTHING?"); };
        if (c.onGuiThread) {
            query();
        } else {
            TestSupport::Apart apart(query);
            if (!apart.EndsWithin(30000)) {
                ADD_FAILURE() << "the query and its handler's query wait for each other";
                bench.release();
                return;
            }
        }
        EXPECT_EQ("", reply);
        EXPECT_EQ("Vyr,Loopback,0,1.0", bench->asker.reply);
        EXPECT_EQ(c.handOver, scpi.ReadsHandedOver() > handedOver);
        std::vector<std::string>& events = bench->order.events;
        ASSERT_TRUE(PumpUntil([&] { return events.size() >= 5; }));
        PumpFor(20); // nothing more comes
        EXPECT_EQ(
            (std::vector<std::string>{"sent NOTHING?", "sent *IDN?", "recv Vyr,Loopback,0,1.0",
                                      "visa bfff0015 in operation 0xviRead", "timeout"}),
            events);
        EXPECT_EQ("7265", scpi.Query("ID"));
        EXPECT_EQ(
            (std::vector<std::string>{"line NOTHING?", "line *IDN?", "reply Vyr,Loopback,0,1.0\\n",
                                      "line ID", "reply 7265\\r\\n"}),
            bench->server.LogText());
        EXPECT_EQ(VI_SUCCESS, viUninstallHandler(scpi.Handle(), VI_EVENT_EXCEPTION,
                                                 &Asker::OnException, &bench->asker));
    }
}

TEST(VisaScpiGpib, RemoteOnGpibUsesTheRenLineAndSendsNothing)
{
    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    TestSession scpi;
    // A GPIB record reached through the server: the bus type decides how remote works.
    scpi.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceGpib)});
    scpi.Open();
    ASSERT_TRUE(scpi.IsOpen());
    scpi.SetRemote(true);
    scpi.SetRemote(false);
    ASSERT_TRUE(server.WaitForText("remote 6", 2000));
    EXPECT_EQ((std::vector<std::string>{"remote 5", "remote 6"}), server.LogText());
    EXPECT_FALSE(scpi.IsRemote());
}

TEST(VisaScpiErrors, OpenWithoutSelectedResourceDoesNothingAndErrorTextsAreExact)
{
    TestSession scpi;
    scpi.SetResourceIndex(3);
    scpi.Open();
    EXPECT_FALSE(scpi.IsOpen());
    EXPECT_EQ(nullptr, scpi.GetSelectedResource());
    EXPECT_EQ("Session 0x1 to resource GPIB0::12::INSTR caused error 0xbfff0015 in operation "
              "0xviRead",
              Vyr::VisaScpi::VisaErrorText(1, "GPIB0::12::INSTR", VI_ERROR_TMO, "viRead"));
}

TEST(VisaScpiLifetime, DestroyingAnOpenSessionClosesItAndStopsItsThreads)
{
    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    {
        TestSession scpi;
        scpi.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
        EXPECT_EQ("7265", scpi.Query("ID"));
    }
    // The server sees the client go; a service request then reaches no handler.
    const auto disconnected = [&] {
        for (const auto& e : server.Log())
            if (e.kind == Vyr::Loopback::LogEntry::Kind::Disconnect)
                return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(disconnected, 2000));
    server.RequestService(0x10);
    PumpFor(50);
}

} // namespace

} // namespace test_visa_scpi
