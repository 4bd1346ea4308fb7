// What every signal-generator driver shares: the waveform and amplitude-unit codes, the
// SCPI shape and unit tables, and the generators' own helpers (a limited value, an
// amplitude in a unit, a number in engineering form). The command shapes themselves are
// the kit's (CommandShapes.h): a generator writes its numbers with a count of digits
// (kCommandDigits unless the instrument's form wants another), so a NaN or an infinity is
// refused before anything goes out, by a limited setter too (Limit leaves it unlimited).
#pragma once

#include "framework/instruments/CommandShapes.h"

#include <string>

namespace Vyr {

/// The waveform codes of every function-generator driver (an int on the interfaces).
enum Waveform : int
{
    Sine = 0,
    Square = 1,
    Triangle = 2,
    Ramp = 3,
    Pulse = 4,
    Noise = 5,
    Dc = 6,
    /// Arbitrary or user waveform; also what a reply naming no other waveform reads as.
    Arbitrary = 7
};

/// The amplitude units of every generator driver, numbered as Amplitude's units.
enum AmplitudeUnit : int
{
    Vpp = 0,
    Vrms = 1,
    Dbm = 2
};

class GeneratorScpi : public CommandShapes
{
protected:
    GeneratorScpi() = default;

    /// Whether the code is one of the three amplitude units. A driver that stores a unit
    /// unchecked sends no amplitude line (and no query without a header) for another code.
    static bool IsAmplitudeUnit(int code) { return code == Vpp || code == Vrms || code == Dbm; }
    /// An amplitude setter's check, before it converts or asks anything: a value that is
    /// not finite is refused (RequireFinite with the command's header: the conversion
    /// would make minus infinity dBm a finite 0 V), and false for a unit code that is no
    /// amplitude unit (Amplitude would read it as rms volts), for which nothing is sent.
    static bool AmplitudeToSend(double value, int unit, const std::string& header)
    {
        RequireFinite(value, header);
        return IsAmplitudeUnit(unit);
    }

    /// A peak-to-peak value in the amplitude unit, for the load; a code that is no unit
    /// gets the value as it is.
    static double VppInUnit(double vpp, int unit, double loadOhms);

    /// Limits a finite value to [low, high]. A NaN or an infinity passes unchanged, to be
    /// refused when sent: an infinity never goes out as the range end.
    static double Limit(double value, double low, double high);

    /// The short SCPI shape names in code order: "SIN", "SQU", "TRI", "RAMP", "NOIS",
    /// "DC" (no pulse, no arbitrary).
    static const CodeTable& ScpiShapes();
    /// The SCPI voltage unit names in code order: "VPP", "VRMS", "DBM".
    static const CodeTable& ScpiUnits();

    /// header + EngineeringCommandText(value, unit), sent; a value that is not finite is
    /// refused and nothing is sent.
    void SendEngineering(const std::string& header, double value, const std::string& unit);

    /// The number at the start of the text (as QueryNumber reads a reply); false, and 0,
    /// when the text does not begin with one, an empty text included. Says nothing: for a
    /// getter that reports the failure itself once it holds no lock and is done.
    static bool ReadNumber(const std::string& text, double& value);

    /// The block's image; when it holds none, visaErrorOutput says why ("<query>: no
    /// screen image: <reason>") and the image is empty. Raised last: nothing of the driver
    /// is touched after it.
    std::string ImageOrReason(const std::string& query, BlockData block);
};

} // namespace Vyr
