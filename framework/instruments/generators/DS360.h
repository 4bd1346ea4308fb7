// The driver of the DS360 generator: short mnemonics with numeric codes, one output,
// numbers with the stream's default 6 significant digits, nothing limited. The amplitude
// unit lives in the driver (Vpp at first) and only picks the suffix of the amplitude
// command ("AMPL 1 VP") and query ("AMPL?VP"). Sine, square and noise are its shapes. It
// has no duty cycle (it reads 100.0), pulse width or reference command; ArbDefaults
// answers the last two.
//
//     Vyr::DS360 gen;                      // made by ArbInstrument for "DS360"
//     gen.SetAmplitudeUnit(Vyr::Dbm);      // sends nothing
//     gen.SetAmplitude(-3.5);              // "AMPL -3.5 DM"
//     gen.SetWaveform(Vyr::Noise);         // "FUNC 2"
#pragma once

#include "framework/instruments/generators/GeneratorDefaults.h"

#include <atomic>

namespace Vyr {

class DS360 : public ArbDefaults
{
public:
    DS360() = default;

    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    /// Always 100.0.
    double GetDutyCycle() override;
    void SetAmplitude(double value) override;
    double GetAmplitude() override;
    /// Stores the code unchecked; sends nothing. A code other than Vrms and Dbm uses Vpp.
    void SetAmplitudeUnit(int unit) override;
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
    /// Square and noise have codes; every other waveform sends sine.
    void SetWaveform(int waveform) override;
    /// Square, noise, or sine for any other reply.
    int GetWaveform() override;
    void SetOffset(double volts) override;
    double GetOffset() override;
    /// "TERM 3" (high impedance) or "TERM 0" (50 ohm).
    void SetHighImpedanceLoad(bool high) override;
    bool IsHighImpedanceLoad() override;

    /// The DS360 has none of these four: ignored, false.
    virtual void SetSyncOutput(bool on);
    virtual bool IsSyncOutput();
    virtual void SetBurstMode(bool on);
    virtual bool IsBurstMode();

private:
    /// "VR", "DM" or "VP".
    const char* UnitSuffix() const;

    /// Read without the I/O lock, as HpESG1000A's.
    std::atomic<int> amplitudeUnit{Vpp};
};

} // namespace Vyr
