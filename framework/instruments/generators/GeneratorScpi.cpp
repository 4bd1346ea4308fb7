#include "framework/instruments/generators/GeneratorScpi.h"

#include "framework/core/Exception.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/Amplitude.h"
#include "framework/instruments/generators/EngineeringCommandText.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace Vyr {

const char* CodeTable::Find(int code) const
{
    for (const CodeMnemonic& row : *this) {
        if (row.code == code)
            return row.mnemonic;
    }
    return nullptr;
}

int CodeTable::Decode(const std::string& text, int fallback) const
{
    for (const CodeMnemonic& row : *this) {
        if (text.find(row.mnemonic) != std::string::npos)
            return row.code;
    }
    return fallback;
}

std::string GeneratorScpi::NumberText(double value, int digits)
{
    // Not the framework's TextStream: generator command forms want the C library's
    // two-digit exponent.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(digits);
    out << value;
    return out.str();
}

const CodeTable& GeneratorScpi::ScpiShapes()
{
    static const CodeMnemonic shapes[] = {{Sine, "SIN"},  {Square, "SQU"}, {Triangle, "TRI"},
                                          {Ramp, "RAMP"}, {Noise, "NOIS"}, {Dc, "DC"}};
    static const CodeTable table(shapes);
    return table;
}

const CodeTable& GeneratorScpi::ScpiUnits()
{
    static const CodeMnemonic units[] = {{Vpp, "VPP"}, {Vrms, "VRMS"}, {Dbm, "DBM"}};
    static const CodeTable table(units);
    return table;
}

double GeneratorScpi::VppInUnit(double vpp, int unit, double loadOhms)
{
    const Amplitude amplitude(vpp, Vpp, loadOhms);
    switch (unit) {
    case Vrms:
        return amplitude.GetVrms();
    case Dbm:
        return amplitude.GetDbm();
    default:
        return vpp;
    }
}

double GeneratorScpi::Limit(double value, double low, double high)
{
    if (value > high)
        return high;
    if (value < low)
        return low;
    return value;
}

void GeneratorScpi::RequireFinite(double value, const std::string& header)
{
    if (std::isfinite(value))
        return;
    // The command's name without the separator its value would follow.
    std::string name = Trim(header);
    while (!name.empty() && (name.back() == ',' || name.back() == ' '))
        name.pop_back();
    throw Exception(name + " refused: " + NumberText(value, kStreamDigits) +
                    " is not a finite number");
}

void GeneratorScpi::SendNumber(const std::string& header, double value, int digits,
                               const std::string& suffix)
{
    RequireFinite(value, header);
    Send(header + NumberText(value, digits) + suffix);
}

void GeneratorScpi::SendEngineering(const std::string& header, double value,
                                    const std::string& unit)
{
    RequireFinite(value, header);
    Send(header + EngineeringCommandText(value, unit));
}

double GeneratorScpi::QueryNumber(const std::string& query)
{
    return ToDouble(Query(query), 0.0);
}

void GeneratorScpi::SendCode(const std::string& header, int code, const CodeTable& table,
                             const char* fallback)
{
    const char* mnemonic = table.Find(code);
    if (mnemonic == nullptr)
        mnemonic = fallback;
    if (mnemonic != nullptr)
        Send(header + mnemonic);
}

int GeneratorScpi::QueryCode(const std::string& query, const CodeTable& table, int fallback)
{
    return table.Decode(Query(query), fallback);
}

void GeneratorScpi::SendSwitch(const std::string& header, bool on, const char* onToken,
                               const char* offToken)
{
    Send(header + (on ? onToken : offToken));
}

bool GeneratorScpi::QuerySwitch(const std::string& query, const char* onToken)
{
    return Query(query).find(onToken) != std::string::npos;
}

bool GeneratorScpi::QueryState(const std::string& query, const char* onToken)
{
    const std::string reply = Query(query);
    return reply == "1" || reply.find(onToken) != std::string::npos;
}

} // namespace Vyr
