// The completion cycle through the status system, with a test-only driver against a
// loopback instrument that keeps a minimal IEEE 488.2 status model: the exchanges of each
// variant in order, the result on the GUI thread, and the requests that must not complete
// anything (idle, disarmed, another connection, past the deadline).
#include "InstrumentTestSupport.h"
#include "framework/core/SingletonService.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/CompletionCycle.h"

#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace test_completion_cycle {

using namespace InstrumentTest;
using Vyr::CompletionStep;
using Vyr::CompletionVariant;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

/// Enable registers, the event status register with Operation Complete, and one operation
/// (started by the start commands below) that the test ends with Finish. A request goes
/// out on the rising edge of (status byte AND service-request enable), as an instrument's.
class StatusModel
{
public:
    void Reset(int eseValue, int sreValue)
    {
        std::lock_guard<std::mutex> l(m);
        ese = eseValue;
        sre = sreValue;
        esr = 0;
        running = opcPending = requested = false;
        rqsMask = 0;
        handled.clear();
    }

    /// Waits until the handler is done with `count` lines equal to `line`: the server logs
    /// a line when it arrives, the model when it has acted on it.
    bool WaitHandled(const std::string& line, std::size_t count = 1, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> l(m);
        return changed.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
            return static_cast<std::size_t>(std::count(handled.begin(), handled.end(), line)) >=
                   count;
        });
    }

    /// On the server's thread.
    Reply Handle(const std::string& line)
    {
        Reply reply = Reply::None();
        int request = -1;
        {
            std::lock_guard<std::mutex> l(m);
            if (line == "*ESE?")
                reply = Reply::Text(std::to_string(ese));
            else if (line.rfind("*ESE ", 0) == 0)
                ese = Vyr::ToInt(line.substr(5), 0);
            else if (line == "*SRE?")
                reply = Reply::Text(std::to_string(sre));
            else if (line.rfind("*SRE ", 0) == 0)
                sre = Vyr::ToInt(line.substr(5), 0);
            else if (line == "*ESR?") {
                reply = Reply::Text(std::to_string(esr));
                esr = 0;
            } else if (line == "*OPC?")
                reply = Reply::Text("1");
            else if (line == "INIT" || line == ":INIT:IMM" || line == "INIT:RESTart")
                running = true;
            else if (line == "*OPC") {
                opcPending = true;
                if (!running)
                    EndLocked();
            } else if (line == "TS;RQS 4;") {
                running = true;
                rqsMask = 4;
            } else if (line == "RQS 0;")
                rqsMask = 0;
            else if (line == "FETCh?")
                reply = Reply::Text("+1.00000000E+03");
            request = UpdateLocked();
            handled.push_back(line);
        }
        changed.notify_all();
        Publish(request);
        return reply;
    }

    /// The operation ends (test thread).
    void Finish()
    {
        int request = -1;
        {
            std::lock_guard<std::mutex> l(m);
            running = false;
            EndLocked();
            request = UpdateLocked();
        }
        Publish(request);
    }

    Server* server = nullptr;

private:
    void EndLocked()
    {
        if (opcPending) {
            opcPending = false;
            esr |= 1;
        }
        if (rqsMask != 0)
            ownSweepDone = true;
    }

    /// The status byte to raise a request with, or -1 for none.
    int UpdateLocked()
    {
        const int stb = ((esr & ese) != 0 ? 0x20 : 0) | (ownSweepDone ? 0x10 : 0);
        const bool summary = (stb & sre & 0xBF) != 0 || (ownSweepDone && rqsMask != 0);
        ownSweepDone = false;
        const bool rising = summary && !requested;
        requested = summary;
        return rising ? stb : -1;
    }

    // Outside the model's lock: the server has locks of its own.
    void Publish(int request)
    {
        if (request >= 0)
            server->RequestService(static_cast<std::uint8_t>(request));
    }

    std::mutex m;
    std::condition_variable changed;
    std::vector<std::string> handled;
    int ese = 0, sre = 0, esr = 0, rqsMask = 0;
    bool running = false, opcPending = false, requested = false, ownSweepDone = false;
};

/// A driver that completes through the cycle: it fetches and raises the reading, and
/// starts the next cycle while segments remain.
class Meter : public Vyr::VisaScpi
{
public:
    explicit Meter(CompletionVariant variant)
        : cycle(*this, std::move(variant),
                [this](const Vyr::ProcessCompletionEvent& e) { OnComplete(e); })
    {
    }

    void OnComplete(const Vyr::ProcessCompletionEvent& e)
    {
        // On the cycle's worker; the reading is raised on the GUI thread.
        codes.push_back(e.code);
        const double value = Vyr::ToDouble(Query("FETCh?"), 0.0);
        cycle.Deliver([this, value] { measureOutput.Fire(Vyr::MeasureEvent(value)); });
        if (--segmentsLeft > 0)
            cycle.Start();
    }

    Vyr::CompletionCycle cycle;
    std::vector<int> codes;
    int segmentsLeft = 0;
};

