// A target that calls back into the driver whose events it is handed: the events of the
// inner call come after those the outer call still holds, for every event of the outer
// call the target may be bound to (its command sent, its reply, its time-out, the VISA
// library's report of it, the driver's error) and for an inner getter, setter or error
// said outside the I/O lock, whether the driver reads on the calling thread or hands its
// reads to the I/O thread. What another thread raises meanwhile is its own: a direct
// event there runs there, at once.
#include "InstrumentTestSupport.h"

#include "framework/instruments/generators/Hp33120.h"
#include "support/DriverCase.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace test_nested_call_order {

namespace {

using Events = std::vector<std::string>;
using InstrumentTest::OrderRecorder;
using Vyr::Loopback::ScriptedInstrument;

/// A target of the read-wait events makes the driver hand its reads to the I/O thread.
struct ReadWaits
{
    void On(const Plexcast::NotifyEvent&) {}
};

struct Driver : Vyr::Hp33120
{
    unsigned long long ReadsHandedOver() const { return ioThread->HandedOver(); }
};

/// A 33120A on a scripted instrument that answers the inner calls; with `handOver`, its
/// reads run on the I/O thread.
struct Rig
{
    explicit Rig(bool handOver = false)
    {
        if (handOver)
            driver.readWaitOutput.Connect(&waits, &ReadWaits::On);
        unit.SetStrict(false);
        unit.On("SOUR:VOLT?", "0.5");
        unit.On("SOUR:VOLT 2");
        EXPECT_TRUE(unit.StartHislip());
        TestSupport::PointAt(driver, unit, "33120A");
        driver.Open();
        EXPECT_TRUE(driver.IsOpen());
        recorder.Attach(driver);
    }

    ReadWaits waits; // outlives the driver
    ScriptedInstrument unit;
    Driver driver;
    Vyr::VisaScpi noResources; // a discovery list without entries
    OrderRecorder recorder;
};

/// An outer call: what it scripts, what it does, and the events it raises in order.
struct Outer
{
    const char* name;
    std::string trigger; // the event of it whose target makes the inner call
    std::function<void(Rig&)> script;
    std::function<void(Rig&)> call;
    Events events;
};

const std::string kFrequencyGarbage = "error SOUR:FREQ?: no number in \"abc\"";

/// A frequency query that times out.
void Unanswered(Rig& r)
{
    r.unit.On("SOUR:FREQ?");
    r.driver.SetTimeout(300);
}

/// Its events: the VISA library's report of the failed read comes before the time-out, and
/// the driver's own report of the reply after both.
const Events kUnanswered = {"sent SOUR:FREQ?", "visa bfff0015 in operation 0xviRead", "timeout",
                            "error SOUR:FREQ?: no number in the reply (none came)"};

const Outer outers[] = {
    {"its command sent",
     "sent",
     [](Rig& r) { r.unit.On("SOUR:FREQ?", "1234.5"); },
     [](Rig& r) { EXPECT_EQ(1234.5, r.driver.GetFrequency()); },
     {"sent SOUR:FREQ?", "recv 1234.5"}},
    {"its reply",
     "recv",
     [](Rig& r) { r.unit.On("SOUR:FREQ?", "abc"); },
     [](Rig& r) { r.driver.GetFrequency(); },
     {"sent SOUR:FREQ?", "recv abc", kFrequencyGarbage}},
    {"its time-out", "timeout", Unanswered, [](Rig& r) { r.driver.GetFrequency(); }, kUnanswered},
    {"its VISA error", "visa", Unanswered, [](Rig& r) { r.driver.GetFrequency(); }, kUnanswered},
    // A caller's sequence under one lock: the error of its first getter, then its second.
    {"its error",
     "error",
     [](Rig& r) {
         r.unit.On("SOUR:FREQ?", "abc");
         r.unit.On("SOUR:VOLT:OFFS?", "0.1");
     },
     [](Rig& r) {
         Vyr::ScpiBase::IoLock lock(r.driver);
         r.driver.GetFrequency();
         EXPECT_EQ(0.1, r.driver.GetOffset());
     },
     {"sent SOUR:FREQ?", "recv abc", kFrequencyGarbage, "sent SOUR:VOLT:OFFS?", "recv 0.1"}},
};

/// An inner call made from the target, and the events it raises.
struct Inner
{
    const char* name;
    std::function<void(Rig&)> call;
    Events events;
};

const Inner inners[] = {
    {"a getter",
     [](Rig& r) { EXPECT_EQ(0.5, r.driver.GetAmplitude()); },
     {"sent SOUR:VOLT?", "recv 0.5"}},
    {"a setter", [](Rig& r) { r.driver.SetAmplitude(2); }, {"sent SOUR:VOLT 2"}},
    // Said at once, with no lock held: no exchange holds it back.
    {"an error outside the lock",
     [](Rig& r) { EXPECT_FALSE(r.driver.SelectResourceFrom(r.noResources, 3)); },
     {"error No resource at index 3"}},
};

TEST(NestedCallOrder, ACallFromATargetRaisesItsEventsAfterThoseTheOuterCallStillHolds)
{
    for (const bool handOver : {false, true}) {
        for (const Outer& outer : outers) {
            for (const Inner& inner : inners) {
                SCOPED_TRACE(std::string(inner.name) + " from the target of " + outer.name +
                             (handOver ? ", read on the I/O thread" : ", read on the caller"));
                Rig r(handOver);
                outer.script(r);
                r.recorder.trigger = outer.trigger;
                r.recorder.inner = [&r, &inner] {
                    // The inner call is answered.
                    r.driver.SetTimeout(TestSupport::kDriverTimeoutMs);
                    inner.call(r);
                };
                outer.call(r);
                // All within the outer call, in the order raised.
                Events expected = outer.events;
                expected.insert(expected.end(), inner.events.begin(), inner.events.end());
                EXPECT_EQ(expected, r.recorder.events);
                EXPECT_EQ(nullptr, r.recorder.inner) << "the target was not reached";
                EXPECT_EQ(handOver, r.driver.ReadsHandedOver() > 0) << "where the reads ran";
            }
        }
    }
}

// The order is each thread's own: a direct event another thread raises while this one
// delivers runs on that thread within its raise, not behind this thread's events.
TEST(NestedCallOrder, AnotherThreadsDirectEventIsNotHeldBehindThisThreadsDelivery)
{
    Rig r;
    r.unit.On("SOUR:FREQ?", "1234.5");
    struct Reading
    {
        std::thread::id thread;
        int count = 0;
        void On(const Vyr::MeasureEvent&)
        {
            thread = std::this_thread::get_id();
            ++count;
        }
    } reading;
    r.driver.measureOutput.Connect(&reading, &Reading::On);
    std::thread::id raiser;
    int seenInTarget = -1;
    r.recorder.trigger = "sent";
    r.recorder.inner = [&] {
        std::thread worker([&] { r.driver.measureOutput.Fire(Vyr::MeasureEvent(1.0)); });
        raiser = worker.get_id();
        worker.join();
        seenInTarget = reading.count;
    };
    EXPECT_EQ(1234.5, r.driver.GetFrequency());
    EXPECT_EQ(1, seenInTarget);
    EXPECT_EQ(raiser, reading.thread);
    EXPECT_EQ((Events{"sent SOUR:FREQ?", "recv 1234.5"}), r.recorder.events);
    r.driver.measureOutput.Disconnect();
}

} // namespace

} // namespace test_nested_call_order
