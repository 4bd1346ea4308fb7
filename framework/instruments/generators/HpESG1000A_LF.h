// The LF output of the ESG signal generators driven as a function generator: frequency
// (0.1 Hz to 50 kHz), amplitude (0 to 5, in the instrument's own unit), shape, output and
// burst. Numbers go out with the stream's default 6 significant digits, limited first.
// It has no offset, load, duty cycle, pulse width or reference setting (ArbDefaults
// answers them) and no unit command: its unit reads as dBm. The output and burst getters
// take "1"/"0" as well as "ON"/"OFF".
//
//     Vyr::HpESG1000A_LF lf;             // made by ArbInstrument for the ESG models
//     lf.SetFrequency(60000);            // ":LFO:FUNC:FREQ 50000 Hz"
//     lf.SetWaveform(Vyr::Pulse);        // no pulse: ":LFO:FUNC:SHAP SIN"
#pragma once

#include "framework/instruments/generators/GeneratorDefaults.h"

namespace Vyr {

class HpESG1000A_LF : public ArbDefaults
{
public:
    HpESG1000A_LF() = default;

    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    void SetAmplitude(double value) override;
    double GetAmplitude() override;
    /// Always dBm.
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
    /// A code without an LF shape sends sine.
    void SetWaveform(int waveform) override;
    int GetWaveform() override;

    virtual void SetBurst(bool on);
    virtual bool IsBurst();
};

} // namespace Vyr