struct Results
{
    std::vector<double> values;
    bool offGuiThread = false;
    int expired = 0;
    void OnMeasure(const Vyr::MeasureEvent& e)
    {
        offGuiThread |= !Plexcast::SingletonService::IsMainThread();
        values.push_back(e.value);
    }
    void OnExpired(const Plexcast::NotifyEvent&) { ++expired; }
};

CompletionVariant OwnMask()
{
    using S = CompletionStep;
    return {{S(S::Send, "TDF P;"), S::ReadStatusByte},
            {S(S::Send, "TS;RQS 4;")},
            {S(S::Send, "RQS 0;")},
            0x10}; // the model's own end-of-sweep bit
}

class CompletionCycleTest : public ::testing::Test
{
protected:
    void Make(CompletionVariant variant)
    {
        model.server = &server;
        if (!server.HislipPort()) {
            ASSERT_TRUE(server.StartHislip());
        }
        meter = std::make_unique<Meter>(std::move(variant));
        meter->SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
        meter->SetTimeout(2000);
        meter->Open();
        ASSERT_TRUE(meter->IsOpen());
        meter->measureOutput.Connect(&results, &Results::OnMeasure);
        meter->cycle.expiredOutput.Connect(&results, &Results::OnExpired);
        server.ClearLog();
    }

    /// Lines received since the last ClearLog.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const auto& e : server.Log())
            if (e.kind == Vyr::Loopback::LogEntry::Kind::Line)
                lines.push_back(e.text);
        return lines;
    }

    bool Measured(std::size_t n)
    {
        return PumpUntil([&] { return results.values.size() >= n; }, 10000);
    }

    StatusModel model;
    Server server{[this](const std::string& line) { return model.Handle(line); }};
    Results results;
    std::unique_ptr<Meter> meter;
};

