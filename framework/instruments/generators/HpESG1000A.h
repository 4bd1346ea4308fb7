// The RF driver of the ESG signal generators: carrier frequency, RF level, RF output,
// modulation and burst; no reference command (RfArbDefaults answers it). Numbers go out
// with the stream's default 6 significant digits. The amplitude unit lives in the driver
// (dBm at first) and only chooses the form of the level command and query: dBm (":POW",
// limited to -135..20 dBm) or volts. The state getters take "1"/"0" as well as
// "ON"/"OFF"; a NaN level or frequency is refused.
//
//     Vyr::HpESG1000A rf;                // made by RfArbInstrument for the ESG models
//     rf.SetFrequency(1234567);          // ":SOUR:FREQ:CW 1.23457e+06 Hz"
//     rf.SetAmplitude(25);               // ":POW 20 dBm"
//     rf.SetAmplitudeUnit(Vyr::Vrms);    // sends nothing
//     rf.SetAmplitude(0.5);              // ":SOUR:POW:LEV:IMM:AMPL 0.5 V"
#pragma once

#include "framework/instruments/generators/GeneratorDefaults.h"

#include <atomic>

namespace Vyr {

class HpESG1000A : public RfArbDefaults
{
public:
    HpESG1000A() = default;

    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    /// Units 0 and 1 send volts, every other stored code dBm.
    void SetAmplitude(double value) override;
    /// The reply's number as it comes, whatever the unit.
    double GetAmplitude() override;
    /// Stores the code unchecked; sends nothing.
    void SetAmplitudeUnit(int unit) override;
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
    void SetModulationEnabled(bool on) override;
    bool IsModulationEnabled() override;

    virtual void SetBurst(bool on);
    virtual bool IsBurst();

private:
    /// Volts for 0 and 1; read as unsigned, so negative codes take the dBm form.
    bool VoltForm() const { return static_cast<unsigned>(amplitudeUnit.load()) <= 1u; }

    /// Read without the I/O lock: a unit change and a level command from two threads are
    /// not ordered.
    std::atomic<int> amplitudeUnit{Dbm};
};

} // namespace Vyr
