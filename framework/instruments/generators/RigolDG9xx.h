// The driver of the DG800 and DG900 two-channel function/arbitrary generators. Every
// per-channel command names the selected channel's subsystem number (":SOURce1",
// ":SOURce2", "OUTP1", "OUTP2"); the load and burst commands name none. Numbers go out as
// engineering text with 8 digits and an exponent suffix ("1.5000000e3"), the duty cycle
// with 6 significant digits. A NaN or an infinity is refused (Vyr::Exception), not sent.
//
//     Vyr::RigolDG9xx dg;                  // made by ArbInstrument for the DG800/DG900 models
//     dg.SetChannel(1);                    // any non-zero channel is the second output
//     dg.SetFrequency(1500);               // ":SOURce2:FREQ 1.5000000e3"
//     dg.SetAmplitudeUnit(Vyr::Vrms);      // this channel's unit; sends nothing
//     dg.SetAmplitude(1);                  // "OUTP:LOAD?", ":SOURce2:VOLTage 2.8284271e0"
//     std::string png = dg.GetScreenImage(); // the PNG bytes of the screen
//
// Amplitudes travel as volts peak-to-peak; the driver converts from and to each channel's
// unit at the load the instrument reports (200 ohm for a high-impedance load, else 50).
//
// Threads: the amplitude set and read and the screen image make two exchanges each and
// hold the I/O lock across them. The selected channel and the units are read when a
// command is built; a holder driving both outputs from several threads serialises
// SetChannel with what follows it.
#pragma once

#include "framework/instruments/generators/VisaArbBase.h"

#include <atomic>
#include <string>

namespace Vyr {

class RigolDG9xx : public VisaArbBase
{
public:
    static constexpr double kHighImpedanceOhms = 200.0;
    static constexpr double kLowImpedanceOhms = 50.0;

    RigolDG9xx() = default;

    int GetChannelCount() override;
    /// The PNG bytes of the screen; empty when the reply is not a whole block, and
    /// visaErrorOutput says why. Closed: empty, nothing said.
    std::string GetScreenImage() override;
    /// 1 for any non-zero channel, else 0; sends nothing.
    void SetChannel(int channel) override;
    int GetChannel() override;
    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    /// The square wave's duty cycle, limited to [1, 100] percent.
    void SetDutyCycle(double percent) override;
    double GetDutyCycle() override;
    /// Converted to Vpp from the channel's unit at the reported load; nothing is sent for
    /// a unit other than Vpp, Vrms and dBm. When the load query fails the last load
    /// reported holds; in dBm with none known nothing is sent (visaErrorOutput says why).
    void SetAmplitude(double value) override;
    /// Read as Vpp and converted to the channel's unit (as read for another unit), at
    /// the load as SetAmplitude takes it (50 ohm while none is known). A level reply that
    /// holds no number reads 0 V, and visaErrorOutput says so; closed, 0 V, and nothing is said.
    double GetAmplitude() override;
    /// Stores the code unchecked for the selected channel; sends nothing.
    void SetAmplitudeUnit(int unit) override;
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
    /// Triangle goes out as the instrument's ramp, ramp as its trapezium; a code outside
    /// 0..7 sends the shape command without a shape.
    void SetWaveform(int waveform) override;
    /// Arbitrary for a reply naming none of the other shapes.
    int GetWaveform() override;
    void SetOffset(double volts) override;
    double GetOffset() override;
    void SetPulseWidth(double seconds) override;
    double GetPulseWidth() override;
    void SetPhase(double degrees) override;
    double GetPhase() override;
    /// "OUTP:LOAD INF" / "OUTP:LOAD 50", whatever channel is selected.
    void SetHighImpedanceLoad(bool high) override;
    bool IsHighImpedanceLoad() override;
    void SetReferenceSource(bool external) override;
    bool GetReferenceSource() override;

    /// "BM:STAT", whatever channel is selected.
    void SetBurstMode(bool on);
    bool IsBurstMode();
    void SetSyncOutput(bool on);
    bool IsSyncOutput();

    /// The screen image, checked: the block's bytes cut to its declared length, or empty
    /// data and the reason (a malformed or short block, no block, a closed session).
    BlockData ReadScreenImage();

    /// The engineering text of a command value: 8 digits, exponent suffix, no unit.
    static std::string ValueText(double value);

private:
    /// ":SOURce1" or ":SOURce2".
    static std::string Source(int selected);
    /// "OUTP1" or "OUTP2".
    static std::string Output(int selected);
    /// "OUTP:LOAD?": 200 ohm for a reply naming INF, 50 for a number; without either the
    /// last load known (0 while none is).
    double LoadOhms();

    std::atomic<int> channel{0};
    std::atomic<int> amplitudeUnits[2] = {Vpp, Vpp};
    std::atomic<double> knownLoadOhms{0.0};
};

} // namespace Vyr
