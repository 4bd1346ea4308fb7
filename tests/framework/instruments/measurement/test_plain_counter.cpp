// A counter written as a new driver is: CounterDefaults for every operation it has no
// command for, and a reading that is one plain query (no status system), made by the
// kit's plain-query cycle on its worker and raised on the GUI thread, never within the
// call that started it. Rows over the scripted instrument; the events by hand.
#include "MeasurementTestSupport.h"
#include "framework/instruments/CompletionCycle.h"
#include "framework/instruments/measurement/VisaCounterBase.h"
#include "support/FailedReads.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_plain_counter {

using namespace MeasurementTest;
using namespace TestSupport;
using InstrumentTest::PumpUntil;
using Vyr::Loopback::Answers;
using Vyr::Loopback::Reply;

/// A counter without a status system: what it lacks from CounterDefaults, its reading one
/// "READ?".
class PlainCounter : public Vyr::CounterDefaults
{
public:
    ~PlainCounter() override
    {
        reading.Stop();
        StopCallbacks();
    }
    void StartMeasurement() override { reading.Start(); }

    Vyr::CompletionCycle reading{*this, Vyr::CompletionVariant::PlainQuery(),
                                 [this](const Vyr::ProcessCompletionEvent&) {
                                     reading.DeliverReading(QueryReading("READ?"));
                                 }};
};

using Row = DriverRow<Vyr::VisaCounterBase>;

/// Every operation a counter without the command has: setters send nothing, and the
/// getters give a one-input counter's fixed values whatever was set.
const std::vector<Row>& DefaultRows()
{
    static const std::vector<Row> rows = {
        {"one input", Get([](auto& c) { return c.GetChannelCount(); }), {}, 1.0},
        {"any channel is input 0",
         Get([](auto& c) {
             c.SetChannel(3);
             return c.GetChannel();
         }),
         {},
         0.0},
        {"the second input too",
         Get([](auto& c) {
             c.SetSecondChannel(2);
             return c.GetSecondChannel();
         }),
         {},
         0.0},
        {"resolution: the instrument's default",
         Get([](auto& c) {
             c.SetResolution(0.001);
             return c.GetResolution();
         }),
         {},
         0.0},
        {"expected value: the instrument's default",
         Get([](auto& c) {
             c.SetExpectedValue(1e6);
             return c.GetExpectedValue();
         }),
         {},
         0.0},
        {"trigger level",
         Get([](auto& c) {
             c.SetTriggerLevel(0.5);
             return c.GetTriggerLevel();
         }),
         {},
         0.0},
        {"its own reference",
         Get([](auto& c) {
             c.SetReferenceExternal(true);
             return c.GetReferenceExternal();
         }),
         {},
         0.0},
        {"the display stays on",
         Get([](auto& c) {
             c.SetDisplayEnabled(false);
             return c.GetDisplayEnabled();
         }),
         {},
         1.0},
        {"no choice of function",
         Get([](auto& c) {
             c.SetFunction(1);
             return c.GetFunction();
         }),
         {},
         0.0},
        {"no function names", Get([](auto& c) { return c.GetFunctionNames().Count(); }), {}, 0.0},
        {"no choice of arm start",
         Get([](auto& c) {
             c.SetArmStartSource(1);
             return c.GetArmStartSource();
         }),
         {},
         0.0},
        {"no choice of arm stop",
         Get([](auto& c) {
             c.SetArmStopSource(3, 7);
             return c.GetArmStopSource();
         }),
         {},
         0.0},
        {"no arm source names",
         Get([](auto& c) { return c.GetArmSourceNames().Count(); }),
         {},
         0.0},
        {"1 Mohm input",
         Get([](auto& c) {
             c.SetInput50Ohm(true);
             return c.GetInput50Ohm();
         }),
         {},
         0.0},
    };
    return rows;
}

class PlainCounterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bench.opened);
        readings.Attach(counter);
        bench.BeforeEach([](PlainCounter& c) { c.SetTimeout(kDriverTimeoutMs); });
    }

    /// A row's call: one reading, and one that fails with its reason naming "READ?".
    auto Reading() { return ReadingCall(readings); }
    auto FailedReading() { return FailedReadingCall(readings, errors, "READ?"); }

    DriverBench<PlainCounter> bench{"PC-1"};
    PlainCounter& counter = bench.driver;
    Readings readings;
    ErrorLog errors{counter};
};

TEST_F(PlainCounterTest, WhatItHasNoCommandForSendsNothingAndGivesItsFixedValue)
{
    bench.Run(DefaultRows());
}