TEST_F(CompletionCycleTest, EachVariantMakesItsExchangesInOrderAndTheResultReachesTheGuiThread)
{
    using S = CompletionStep;
    struct Case
    {
        const char* name;
        CompletionVariant variant;
        int ese, sre;
        std::vector<std::string> armingAndStart;
        std::vector<std::string> atCompletion;
        int statusByte;
    };
    const Case cases[] = {
        {"common order",
         CompletionVariant::CommonOrder("INIT"),
         0,
         0,
         {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT", "*OPC"},
         {"*SRE?", "*SRE 0", "*ESR?", "FETCh?"},
         0x60},
        {"other enable bits kept",
         CompletionVariant::CommonOrder("INIT"),
         4,
         16,
         {"*ESR?", "*ESE?", "*ESE 5", "*SRE?", "*SRE 48", "*OPC?", "INIT", "*OPC"},
         {"*SRE?", "*SRE 16", "*ESR?", "FETCh?"},
         0x60},
        {"whole event enable written",
         {{S::WaitOperationComplete, S::ReadEventStatus, S::AssignEventStatusEnable,
           S::EnableServiceRequest},
          {S(S::Send, ":INIT:IMM"), S::OperationComplete},
          {S::DisableServiceRequest, S::ReadEventStatus}},
         0,
         0,
         {"*OPC?", "*ESR?", "*ESE 1", "*SRE?", "*SRE 32", ":INIT:IMM", "*OPC"},
         {"*SRE?", "*SRE 0", "*ESR?", "FETCh?"},
         0x60},
        {"status byte first",
         {{S::ReadStatusByte, S::ReadEventStatus, S::EnableOperationComplete,
           S::EnableServiceRequest, S::WaitOperationComplete},
          {S(S::Send, "INIT:RESTart"), S::OperationComplete},
          {S::DisableServiceRequest, S::ReadEventStatus}},
         0,
         0,
         {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT:RESTart", "*OPC"},
         {"*SRE?", "*SRE 0", "*ESR?", "FETCh?"},
         0x60},
        {"the instrument's own mask",
         OwnMask(),
         0,
         0,
         {"TDF P;", "TS;RQS 4;"},
         {"RQS 0;", "FETCh?"},
         0x50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results = Results();
        model.Reset(c.ese, c.sre);
        Make(c.variant);
        // Two cycles in a row make the same exchanges.
        for (int cycle = 1; cycle <= 2; ++cycle) {
            server.ClearLog();
            ASSERT_TRUE(meter->cycle.Start());
            ASSERT_TRUE(
                model.WaitHandled(c.armingAndStart.back(), static_cast<std::size_t>(cycle)));
            EXPECT_EQ(c.armingAndStart, Lines());
            EXPECT_TRUE(meter->cycle.IsArmed());

            server.ClearLog();
            model.Finish();
            ASSERT_TRUE(Measured(static_cast<std::size_t>(cycle)));
            EXPECT_EQ(c.atCompletion, Lines());
            // The request came first, then the disarming exchanges.
            const std::vector<std::string> log = server.LogText();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ("srq " + std::to_string(c.statusByte), log.front());
            EXPECT_EQ(c.statusByte, meter->codes.back());
            EXPECT_DOUBLE_EQ(1000.0, results.values.back());
            EXPECT_FALSE(meter->cycle.IsArmed());
        }
        EXPECT_FALSE(results.offGuiThread);
        EXPECT_EQ(0u, meter->cycle.DroppedRequests());
    }
}

TEST_F(CompletionCycleTest, RequestsWhileIdleOrAfterDisarmCompleteNothing)
{
    Make(CompletionVariant::CommonOrder("INIT"));
    server.RequestService(0x20);
    ASSERT_TRUE(PumpUntil([&] { return meter->cycle.DroppedRequests() == 1; }));

    ASSERT_TRUE(meter->cycle.Start());
    ASSERT_TRUE(model.WaitHandled("*OPC"));
    server.ClearLog();
    meter->cycle.Disarm();
    EXPECT_FALSE(meter->cycle.IsArmed());
    ASSERT_TRUE(server.WaitForText("line *ESR?", 3000));
    EXPECT_EQ((std::vector<std::string>{"*SRE?", "*SRE 0", "*ESR?"}), Lines());
    // Disarmed in the instrument too: its end raises no request.
    model.Finish();
    for (const auto& text : server.LogText())
        EXPECT_EQ(std::string::npos, text.find("srq")) << text;
    // A request all the same is dropped.
    server.RequestService(0x20);
    ASSERT_TRUE(PumpUntil([&] { return meter->cycle.DroppedRequests() == 2; }));
    EXPECT_TRUE(results.values.empty());
    EXPECT_TRUE(meter->codes.empty());
    for (const auto& line : Lines())
        EXPECT_NE("FETCh?", line);
}

TEST_F(CompletionCycleTest, ACycleOfAClosedConnectionNeverCompletes)
{
    Make(CompletionVariant::CommonOrder("INIT"));
    ASSERT_TRUE(meter->cycle.Start());
    ASSERT_TRUE(model.WaitHandled("*OPC"));
    meter->Close();
    EXPECT_FALSE(meter->cycle.IsArmed());
    EXPECT_FALSE(meter->cycle.Start()); // closed: nothing sent
    model.Finish();

    // Opened again, the old cycle is not this connection's: its request is dropped.
    meter->Open();
    ASSERT_TRUE(meter->IsOpen());
    EXPECT_FALSE(meter->cycle.IsArmed());
    server.ClearLog();
    server.RequestService(0x20);
    ASSERT_TRUE(PumpUntil([&] { return meter->cycle.DroppedRequests() == 1; }));
    EXPECT_TRUE(results.values.empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(CompletionCycleTest, AnOperationThatNeverCompletesIsDisarmedAtItsDeadline)
{
    Make(CompletionVariant::CommonOrder("INIT"));
    EXPECT_EQ(0, meter->cycle.GetDeadline());
    meter->cycle.SetDeadline(200);
    ASSERT_TRUE(meter->cycle.Start());
    ASSERT_TRUE(model.WaitHandled("*OPC"));
    server.ClearLog();
    ASSERT_TRUE(PumpUntil([&] { return results.expired == 1; }, 10000));
    EXPECT_FALSE(meter->cycle.IsArmed());
    EXPECT_EQ((std::vector<std::string>{"*SRE?", "*SRE 0", "*ESR?"}), Lines());
    model.Finish();
    for (const auto& text : server.LogText())
        EXPECT_EQ(std::string::npos, text.find("srq")) << text;
    EXPECT_TRUE(results.values.empty());

    // The next cycle that completes in time gives its reading.
    meter->cycle.SetDeadline(60000);
    ASSERT_TRUE(meter->cycle.Start());
    ASSERT_TRUE(model.WaitHandled("*OPC", 2));
    model.Finish();
    ASSERT_TRUE(Measured(1));
    EXPECT_EQ(1, results.expired);
}

TEST_F(CompletionCycleTest, ACompletionMayStartTheNextCycle)
{
    Make(CompletionVariant::CommonOrder("INIT"));
    meter->segmentsLeft = 3;
    ASSERT_TRUE(meter->cycle.Start());
    for (std::size_t k = 1; k <= 3; ++k) {
        // The next cycle is started by the completion, on the GUI thread.
        ASSERT_TRUE(PumpUntil([&] { return model.WaitHandled("*OPC", k, 0); }, 10000)) << k;
        model.Finish();
        ASSERT_TRUE(Measured(k)) << k;
    }
    EXPECT_FALSE(meter->cycle.IsArmed());
    EXPECT_EQ(3u, meter->codes.size());
    EXPECT_EQ(0u, meter->cycle.DroppedRequests());
}

TEST_F(CompletionCycleTest, ADestroyedDriverLeavesNoTargetBehind)
{
    Make(CompletionVariant::CommonOrder("INIT"));
    ASSERT_TRUE(meter->cycle.Start());
    ASSERT_TRUE(model.WaitHandled("*OPC"));
    model.Finish();
    // The session's handler has read the status byte: the request is on its way to the
    // GUI thread while the driver goes.
    ASSERT_TRUE(server.WaitForText("stb 96", 3000));
    meter.reset();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(results.values.empty());
}

} // namespace

} // namespace test_completion_cycle
