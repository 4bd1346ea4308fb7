// What a generator answers for an operation its instrument has no command for: the call
// is ignored, nothing goes on the wire, and the getter gives a fixed reading. A driver
// derives from ArbDefaults (a function generator) or RfArbDefaults (an RF generator)
// instead of the interface and writes only the commands its instrument has; the
// frequency and the amplitude stay pure, as every generator has them.
//
//     class Fg100 : public ArbDefaults        // no offset, load or reference command...
//     {
//     public:
//         void SetFrequency(double hertz) override;  // "FREQ 1000"
//         ...                                        // its other commands
//     };
//
// The readings: one channel (any channel asked for is channel 0), the output always on (no
// output switch), the internal reference, the amplitude unit Vpp (ArbDefaults) or dBm
// (RfArbDefaults); a function generator's sine, offset and pulse width 0.0, a 50-ohm load
// and the spare flag false (its duty cycle 50.0, phase 0.0 and empty screen image are
// VisaArbBase's own bodies); an RF generator's modulation off. A two-channel driver
// writes its channel members itself. A driver whose instrument has every command derives
// from the interface (RigolDG9xx, whose spare flag is the interface's true).
#pragma once

#include "framework/instruments/generators/VisaArbBase.h"
#include "framework/instruments/generators/VisaRfArbBase.h"

namespace Vyr {

/// The answers both interfaces share; `unit` is the amplitude unit read back.
template <class Interface, int unit> class GeneratorDefaults : public Interface
{
public:
    int GetChannelCount() override { return 1; }
    void SetChannel(int) override {}
    int GetChannel() override { return 0; }
    void SetAmplitudeUnit(int) override {}
    int GetAmplitudeUnit() override { return unit; }
    void SetOutputEnabled(bool) override {}
    bool IsOutputEnabled() override { return true; }
    void SetReferenceSource(bool) override {}
    bool GetReferenceSource() override { return false; }

protected:
    GeneratorDefaults() = default;
};

/// A function generator's: the answers above, the amplitude in volts peak-to-peak.
class ArbDefaults : public GeneratorDefaults<VisaArbBase, Vpp>
{
public:
    void SetWaveform(int) override {}
    /// A sine source.
    int GetWaveform() override { return Sine; }
    void SetOffset(double) override {}
    double GetOffset() override { return 0.0; }
    void SetPulseWidth(double) override {}
    double GetPulseWidth() override { return 0.0; }
    void SetHighImpedanceLoad(bool) override {}
    /// A 50-ohm load.
    bool IsHighImpedanceLoad() override { return false; }
    /// False, as on every driver but the DG800/DG900's.
    bool GetSpareFlag() override { return false; }

protected:
    ArbDefaults() = default;
};

/// An RF generator's: the answers above, the level in dBm.
class RfArbDefaults : public GeneratorDefaults<VisaRfArbBase, Dbm>
{
public:
    void SetModulationEnabled(bool) override {}
    bool IsModulationEnabled() override { return false; }

protected:
    RfArbDefaults() = default;
};

} // namespace Vyr
