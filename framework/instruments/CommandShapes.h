// The command shapes every driver builds its lines from: a number after a header, a
// number read back, a code written as its mnemonic and read back by searching the reply,
// an on/off switch. Each family's base derives from CommandShapes; it holds no data and
// adds no virtual operation, so a driver is a VisaScpi with these helpers.
//
//     SendNumber("SOUR:FREQ ", hz);                   // "SOUR:FREQ 1.2345679e+08"
//     SendNumber(":SOUR:FREQ:CW ", hz, 6, " Hz");     // stream default digits, a unit
//     SendNumber("FREQ:STARt ", hz, FrequencyNumber); // a family's own number writer
//     double v = QueryNumber("SOUR:VOLT?");           // 0, and said, when the reply is no number
//     int n = QueryInteger("AVER:COUN?");             // the same for a count or a flag
//     SendInteger("ROUTe:MONitor ", 101);             // a whole number in decimal
//     SendCount("AVER:COUN ", n, "AVER:COUN AUTO");    // a count whose 0 is a line of its own
//     SendCode("SOUR:FUNC:SHAP ", code, kShapes);     // nothing for a code without mnemonic
//     int w = QueryCode("SOUR:FUNC:SHAP?", kShapes, Arbitrary);
//     int t = QueryNamedCode("TRIG:SOUR?", kSources, 0, "trigger source"); // said when none
//     SendSwitch("OUTP:SYNC ", on);                   // "ON" / "OFF"
//     bool s = QuerySwitch("OUTP:SYNC?");             // reply contains "ON"
//     SendSwitch("ROSC:SOUR ", external, "EXT", "INT"); // the instrument's own tokens
//     bool w = QuerySwitchUnless("UNIT:POW?", "DBM");  // on unless the reply names "DBM"
//     bool b = QueryState("BM:STAT?");                // "1" or a reply containing "ON"
//
// The number writer is the family's: with a count of digits, the value as a classic-locale
// stream writes it (ClassicNumberText); with a writer, the line carries what the writer
// makes of the value. Either way a NaN or an infinity is refused with Vyr::Exception
// before anything goes out, so a setter that stores the value first stores it only after
// SendNumber (or RequireFinite) has taken it.
//
// Each helper is one Send or one Query, so it runs under the session's I/O lock.
#pragma once

#include "framework/instruments/VisaScpi.h"

#include <cstddef>
#include <locale>
#include <sstream>
#include <string>

namespace Vyr {

/// A string stream in the classic C locale: numbers as the instruments read them, with the
/// C library's exponent (a sign and at least two digits: "5e+07", "1.5e-05") whatever the
/// process locale. The framework's TextStream writes three exponent digits and is not
/// used for command lines.
///
///     Vyr::ClassicTextStream s;
///     s << "FREQ " << 50e6;     // "FREQ 5e+07" (the stream's default 6 digits)
class ClassicTextStream : public std::ostringstream
{
public:
    ClassicTextStream() { imbue(std::locale::classic()); }

    /// Empties the text; precision and flags stay as they are.
    void Restart() { str(std::string()); }
};

/// The value as a ClassicTextStream writes it with this precision: in the
/// default notation at most `digits` significant digits, no trailing zeros, an exponent
/// with a sign and at least two digits ("1.2345679e+08", "1e-06", "0.5"); scientific,
/// `digits` after the point ("6.250000e-10").
std::string ClassicNumberText(double value, int digits, bool scientific = false);

/// The value as a ClassicTextStream writes it at its default precision (6 digits:
/// "5e+07", "0.666667"); a NaN or an infinity is written as the stream writes it.
std::string StreamNumber(double value);

/// "ON" or "OFF".
const char* OnOff(bool on);

/// Whether the text holds the part anywhere (case-sensitive).
bool Contains(const std::string& text, const std::string& part);

/// Throws Vyr::Exception ("<header> refused: nan is not a finite number") for a NaN or an
/// infinity, which no instrument reads as a number; the header names the command, its
/// trailing blanks and commas left out. Every family's number writer refuses with it.
void RequireFiniteNumber(double value, const std::string& header);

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
    /// The first row whose mnemonic the text contains (case-sensitive); null when none does.
    const CodeMnemonic* Named(const std::string& text) const;
    /// The code of that row; `fallback` when none.
    int Decode(const std::string& text, int fallback) const;

private:
    const CodeMnemonic* rows;
    std::size_t count;
};

