// The driver of the 33120A function generator: one output, SCPI headers, numbers with 8
// significant digits. It keeps no state and reads nothing back. The 33120A has no output
// switch (the 33220A driver below has one), no pulse width and no reference command: those
// are ArbDefaults' (the output reads as always on).
//
//     Vyr::Hp33120 gen;                 // made by ArbInstrument for "33120A"
//     gen.SetFrequency(123456789);      // "SOUR:FREQ 1.2345679e+08"
//     gen.SetDutyCycle(150);            // "SOUR:PULS:DCYC 100" (limited to 1..100)
//     gen.SetWaveform(Vyr::Pulse);      // no pulse shape: nothing is sent
//     int w = gen.GetWaveform();        // "SOUR:FUNC:SHAP?"; "USER" reads as Arbitrary
//
// The state getters take both forms of a SCPI answer, "1"/"0" and "ON"/"OFF"; the load
// getter a number of ohms or "MAX". Numbers that are not finite are refused, not sent.
#pragma once

#include "framework/instruments/generators/GeneratorDefaults.h"

namespace Vyr {

class Hp33120 : public ArbDefaults
{
public:
    /// A load answered at or above this many ohms is a high-impedance load (the
    /// instruments set at most 10 kohm and answer their infinity as 9.9E+37).
    static constexpr double kHighImpedanceLoadOhms = 1.0e6;

    Hp33120() = default;

    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    void SetDutyCycle(double percent) override;
    double GetDutyCycle() override;
    /// In the unit SetAmplitudeUnit selected on the instrument; not converted.
    void SetAmplitude(double value) override;
    double GetAmplitude() override;
    /// "VOLT:UNIT VPP", "VRMS" or "DBM"; another code sends the header alone.
    void SetAmplitudeUnit(int unit) override;
    /// The unit the reply names (VPP before VRMS before DBM); dBm for a reply naming none,
    /// which visaErrorOutput says.
    int GetAmplitudeUnit() override;
    void SetWaveform(int waveform) override;
    int GetWaveform() override;
    void SetOffset(double volts) override;
    double GetOffset() override;
    /// "OUTP:LOAD MAX" / "OUTP:LOAD MIN".
    void SetHighImpedanceLoad(bool high) override;
    /// True for a load number at or above kHighImpedanceLoadOhms or a reply holding "MAX".
    bool IsHighImpedanceLoad() override;

    virtual void SetSyncOutput(bool on);
    /// True for "1" or a reply holding "ON".
    virtual bool IsSyncOutput();
    virtual void SetBurstMode(bool on);
    /// True for "1" or a reply holding "ON".
    virtual bool IsBurstMode();
};

/// The driver of the 33220A function generator: the 33120A's commands with a real output
/// switch ("OUTP ON" / "OUTP OFF", read with "OUTP?", answered "1"/"0" or "ON"/"OFF").
class Hp33220 : public Hp33120
{
public:
    Hp33220() = default;

    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
};

} // namespace Vyr
