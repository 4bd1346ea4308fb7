// The driver of the DG1022 two-channel function/arbitrary generator. A command names the
// first channel by its bare header and the second by ":CH2" after the header ("FREQ",
// "FREQ:CH2"); the load and sync commands name none. Numbers go out with the stream's
// default 6 significant digits. The amplitude unit is the instrument's own: it is set and
// read there, and amplitudes pass through unconverted.
//
//     Vyr::RigolDG1022 dg;                 // made by ArbInstrument for "DG1022"
//     dg.SetFrequency(1000);               // "FREQ 1000"
//     dg.SetChannel(1);                    // any non-zero channel is the second output
//     dg.SetAmplitudeUnit(Vyr::Vrms);      // "VOLT:UNIT:CH2 VRMS"
//     dg.SetAmplitude(0.5);                // "VOLT:CH2 0.5", in that unit
//
// No pulse width, reference source or screen image: ArbDefaults' answers, nothing sent.
//
// Threads: the selected channel is read when a command is built; a holder driving both
// outputs from several threads serialises SetChannel with what follows it.
#pragma once

#include "framework/instruments/generators/GeneratorDefaults.h"

#include <atomic>
#include <string>

namespace Vyr {

class RigolDG1022 : public ArbDefaults
{
public:
    RigolDG1022() = default;

    int GetChannelCount() override;
    /// 1 for any non-zero channel, else 0; sends nothing.
    void SetChannel(int channel) override;
    int GetChannel() override;
    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    /// The pulse duty cycle, limited to [1, 100] percent.
    void SetDutyCycle(double percent) override;
    double GetDutyCycle() override;
    /// In the instrument's current unit.
    void SetAmplitude(double value) override;
    double GetAmplitude() override;
    /// A code other than 0, 1 and 2 sends the unit command without a unit.
    void SetAmplitudeUnit(int unit) override;
    /// dBm for a reply naming neither VPP nor VRMS; one naming no unit at all (not DBM
    /// either) is said on visaErrorOutput.
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
    /// Triangle, arbitrary and codes outside 0..7 send nothing.
    void SetWaveform(int waveform) override;
    /// Arbitrary for a reply naming none of the other shapes.
    int GetWaveform() override;
    void SetOffset(double volts) override;
    double GetOffset() override;
    void SetPhase(double degrees) override;
    double GetPhase() override;
    /// "OUTP:LOAD INF" / "OUTP:LOAD 50", whatever channel is selected.
    void SetHighImpedanceLoad(bool high) override;
    bool IsHighImpedanceLoad() override;

    /// "OUTP:SYNC", whatever channel is selected.
    void SetSyncOutput(bool on);
    bool IsSyncOutput();
    /// "BM:STAT", whatever channel is selected.
    void SetBurstMode(bool on);
    bool IsBurstMode();

private:
    /// The header as the selected channel's command: the bare header or header + ":CH2".
    std::string Header(const char* header) const;

    std::atomic<int> channel{0};
};

} // namespace Vyr
