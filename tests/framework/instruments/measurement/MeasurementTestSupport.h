// Shared pieces of the measurement-driver tests: a driver opened on a scripted instrument
// over loopback HiSLIP, the exchange check that syncs through the driver's own session,
// and a recorder of the readings a driver raises.
#pragma once

#include "framework/core/SingletonService.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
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

} // namespace MeasurementTest
