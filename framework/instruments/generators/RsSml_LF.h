// The LF-generator driver of the SML signal generators, driven as a one-channel sine
// source: frequency (0.1 Hz to 1 MHz), amplitude, output and reference oscillator. Shape,
// offset and pulse width have no command: ArbDefaults answers them.
// Numbers go out as engineering text with 9 digits (EngineeringCommandText).
//
// The instrument takes and reports volts peak-to-peak; the driver converts from and to
// its stored unit (Vpp at first). The stored load flag only picks the load of the dBm
// conversion, 200 ohm when set and 50 ohm when clear; it is never sent.
//
//     Vyr::RsSml_LF lf;                   // made by ArbInstrument for "SML01".."SML03"
//     lf.SetFrequency(12345.678);         // ":SOUR2:FREQ:CW 12.3456780 kHz"
//     lf.SetAmplitudeUnit(Vyr::Vrms);     // sends nothing
//     lf.SetAmplitude(1.0);               // ":OUTP2:VOLT 2.82842712 V"
//     lf.SetOutputEnabled(true);          // ":OUTP2 1"
#pragma once

#include "framework/instruments/generators/GeneratorDefaults.h"

#include <atomic>

namespace Vyr {

class RsSml_LF : public ArbDefaults
{
public:
    static constexpr double kHighImpedanceOhms = 200.0;
    static constexpr double kLowImpedanceOhms = 50.0;

    RsSml_LF() = default;

    /// Limited to [0.1, 1e6] hertz.
    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    /// Converted to Vpp from the stored unit; nothing is sent for a code other than 0, 1
    /// and 2.
    void SetAmplitude(double value) override;
    /// Read as Vpp and converted to the stored unit; 0 for another code.
    double GetAmplitude() override;
    /// Stores the code unchecked; sends nothing.
    void SetAmplitudeUnit(int unit) override;
    int GetAmplitudeUnit() override;
    /// ":OUTP2 1" / ":OUTP2 0".
    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
    /// Stores the flag; sends nothing.
    void SetHighImpedanceLoad(bool high) override;
    bool IsHighImpedanceLoad() override;
    void SetReferenceSource(bool external) override;
    bool GetReferenceSource() override;

private:
    double LoadOhms() const { return highImpedance ? kHighImpedanceOhms : kLowImpedanceOhms; }

    std::atomic<int> amplitudeUnit{Vpp};
    std::atomic<bool> highImpedance{false};
};

} // namespace Vyr
