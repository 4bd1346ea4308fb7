// "Take the scan's end, then let the instrument go", on every way a 34970A scan ends: the
// client destroys the driver from within its scan-done handler (or from the error handler
// that hears the reason first). Each end is raised outside the driver's locks and last,
// so nothing of the driver runs after its target returns; the sanitizer runs watch for a
// use after free.
#include "Hp34970TestSupport.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "support/DriverCase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace test_hp34970_release {

using InstrumentTest::PumpFor;
using InstrumentTest::PumpUntil;
using Vyr::Hp34970;
using Vyr::Loopback::Answers;
using Vyr::Loopback::Operation;
using Vyr::Loopback::ScriptedInstrument;

/// A mainframe, its driver and a client that lets the driver go at the scan's end, or at
/// the driver's first error text when releaseOnError.
struct Bench
{
    ScriptedInstrument unit;
    std::unique_ptr<Hp34970> daq; // goes before its instrument
    bool releaseOnError = false;
    int results = 0;
    int code = 0;
    int errors = 0;

    Bench()
    {
        Hp34970Test::KnowMainframe(unit);
        unit.On("FETCh?", "+1.0E+00");
    }
    /// Opens the driver with the client bound and one channel set.
    Hp34970& Open()
    {
        daq = std::make_unique<Hp34970>();
        if (!unit.StartHislip())
            return *daq;
        TestSupport::PointAt(*daq, unit, "34970A");
        daq->scanDoneOutput.Connect(this, &Bench::OnDone);
        daq->visaErrorOutput.Connect(this, &Bench::OnError);
        daq->SetChannel(101, Hp34970::ChannelSettings(Hp34970::Voltage));
        daq->Open();
        return *daq;
    }
    void OnDone(const Vyr::ProcessCompletionEvent& e)
    {
        ++results;
        code = e.code;
        daq.reset();
    }
    void OnError(const Vyr::ProcessStatusEvent& e)
    {
        // The session's own VISA error of a timed-out read is not the driver's reason.
        if (e.text.rfind("Session ", 0) == 0)
            return;
        ++errors;
        if (releaseOnError)
            daq.reset();
    }
};

struct Case
{
    const char* name;
    /// Starts what ends the scan; the driver may be gone when it returns.
    std::function<void(Bench&, Hp34970&)> start;
    int code;     // of the scan-done event; 0 for the status byte of a request
    int results;  // scan-done events heard
    int errors;   // reasons heard first
    bool onError; // the client lets go at the reason
};

const Case cases[] = {
    {"done", [](Bench&, Hp34970& d) { d.StartScan(true); }, 0, 1, 0, false},
    {"readings that hold no number",
     [](Bench& b, Hp34970& d) {
         b.unit.On("FETCh?", "junk");
         d.StartScan(true);
     },
     Hp34970::ReadingsLostCode, 1, 1, false},
    {"the fetch timed out",
     [](Bench& b, Hp34970& d) {
         b.unit.On("FETCh?", Answers());
         d.SetTimeout(300);
         d.StartScan(true);
     },
     Hp34970::ReadingsLostCode, 1, 1, false},
    {"the deadline",
     [](Bench& b, Hp34970& d) {
         b.unit.SetOperation("INIT", Operation::Held());
         d.SetScanDeadline(200);
         d.StartScan(true);
     },
     Hp34970::ScanExpiredCode, 1, 1, false},
    {"a cancel",
     [](Bench& b, Hp34970& d) {
         b.unit.SetOperation("INIT", Operation::Held());
         d.StartScan(true);
         d.CancelScan(); // released within
     },
     Hp34970::ScanCancelledCode, 1, 0, false},
    {"a Configure while the scan runs",
     [](Bench& b, Hp34970& d) {
         b.unit.SetOperation("INIT", Operation::Held());
         d.StartScan(true);
         b.unit.On("*OPC?", "1");
         d.Configure(); // released within
     },
     Hp34970::ScanCancelledCode, 1, 0, false},
    {"a start without its service-request enable",
     [](Bench& b, Hp34970& d) {
         b.unit.On("*SRE?", Answers());
         d.SetTimeout(300);
         d.StartScan(true); // released within
     },
     Hp34970::ReadingsLostCode, 1, 1, false},
    {"a start on a closed session",
     [](Bench&, Hp34970& d) {
         d.Close();
         d.StartScan(true); // released within
     },
     Hp34970::ReadingsLostCode, 1, 1, false},
    {"the connection lost",
     [](Bench& b, Hp34970& d) {
         b.unit.SetOperation("INIT", Operation::Held());
         d.StartScan(true);
         b.unit.Transport().Stop();
     },
     Hp34970::ReadingsLostCode, 1, 1, false},
    {"at the reason of readings that hold no number",
     [](Bench& b, Hp34970& d) {
         b.unit.On("FETCh?", "junk");
         d.StartScan(true);
     },
     0, 0, 1, true},
    {"at the reason of a start that cannot begin",
     [](Bench& b, Hp34970& d) {
         b.unit.On("*ESE?", Answers());
         d.SetTimeout(300);
         d.StartScan(true); // released within
     },
     0, 0, 1, true},
    {"at the reason Configure stopped",
     [](Bench& b, Hp34970& d) {
         b.unit.On("*SRE?", Answers());
         d.SetTimeout(300);
         d.Configure(); // released within
     },
     0, 0, 1, true},
};

TEST(Hp34970Release, AClientMayReleaseTheDriverAtEveryEndOfAScan)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.releaseOnError = c.onError;
        Hp34970& d = b.Open();
        ASSERT_TRUE(d.IsOpen());
        c.start(b, d);
        ASSERT_TRUE(PumpUntil([&] { return b.daq == nullptr; }, 20000));
        // Whatever was still on its way went with the driver.
        PumpFor(100);
        EXPECT_EQ(c.results, b.results);
        EXPECT_EQ(c.errors, b.errors);
        if (c.results == 1 && c.code == 0) {
            EXPECT_NE(0, b.code & 0x20) << b.code;
        } else if (c.results == 1) {
            EXPECT_EQ(c.code, b.code);
        }
    }
}

} // namespace test_hp34970_release