class CommandShapes : public VisaScpi
{
protected:
    /// A family's own way of writing a number into a command line.
    using NumberWriter = std::string (*)(double value);

    /// The precision most generator commands set on their stream.
    static constexpr int kCommandDigits = 8;
    /// A stream's default precision, for drivers that leave it.
    static constexpr int kStreamDigits = 6;

    CommandShapes() = default;

    /// RequireFiniteNumber, for the family's setters.
    static void RequireFinite(double value, const std::string& header)
    {
        RequireFiniteNumber(value, header);
    }

    /// header + the number with this many digits + suffix, sent; nothing is read back. A
    /// value that is not finite is refused (RequireFinite) and nothing is sent.
    void SendNumber(const std::string& header, double value, int digits = kCommandDigits,
                    const std::string& suffix = std::string());
    /// header + the writer's text of the value + suffix, sent as the writer makes it; a
    /// value that is not finite is refused as above.
    void SendNumber(const std::string& header, double value, NumberWriter writer,
                    const std::string& suffix = std::string());
    /// header + the integer in decimal + suffix, sent ("ROUTe:MONitor 101").
    void SendInteger(const std::string& header, long long value,
                     const std::string& suffix = std::string());
    /// A count whose 0 has a line of its own: header + the count + suffix, or `zeroLine`
    /// for 0 ("AVER:COUN 16" / "AVER:COUN AUTO", "VAVG 8;" / "VAVG OFF;").
    void SendCount(const std::string& header, long long count, const std::string& zeroLine,
                   const std::string& suffix = std::string());
    /// The reply to the query read as a double. A reply that does not begin with a number
    /// (none came, text) reads 0, and visaErrorOutput names the query and what came back
    /// ("FREQ?: no number in \"junk\""), so that a failed read is never silent. Closed,
    /// it reads 0 and says nothing (no query was made).
    double QueryNumber(const std::string& query);
    /// The reply to the query read as an int by the auto-base rule (ToIntAutoBase: "0x1F"
    /// hexadecimal, "010" octal); failures as for QueryNumber: 0, said when open.
    int QueryInteger(const std::string& query);
    /// header + the code's mnemonic; for a code without one, header + fallback when a
    /// fallback is given, otherwise nothing is sent.
    void SendCode(const std::string& header, int code, const CodeTable& table,
                  const char* fallback = nullptr);
    /// The code of the first mnemonic the reply contains, in table order; `fallback` when
    /// none (an empty reply included).
    int QueryCode(const std::string& query, const CodeTable& table, int fallback);
    /// The same for a setting whose every reply names one of the table's mnemonics: a reply
    /// that names none (none came, text) reads `fallback`, and visaErrorOutput names the
    /// query and what came back ("TRIG:SOUR?: no trigger source in \"junk\""). Closed, it
    /// reads `fallback` and says nothing (no query was made).
    int QueryNamedCode(const std::string& query, const CodeTable& table, int fallback,
                       const char* what);
    /// header + the token of the state.
    void SendSwitch(const std::string& header, bool on, const char* onToken = "ON",
                    const char* offToken = "OFF");
    /// The switches and states below read an empty reply (none came, a bare line end) as
    /// they read any other, and say it on visaErrorOutput ("OUTP?: no state in the reply
    /// (none came)"); closed, nothing is asked or said.
    /// True when the reply contains the on token; false otherwise, an empty reply included.
    bool QuerySwitch(const std::string& query, const char* onToken = "ON");
    /// A switch whose reply is judged by its off token ("W" / "DBM": watts unless the reply
    /// names dBm): true unless the reply contains the off token, an empty reply included.
    bool QuerySwitchUnless(const std::string& query, const char* offToken);
    /// A SCPI boolean state, in either form the instruments answer: true for the reply
    /// "1" or one that contains the on token; "0", "OFF" and an empty reply are false.
    bool QueryState(const std::string& query, const char* onToken = "ON");

private:
    /// The reply to a switch or state query, an empty one said.
    std::string QueryStateReply(const std::string& query);
    /// The reply parsed; 0 when closed, and 0 said on visaErrorOutput when it holds none.
    template <typename T>
    T QueryParsed(const std::string& query, T (*parse)(const std::string&, bool*));
};

} // namespace Vyr
