// What a function generator answers for an operation its instrument has no command for.
// A driver derives from ArbDefaults instead of VisaArbBase and writes only the commands
// its instrument has; every other operation is ignored here and reads as below, without
// a line on the wire. The frequency and the amplitude stay pure: every generator has them.
//
//     class Fg100 : public ArbDefaults       // one output, no offset, no load command...
//     {
//     public:
//         void SetFrequency(double hertz) override;  // "FREQ 1000"
//         ...                                        // and its other commands
//     };
//
// The defaults: one channel (count 1; SetChannel ignored, channel 0), amplitude unit Vpp,
// the output always on, a sine, offset and pulse width 0.0, a 50-ohm load, the internal
// reference, the spare flag false; the duty cycle (50.0), phase (0.0) and screen image
// (empty) are the interface's own bodies. A two-channel driver writes its channel members
// itself. A driver whose instrument has every command (RigolDG9xx) derives VisaArbBase.
#pragma once

#include "framework/instruments/generators/VisaArbBase.h"

namespace Vyr {

class ArbDefaults : public VisaArbBase
{
public:
    /// One output channel.
    int GetChannelCount() override;
    void SetChannel(int channel) override;
    int GetChannel() override;
    void SetAmplitudeUnit(int unit) override;
    /// Vpp: the amplitude is volts peak-to-peak.
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    /// No output switch: the output is always on.
    bool IsOutputEnabled() override;
    void SetWaveform(int waveform) override;
    /// A sine source.
    int GetWaveform() override;
    void SetOffset(double volts) override;
    double GetOffset() override;
    void SetPulseWidth(double seconds) override;
    double GetPulseWidth() override;
    void SetHighImpedanceLoad(bool high) override;
    bool IsHighImpedanceLoad() override;
    /// False, as on every driver but the DG800/DG900's.
    bool GetSpareFlag() override;
    void SetReferenceSource(bool external) override;
    /// The internal reference.
    bool GetReferenceSource() override;

protected:
    ArbDefaults() = default;
};

} // namespace Vyr
