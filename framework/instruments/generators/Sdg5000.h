// The driver of the SDG two-channel arbitrary/function generators. Every per-channel
// command and query begins with the selected channel's prefix ("C1", "C2"); parameters go
// through the basic-wave command (":BSWV" and a key) and are read back from the comma-
// separated ":BSWV?" reply by key or position. Numbers go out with 8 significant digits.
//
//     Vyr::Sdg5000 sdg;                      // made by ArbInstrument for the SDG models
//     sdg.SetChannel(1);                     // any non-zero channel is the second output
//     sdg.SetFrequency(1000);                // "C2:BSWV FRQ,1000"
//     sdg.SetOffset(0.5);                    // "C2:BSWV OFST, 0.5"
//     sdg.SetAmplitudeUnit(Vyr::Vrms);       // this channel's unit; sends nothing
//     sdg.SetAmplitude(1);                   // "C2:BSWV AMP,2.8284271" (always Vpp)
//     double f = sdg.GetFrequency();         // "C2:BSWV?", the value after "FRQ"
//     std::string image = sdg.GetScreenImage(); // "SCDP": a block, or a BMP file bare
//
// Amplitudes travel as volts peak-to-peak; the driver converts from and to each channel's
// unit at the 50 ohm reference load in both directions, whatever load is set, so a dBm
// level means what it means on the other generators. A NaN or an infinity is refused
// (Vyr::Exception), not sent. A number read from a reply that holds none for its key (the
// key missing, its value no number, no reply) is 0, and visaErrorOutput says so ("C1:BSWV?:
// no number for PERI in ...").
//
// Threads: the selected channel and the units are read when a command is built; a holder
// driving both outputs from several threads serialises SetChannel with what follows it.
#pragma once

#include "framework/instruments/generators/GeneratorDefaults.h"

#include <atomic>
#include <string>

namespace Vyr {

class Sdg5000 : public ArbDefaults
{
public:
    /// The reference load of every dBm conversion.
    static constexpr double kReferenceLoadOhms = 50.0;

    Sdg5000() = default;

    int GetChannelCount() override;
    /// The screen image bytes (see ReadScreenImage); empty when the reply holds no image,
    /// and visaErrorOutput says why. Closed: empty, nothing said.
    std::string GetScreenImage() override;
    /// 1 for any non-zero channel, else 0; sends nothing.
    void SetChannel(int channel) override;
    int GetChannel() override;
    void SetFrequency(double hertz) override;
    double GetFrequency() override;
    void SetDutyCycle(double percent) override;
    double GetDutyCycle() override;
    /// Converted to Vpp from the channel's unit; nothing is sent for a unit other than
    /// Vpp, Vrms and dBm.
    void SetAmplitude(double value) override;
    /// Read as Vpp and converted to the channel's unit (as read for another unit).
    double GetAmplitude() override;
    /// Stores the code unchecked for the selected channel; sends nothing.
    void SetAmplitudeUnit(int unit) override;
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
    /// Triangle and ramp both send "RAMP"; a code outside 0..7 sends nothing.
    void SetWaveform(int waveform) override;
    /// Never Triangle: a triangle reads back as Ramp.
    int GetWaveform() override;
    void SetOffset(double volts) override;
    double GetOffset() override;
    void SetPulseWidth(double seconds) override;
    double GetPulseWidth() override;
    void SetPhase(double degrees) override;
    double GetPhase() override;
    void SetHighImpedanceLoad(bool high) override;
    bool IsHighImpedanceLoad() override;
    /// "ROSC EXT" / "ROSC INT", whatever channel is selected.
    void SetReferenceSource(bool external) override;
    bool GetReferenceSource() override;

    // Parameters of this family alone, in the instrument's units (volts, seconds).
    void SetHighLevel(double volts);
    double GetHighLevel();
    void SetLowLevel(double volts);
    double GetLowLevel();
    void SetPeriod(double seconds);
    double GetPeriod();
    void SetSymmetry(double percent);
    double GetSymmetry();
    void SetRiseTime(double seconds);
    double GetRiseTime();
    void SetFallTime(double seconds);
    double GetFallTime();
    void SetDelay(double seconds);
    double GetDelay();
    void SetMean(double value);
    double GetMean();
    void SetStandardDeviation(double value);
    double GetStandardDeviation();
    void SetInvertedPolarity(bool inverted);
    bool IsInvertedPolarity();
    void SetSyncOutput(bool on);
    bool IsSyncOutput();

    /// The screen dump, checked. A reply that begins with "#" is a block: its bytes cut to
    /// the declared length, or empty data and the reason (a short or malformed header,
    /// fewer bytes than declared). Some models send the image file bare: a reply without
    /// "#" is the image only when it is a BMP file, "BM" and a size field (bytes 2 to 5,
    /// little-endian) equal to its length (a line feed after it dropped); any other gives
    /// empty data and the reason, as no reply does (a time-out, a closed session).
    BlockData ReadScreenImage();

    /// Queries the command and returns the field after the first field that matches the
    /// key (ASCII case ignored, over the shorter length), with the unit cut off when one is
    /// given and the value ends in it (ASCII case ignored: "1000Hz" gives "1000" for "HZ");
    /// "" when none matches. Empty fields do not count. A command holding CR, LF
    /// or ";" is refused with Vyr::Exception and nothing is sent.
    std::string QueryKeyValue(const std::string& command, const std::string& key,
                              const std::string& unit);
    /// The field at the position (from 0) of the command's reply; "" past the last one.
    /// Refuses a command as QueryKeyValue does.
    std::string QueryField(const std::string& command, unsigned index);

private:
    /// "C1" for channel 0, "C2" for 1.
    static std::string Prefix(int selected);
    /// The prefix of the channel selected now.
    std::string Prefix() const;
    /// The prefix, ":BSWV", the key text as sent (" FRQ,", " OFST, " ...), the number.
    void SendParameter(const std::string& prefix, const char* key, double value);
    /// The number after the key in the prefix's parameter reply, unit cut off.
    double QueryParameter(const std::string& prefix, const char* key, const char* unit);

    std::atomic<int> channel{0};
    std::atomic<int> amplitudeUnit[2] = {Vpp, Vpp};
};

} // namespace Vyr
