// Shared pieces of the measurement-driver tests: a driver opened on a scripted instrument
// over loopback HiSLIP, the exchange check that syncs through the driver's own session
// while it is open (for rows that close and reopen the driver), a recorder of the
// readings a driver raises and the row calls of one reading, a gate that holds a reply, a
// client that releases its driver from its handler, and the drivers whose reading
// completes through the status system, with the lines of their cycle and the set-up their
// reading tests share.
#pragma once

#include "framework/core/SingletonService.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "framework/instruments/measurement/AgilentU2000.h"
#include "framework/instruments/measurement/Hp34401.h"
#include "framework/instruments/measurement/Hp53131.h"
#include "framework/instruments/measurement/VisaCounterBase.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"
#include "support/FailedReads.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace MeasurementTest {

using Lines = std::vector<std::string>;
using Vyr::Loopback::ScriptedInstrument;

/// Lists the instrument as the driver's one resource, with the model a scan would have
/// found, and gives the driver the bench time-out.
inline void Point(Vyr::VisaScpi& driver, ScriptedInstrument& instrument, const std::string& model)
{
    TestSupport::PointAt(driver, instrument, model, "S1");
}

/// The check's sync query goes through the driver; while it is closed nothing can be on
/// its way, so there is nothing to sync.
inline TestSupport::ExchangeCheck::Query SyncThrough(Vyr::VisaScpi& driver)
{
    return [&driver](const std::string& q) {
        return driver.IsOpen() ? driver.Query(q) : std::string(ScriptedInstrument::kSyncReply);
    };
}

/// A bench whose rows may close and reopen its driver: its check syncs only while the
/// driver is open.
template <class Bench> void SyncWhileOpen(Bench& bench)
{
    bench.check =
        std::make_unique<TestSupport::ExchangeCheck>(bench.instrument, SyncThrough(bench.driver));
}

/// The readings of measureOutput and whether any arrived off the GUI thread.
struct Readings
{
    std::vector<double> values;
    bool offGuiThread = false;

    void On(const Vyr::MeasureEvent& e)
    {
        offGuiThread |= !Plexcast::SingletonService::IsMainThread();
        values.push_back(e.value);
    }
    void Attach(Vyr::VisaScpi& driver) { driver.measureOutput.Connect(this, &Readings::On); }
};

/// A row's call (DriverRow) of one reading: started, not raised within the call that
/// started it, then awaited; the result is its value (-1 when none came). `readings` is
/// attached to the row's driver.
///
///     {"a reading", ReadingCall(readings), {{"READ?", "+1.00000000E+03"}}, 1000.0},
template <class Driver = Vyr::VisaCounterBase>
std::function<TestSupport::Value(Driver&)> ReadingCall(
    Readings& readings,
    std::function<void(Driver&)> start = [](Driver& d) { d.StartMeasurement(); })
{
    return TestSupport::Get([&readings, start](Driver& d) {
        const std::size_t n = readings.values.size();
        start(d);
        EXPECT_EQ(n, readings.values.size()) << "raised within the call that started it";
        EXPECT_TRUE(InstrumentTest::PumpUntil([&] { return readings.values.size() > n; }, 20000));
        return readings.values.size() > n ? readings.values.back() : -1.0;
    });
}

/// The same for a reading that fails: its value (NaN), and a reason on visaErrorOutput
/// (recorded in `errors`) that names `query`.
template <class Driver = Vyr::VisaCounterBase>
std::function<TestSupport::Value(Driver&)> FailedReadingCall(
    Readings& readings, TestSupport::ErrorLog& errors, const std::string& query,
    std::function<void(Driver&)> start = [](Driver& d) { d.StartMeasurement(); })
{
    return TestSupport::Get(
        [&errors, query, read = ReadingCall<Driver>(readings, start)](Driver& d) {
            errors.Clear();
            const double value = std::get<double>(read(d));
            EXPECT_TRUE(errors.Named(query));
            return value;
        });
}

/// A driver whose reading completes through the status system: how it is made and
/// started, its cycle and what it fetches.
struct ReadingDriver
{
    const char* name;
    const char* model;
    std::function<std::unique_ptr<Vyr::VisaScpi>()> make;
    std::function<void(Vyr::VisaScpi&)> start;
    std::function<Vyr::CompletionCycle&(Vyr::VisaScpi&)> cycle;
    const char* fetch;
};

/// The counter, the multimeter and the power sensor, in this order.
inline const std::vector<ReadingDriver>& ReadingDrivers()
{
    static const std::vector<ReadingDriver> drivers = {
        {"counter", "53131A", [] { return std::make_unique<Vyr::Hp53131>(); },
         [](Vyr::VisaScpi& d) { static_cast<Vyr::Hp53131&>(d).StartMeasurement(); },
         [](Vyr::VisaScpi& d) -> Vyr::CompletionCycle& {
             return static_cast<Vyr::Hp53131&>(d).reading;
         },
         "FETCH:FREQuency?"},
        {"multimeter", "34401A", [] { return std::make_unique<Vyr::Hp34401>(); },
         [](Vyr::VisaScpi& d) { d.Initiate(); },
         [](Vyr::VisaScpi& d) -> Vyr::CompletionCycle& {
             return static_cast<Vyr::Hp34401&>(d).reading;
         },
         "FETCh?"},
        {"power sensor", "U2004A", [] { return std::make_unique<Vyr::AgilentU2000>(); },
         [](Vyr::VisaScpi& d) { static_cast<Vyr::AgilentU2000&>(d).StartMeasurement(); },
         [](Vyr::VisaScpi& d) -> Vyr::CompletionCycle& {
             return static_cast<Vyr::AgilentU2000&>(d).reading;
         },
         "FETCh?"},
    };
    return drivers;
}

