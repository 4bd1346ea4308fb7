// The driver of the DS360 generator: short mnemonics with numeric codes, one output,
// numbers with the stream's default 6 significant digits, nothing limited. The amplitude
// unit lives in the driver (Vpp at first) and only picks the suffix of the amplitude
// command ("AMPL 1 VP") and query ("AMPL?VP"). Sine, square and noise are its shapes.
//
//     Vyr::DS360 gen;                      // made by ArbInstrument for "DS360"
//     gen.SetAmplitudeUnit(Vyr::Dbm);      // sends nothing
//     gen.SetAmplitude(-3.5);              // "AMPL -3.5 DM"
//     gen.SetWaveform(Vyr::Noise);         // "FUNC 2"
#pragma once

#include "framework/instruments/generators/VisaArbBase.h"

#include <atomic>

namespace Vyr {

class DS360 : public VisaArbBase
{
public:
    DS360() = default;

    int GetChannelCount() override;
    void SetChannel(int channel) override;
    int GetChannel() override;
    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    void SetDutyCycle(double percent) override;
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
    void SetPulseWidth(double seconds) override;
    double GetPulseWidth() override;
    /// "TERM 3" (high impedance) or "TERM 0" (50 ohm).
    void SetHighImpedanceLoad(bool high) override;
    bool IsHighImpedanceLoad() override;
    void SetSpareFlag(bool flag) override;
    bool GetSpareFlag() override;
    void SetReferenceSource(bool external) override;
    bool GetReferenceSource() override;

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