TEST_F(PlainCounterTest, AReadingIsOneQueryRaisedOnTheGuiThread)
{
    const double inf = std::numeric_limits<double>::infinity();
    const auto shortTimeout = [](PlainCounter& c) { c.SetTimeout(300); };
    bench.Run(std::vector<DriverRow<PlainCounter>>{
        {"a reading", Reading(), {{"READ?", "+1.00000000E+03"}}, 1000.0},
        {"another", Reading(), {{"READ?", "-2.5E-03"}}, -2.5e-3},
        {"overload", Reading(), {{"READ?", "+9.90000000E+37"}}, inf},
        {"SCPI's not-a-number", Reading(), {{"READ?", "9.91E37"}}, std::nan("")},
        {"text is no reading", FailedReading(), {{"READ?", "ERR"}}, std::nan("")},
        {"an empty reply is none", FailedReading(), {{"READ?", ""}}, std::nan("")},
        {"no reply", FailedReading(), {{"READ?", NoReply()}}, std::nan(""), shortTimeout},
        {"the next one after it", Reading(), {{"READ?", "7"}}, 7.0},
    });
    EXPECT_FALSE(readings.offGuiThread);
    EXPECT_FALSE(counter.reading.IsArmed());
}

// The reply is held until StartMeasurement has returned: a start that waited for it
// would return only after the hold gave up.
TEST_F(PlainCounterTest, TheCallersThreadDoesNotWaitForTheReply)
{
    Gate gate;
    std::atomic<bool> heldToTheEnd{false};
    // A start that waited would get the reply once the hold gave up, long before its own
    // time-out.
    counter.SetTimeout(30000);
    bench.instrument.On("READ?", Answers::Compute([&](const auto&) {
                            heldToTheEnd = gate.Hold(10000);
                            return Reply::Text("42");
                        }));
    counter.StartMeasurement();
    gate.Open(); // the call has returned
    ASSERT_TRUE(PumpUntil([&] { return !readings.values.empty(); }, 20000));
    EXPECT_TRUE(heldToTheEnd.load()) << "the start waited for the reply";
    EXPECT_EQ(42.0, readings.values.back());
    EXPECT_TRUE(bench.check->Received({"READ?"}));
    bench.instrument.Forget("READ?"); // its answer holds this test's gate
}

TEST_F(PlainCounterTest, ClosedAStartSendsNothingAndRaisesNothing)
{
    bench.check->Mark();
    counter.Close();
    counter.StartMeasurement();
    InstrumentTest::PumpFor(100);
    EXPECT_TRUE(readings.values.empty());
    EXPECT_TRUE(errors.texts.empty());
    counter.Open();
    ASSERT_TRUE(counter.IsOpen());
    EXPECT_TRUE(bench.check->Received({}));
}

TEST(PlainCounter, AClientMayReleaseTheDriverFromEveryEventOfAReading)
{
    enum Output
    {
        Reading,
        Error,
        Timeout
    };
    const struct
    {
        const char* name;
        Answers reply;
        Output output;
        double value; // NaN: a failed reading
    } cases[] = {
        {"its value", Answers("+1.00000000E+03"), Reading, 1000.0},
        {"no number, its reading", Answers("ERR"), Reading, std::nan("")},
        {"no number, its reason", Answers("ERR"), Error, std::nan("")},
        {"no reply, its reading", Answers(Reply::None()), Reading, std::nan("")},
        {"no reply, the time-out", Answers(Reply::None()), Timeout, std::nan("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto instrument = StartInstrument("PC-1");
        instrument->On("READ?", c.reply);
        auto counter = std::make_unique<PlainCounter>();
        Releaser<PlainCounter> client(counter);
        Point(*counter, *instrument, "PC-1");
        counter->Open();
        ASSERT_TRUE(counter->IsOpen());
        counter->SetTimeout(300);
        using R = Releaser<PlainCounter>;
        switch (c.output) {
        case Reading:
            counter->measureOutput.Connect(&client, &R::OnReading);
            break;
        case Error:
            counter->visaErrorOutput.Connect(&client, &R::OnError);
            break;
        case Timeout:
            counter->timeoutOutput.Connect(&client, &R::OnError);
            break;
        }
        counter->StartMeasurement();
        ASSERT_TRUE(PumpUntil([&] { return counter == nullptr; }, 20000));
        // Whatever was still on its way went with the driver.
        InstrumentTest::PumpFor(100);
        EXPECT_EQ(1, client.events);
        if (c.output == Reading) {
            ASSERT_EQ(1u, client.values.size());
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(client.values[0])) << client.values[0];
            else
                EXPECT_EQ(c.value, client.values[0]);
        }
    }
}

// A driver destroyed while its query waits for the reply: the destruction waits the query
// out, and nothing of the reading is raised afterwards.
TEST(PlainCounter, ADriverDestroyedWhileItsQueryWaitsRaisesNothing)
{
    auto instrument = StartInstrument("PC-1");
    Gate gate;
    instrument->On("READ?", Answers::Compute([&](const auto&) {
                       gate.Hold(20000);
                       return Reply::Text("42");
                   }));
    auto counter = std::make_unique<PlainCounter>();
    Point(*counter, *instrument, "PC-1");
    counter->Open();
    ASSERT_TRUE(counter->IsOpen());
    Readings readings;
    readings.Attach(*counter);
    counter->StartMeasurement();
    ASSERT_TRUE(PumpUntil([&] { return gate.Reached(); }, 10000));
    Vyr::CompletionCycle& cycle = counter->reading;
    std::thread opener = gate.OpenWhen([&] { return cycle.IsStopped(); });
    counter.reset();
    opener.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(readings.values.empty());
}

} // namespace test_plain_counter
