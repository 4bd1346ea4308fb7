// The RF driver of the SML signal generators: carrier frequency, RF level, RF output,
// modulation, reference oscillator and burst. Frequencies and volt levels go out as
// engineering text with 9 digits (EngineeringCommandText); dBm levels with up to 9
// significant digits, limited to -135..20 dBm. The amplitude unit lives in the driver
// (dBm at first) and only picks the form of the level command and query.
//
//     Vyr::RsSml rf;                      // made by RfArbInstrument for "SML03"
//     rf.SetFrequency(1.5e9);             // ":SOUR:FREQ:CW 1.50000000 GHz"
//     rf.SetAmplitude(25);                // ":POW 20 dBm"
//     rf.SetAmplitudeUnit(Vyr::Vrms);     // sends nothing
//     rf.SetAmplitude(0.5);               // ":SOUR:POW:LEV:IMM:AMPL 500.000000 mV"
//
// The LF output of the same instrument is RsSml_LF's, a driver object of its own.
#pragma once

#include "framework/instruments/generators/GeneratorDefaults.h"

#include <atomic>

namespace Vyr {

class RsSml : public RfArbDefaults
{
public:
    RsSml() = default;

    /// Not limited.
    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    /// Units 0 and 1: volts as given (no peak-to-peak/rms conversion); 2: dBm. Nothing
    /// is sent for another stored code.
    void SetAmplitude(double value) override;
    /// The reply's number as it comes; 0 and no query for a code other than 0, 1 and 2.
    double GetAmplitude() override;
    /// Stores the code unchecked; sends nothing.
    void SetAmplitudeUnit(int unit) override;
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    /// True when the reply contains "1".
    bool IsOutputEnabled() override;
    void SetModulationEnabled(bool on) override;
    bool IsModulationEnabled() override;
    void SetReferenceSource(bool external) override;
    bool GetReferenceSource() override;

    virtual void SetBurst(bool on);
    virtual bool IsBurst();

private:
    /// Read without the I/O lock: a unit change and a level command from two threads are
    /// not ordered.
    std::atomic<int> amplitudeUnit{Dbm};
};

} // namespace Vyr
