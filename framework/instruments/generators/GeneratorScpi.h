// What every signal-generator driver shares: the waveform and amplitude-unit codes and the
// command shapes the drivers build their lines from (a number after a header, a code
// written as its mnemonic and read back by searching the reply, an on/off switch). Both
// generator interfaces derive from this class; it holds no data and adds no virtual
// operation, so a driver is a VisaScpi with these helpers.
//
//     SendNumber("SOUR:FREQ ", hz);                  // "SOUR:FREQ 1.2345679e+08"
//     SendNumber(":SOUR:FREQ:CW ", hz, 6, " Hz");    // stream default digits, a unit
//     double v = QueryNumber("SOUR:VOLT?");          // 0 when the reply is no number
//     SendCode("SOUR:FUNC:SHAP ", code, kShapes);    // nothing for a code without mnemonic
//     int w = QueryCode("SOUR:FUNC:SHAP?", kShapes, Arbitrary);
//     SendSwitch("OUTP:SYNC ", on);                  // "ON" / "OFF"
//     bool s = QuerySwitch("OUTP:SYNC?");            // reply contains "ON"
//     bool b = QueryState("BM:STAT?");               // "1" or a reply containing "ON"
//
// A NaN or an infinity is never sent as text: the number helpers refuse it with
// Vyr::Exception before anything goes out (a limited setter limits an infinity first).
//
// Each helper is one Send or one Query, so it runs under the session's I/O lock.
#pragma once

#include "framework/instruments/VisaScpi.h"

#include <cstddef>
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

/// One row of a driver's code table: the code and the mnemonic the instrument uses for it.
struct CodeMnemonic
{
    int code;
    const char* mnemonic;
};

/// A view of a static code table, rows in code order.
class CodeTable
{
public:
    template <std::size_t N> CodeTable(const CodeMnemonic (&table)[N]) : rows(table), count(N) {}

    const CodeMnemonic* begin() const { return rows; }
    const CodeMnemonic* end() const { return rows + count; }
    /// The mnemonic of the code; null when the table has none.
    const char* Find(int code) const;
    /// The code of the first row whose mnemonic the text contains (case-sensitive);
    /// `fallback` when none does.
    int Decode(const std::string& text, int fallback) const;

private:
    const CodeMnemonic* rows;
    std::size_t count;
};

class GeneratorScpi : public VisaScpi
{
public:
    /// The precision most generator commands set on their stream.
    static constexpr int kCommandDigits = 8;
    /// A stream's default precision, for drivers that leave it.
    static constexpr int kStreamDigits = 6;

    /// The value as a C-locale stream writes it with this precision in its default
    /// notation: at most `digits` significant digits, no trailing zeros, exponent form with
    /// a sign and at least two digits ("1.2345679e+08", "1e-06", "0.5").
    static std::string NumberText(double value, int digits);

    /// Whether the code is one of the three amplitude units. A driver that stores a unit
    /// unchecked sends no amplitude line (and no query without a header) for another code.
    static bool IsAmplitudeUnit(int code) { return code == Vpp || code == Vrms || code == Dbm; }

    /// A peak-to-peak value in the amplitude unit, for the load; a code that is no unit
    /// gets the value as it is.
    static double VppInUnit(double vpp, int unit, double loadOhms);

    /// Limits the value to [low, high] (a NaN passes unchanged, to be refused when sent).
    static double Limit(double value, double low, double high);

    /// Throws Vyr::Exception ("<header> refused: ...") for a NaN or an infinity, which no
    /// instrument reads as a number; the header names the command in the message.
    static void RequireFinite(double value, const std::string& header);

    /// The short SCPI shape names in code order: "SIN", "SQU", "TRI", "RAMP", "NOIS",
    /// "DC" (no pulse, no arbitrary).
    static const CodeTable& ScpiShapes();
    /// The SCPI voltage unit names in code order: "VPP", "VRMS", "DBM".
    static const CodeTable& ScpiUnits();

protected:
    GeneratorScpi() = default;

    /// header + the number + suffix, sent; nothing is read back. A value that is not
    /// finite is refused (RequireFinite) and nothing is sent.
    void SendNumber(const std::string& header, double value, int digits = kCommandDigits,
                    const std::string& suffix = std::string());
    /// header + EngineeringCommandText(value, unit), sent; a value that is not finite is
    /// refused and nothing is sent.
    void SendEngineering(const std::string& header, double value, const std::string& unit);
    /// The reply to the query read as a double; 0 when it does not begin with a number.
    double QueryNumber(const std::string& query);
    /// header + the code's mnemonic; for a code without one, header + fallback when a
    /// fallback is given, otherwise nothing is sent.
    void SendCode(const std::string& header, int code, const CodeTable& table,
                  const char* fallback = nullptr);
    /// The code of the first mnemonic the reply contains, in table order; `fallback` when
    /// none (an empty reply included).
    int QueryCode(const std::string& query, const CodeTable& table, int fallback);
    /// header + the token of the state.
    void SendSwitch(const std::string& header, bool on, const char* onToken = "ON",
                    const char* offToken = "OFF");
    /// True when the reply contains the on token; false otherwise, an empty reply included.
    bool QuerySwitch(const std::string& query, const char* onToken = "ON");
    /// A SCPI boolean state, in either form the instruments answer: true for the reply
    /// "1" or one that contains the on token; "0", "OFF" and an empty reply are false.
    bool QueryState(const std::string& query, const char* onToken = "ON");
};

} // namespace Vyr
