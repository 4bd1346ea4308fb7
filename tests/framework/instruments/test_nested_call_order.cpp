// A target that calls back into the driver whose events it is handed: the events of the
// inner call come after those the outer call still holds, for every event of the outer
// call the target may be bound to (its command sent, its reply, its time-out, its error)
// and for an inner getter, setter or error said outside the I/O lock. What another thread
// raises meanwhile is its own: a direct event there runs there, at once.
#include "InstrumentTestSupport.h"

#include "framework/core/StringUtil.h"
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
using Vyr::Loopback::ScriptedInstrument;

/// Every event of the driver's session as delivered, in one list; at the first event that
/// begins with `trigger`, `inner` runs once, from within the target.
struct OrderRecorder
{
    Events events;
    std::string trigger;
    std::function<void()> inner;

    void Attach(Vyr::VisaScpi& d)
    {
        d.commandSentOutput.Connect(this, &OrderRecorder::OnSent);
        d.replyReceivedOutput.Connect(this, &OrderRecorder::OnReceived);
        d.timeoutOutput.Connect(this, &OrderRecorder::OnTimeout);
        d.visaErrorOutput.Connect(this, &OrderRecorder::OnError);
    }
    void OnSent(const Vyr::ProcessStatusEvent& e) { Add("sent " + Vyr::Trim(e.text)); }
    void OnReceived(const Vyr::ProcessStatusEvent& e) { Add("recv " + Vyr::Trim(e.text)); }
    void OnTimeout(const Plexcast::NotifyEvent&) { Add("timeout"); }
    void OnError(const Vyr::ProcessStatusEvent& e)
    {
        // The VISA library's own report of a time-out comes from its handler thread, posted:
        // no part of this thread's order.
        if (e.text.compare(0, 10, "Session 0x") != 0)
            Add("error " + e.text);
    }

    void Add(const std::string& event)
    {
        events.push_back(event);
        if (inner && event.compare(0, trigger.size(), trigger) == 0) {
            const std::function<void()> call = std::move(inner);
            inner = nullptr;
            call();
        }
    }
};

/// A 33120A on a scripted instrument that answers the inner calls.
struct Rig
{
    Rig()
    {
        unit.SetStrict(false);
        unit.On("SOUR:VOLT?", "0.5");
        unit.On("SOUR:VOLT 2");
        EXPECT_TRUE(unit.StartHislip());
        TestSupport::PointAt(driver, unit, "33120A");
        driver.Open();
        EXPECT_TRUE(driver.IsOpen());
        recorder.Attach(driver);
    }

    ScriptedInstrument unit;
    Vyr::Hp33120 driver;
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
    {"its time-out",
     "timeout",
     [](Rig& r) {
         r.unit.On("SOUR:FREQ?");
         r.driver.SetTimeout(300);
     },
     [](Rig& r) { r.driver.GetFrequency(); },
     {"sent SOUR:FREQ?", "timeout", "error SOUR:FREQ?: no number in the reply (none came)"}},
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
    for (const Outer& outer : outers) {
        for (const Inner& inner : inners) {
            SCOPED_TRACE(std::string(inner.name) + " from the target of " + outer.name);
            Rig r;
            outer.script(r);
            r.recorder.trigger = outer.trigger;
            r.recorder.inner = [&r, &inner] {
                r.driver.SetTimeout(TestSupport::kDriverTimeoutMs); // the inner call is answered
                inner.call(r);
            };
            outer.call(r);
            // All within the outer call, in the order raised.
            Events expected = outer.events;
            expected.insert(expected.end(), inner.events.begin(), inner.events.end());
            EXPECT_EQ(expected, r.recorder.events);
            EXPECT_EQ(nullptr, r.recorder.inner) << "the target was not reached";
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