/// A common-order reading's lines up to its start ("INIT", "*OPC"), with the enable
/// registers cleared before.
inline const Lines& ArmingLines()
{
    static const Lines lines = {"*ESR?",   "*ESE?", "*ESE 1", "*SRE?",
                                "*SRE 32", "*OPC?", "INIT",   "*OPC"};
    return lines;
}

/// What a common-order reading sends at the service request: the disarming, then its fetch.
inline Lines CompletionLines(const std::string& fetch)
{
    return {"*SRE?", "*SRE 0", "*ESR?", fetch};
}

/// The counter's fixed state, sent at open after "*OPT?" and its initialisation.
inline const Lines& CounterFixedState()
{
    static const Lines lines = {"*DDT #15FETC?",
                                ":DIAGnostic:CALibration:INTerpolator:AUTO OFF",
                                ":HCOPy:CONTinuous OFF",
                                ":SENSe:ROSCillator:EXTernal:CHECk OFF",
                                ":CALCulate:MATH:STATe OFF",
                                ":CALCulate2:LIMit:STATe OFF",
                                ":CALCulate3:AVERage:STATe OFF",
                                ":FORMat:DATA ASCii",
                                ":INITiate:CONTinuous OFF"};
    return lines;
}

/// Teaches the instrument the counter's open: "*OPT?" answered with `options`, then the
/// commands the status model does not know.
inline void KnowCounterOpen(ScriptedInstrument& counter, const std::string& options)
{
    counter.On("*OPT?", options);
    counter.On(":STAT:PRES");
    for (const std::string& line : CounterFixedState())
        counter.On(line);
}

/// An instrument serving on HiSLIP with the identity of `model`.
inline std::unique_ptr<ScriptedInstrument> StartInstrument(const std::string& model)
{
    auto instrument = std::make_unique<ScriptedInstrument>();
    instrument->SetIdentity("Maker", model, "S1", "1.0");
    EXPECT_TRUE(instrument->StartHislip());
    return instrument;
}

/// Holds a reply on the instrument's thread until the test lets it go, or a deadline.
class Gate
{
public:
    /// On the instrument's thread: waits until opened; false when `ms` passed first.
    bool Hold(int ms = 20000)
    {
        std::unique_lock<std::mutex> l(lock);
        reached = true;
        changed.notify_all();
        return changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return opened; });
    }
    bool Reached()
    {
        std::lock_guard<std::mutex> l(lock);
        return reached;
    }
    void Open()
    {
        std::lock_guard<std::mutex> l(lock);
        opened = true;
        changed.notify_all();
    }
    /// A thread that opens the gate once `done` holds (at most 20 s): for a destruction
    /// that waits out the reply held here. The caller joins it.
    std::thread OpenWhen(std::function<bool()> done)
    {
        return std::thread([this, done] {
            const long long end = InstrumentTest::NowMs() + 20000;
            while (!done() && InstrumentTest::NowMs() < end)
                std::this_thread::yield();
            Open();
        });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false, opened = false;
};

/// A client that lets its driver go from the handler of the first event it is given: the
/// natural client, "one result, then let the instrument go".
template <class Driver> class Releaser
{
public:
    explicit Releaser(std::unique_ptr<Driver>& driver) : driver(driver) {}

    void OnReading(const Vyr::MeasureEvent& e)
    {
        values.push_back(e.value);
        Release();
    }
    void OnError(const Vyr::ProcessStatusEvent&) { Release(); }
    void OnNotify(const Plexcast::NotifyEvent&) { Release(); }

    int events = 0;
    std::vector<double> values;

private:
    void Release()
    {
        ++events;
        driver.reset();
    }

    std::unique_ptr<Driver>& driver;
};

/// A driver of ReadingDrivers() opened on its instrument (the status model; the
/// counter's open known), whose "INIT" lasts until Release() and whose fetch answers
/// +1.00000000E+03.
struct ReadingSetup
{
    explicit ReadingSetup(const ReadingDriver& d)
        : kind(d), instrument(StartInstrument(d.model)), driver(d.make())
    {
        instrument->SetOperation("INIT", Vyr::Loopback::Operation::Held());
        KnowCounterOpen(*instrument, "0");
        instrument->On(d.fetch, "+1.00000000E+03");
        Point(*driver, *instrument, d.model);
        driver->Open();
        EXPECT_TRUE(driver->IsOpen());
    }

    Vyr::CompletionCycle& Cycle() { return kind.cycle(*driver); }
    void Start() { kind.start(*driver); }
    /// The operation the start began ends in the instrument.
    bool EndOperation() { return instrument->Release(); }

    const ReadingDriver& kind;
    std::unique_ptr<ScriptedInstrument> instrument;
    std::unique_ptr<Vyr::VisaScpi> driver; // goes before its instrument
};

} // namespace MeasurementTest
