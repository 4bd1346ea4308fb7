/*
 * Builds instrument command lines from a header and a value, and turns replies back into numbers,
 * codes and states. The setters end in Send, with numbers checked for finiteness before any text
 * is formed. The getters go through Query; most of them first test IsOpen and then hold one IoLock
 * over the query and the report of an unusable reply. Codes are translated through CodeTable in
 * both directions.
 */
#include "framework/instruments/CommandShapes.h"

#include "framework/core/Exception.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <cmath>

namespace Vyr {

// Default notation changes to an exponent once the value needs more integer digits than the
// precision: with 8 digits, 12345678 stays as it is and 123456789 becomes "1.2345679e+08".
std::string ClassicNumberText(double value, int digits, bool scientific)
{
    ClassicTextStream out;
    if (scientific)
        out << std::scientific;
    out.precision(digits);
    out << value;
    return out.str();
}

std::string StreamNumber(double value)
{
    return ClassicNumberText(value, 6);
}

const char* OnOff(bool on)
{
    return on ? "ON" : "OFF";
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const char* CodeTable::Find(int code) const
{
    for (const CodeMnemonic& row : *this) {
        if (row.code == code)
            return row.mnemonic;
    }
    return nullptr;
}

// Row order decides when one mnemonic is part of another: with SIN listed before SINC, the reply
// "SINC" yields the SIN row.
const CodeMnemonic* CodeTable::Named(const std::string& text) const
{
    for (const CodeMnemonic& row : *this) {
        if (text.find(row.mnemonic) != std::string::npos)
            return &row;
    }
    return nullptr;
}

int CodeTable::Decode(const std::string& text, int fallback) const
{
    const CodeMnemonic* row = Named(text);
    return row != nullptr ? row->code : fallback;
}

void RequireFiniteNumber(double value, const std::string& header)
{
    if (std::isfinite(value))
        return;
    // The command's name without the separator its value would follow.
    std::string name = Trim(header);
    // A loop because blanks and commas may alternate: "LEV 1 , " is reported as "LEV 1".
    while (!name.empty() && (name.back() == ',' || name.back() == ' '))
        name.pop_back();
    throw Exception(name + " refused: " + StreamNumber(value) + " is not a finite number");
}

void CommandShapes::SendNumber(const std::string& header, double value, int digits,
                               const std::string& suffix)
{
    RequireFinite(value, header);
    Send(header + ClassicNumberText(value, digits) + suffix);
}

void CommandShapes::SendNumber(const std::string& header, double value, NumberWriter writer,
                               const std::string& suffix)
{
    // The refusal comes first, so the family's writer is not called with a NaN or an infinity.
    RequireFinite(value, header);
    Send(header + writer(value) + suffix);
}

void CommandShapes::SendInteger(const std::string& header, long long value,
                                const std::string& suffix)
{
    Send(header + std::to_string(value) + suffix);
}

// The zero line is sent exactly as given, without header or suffix, so it must be a complete
// command. Negative counts go out as ordinary numbers.
void CommandShapes::SendCount(const std::string& header, long long count,
                              const std::string& zeroLine, const std::string& suffix)
{
    if (count == 0)
        Send(zeroLine);
    else
        SendInteger(header, count, suffix);
}

template <typename T>
T CommandShapes::QueryParsed(const std::string& query, T (*parse)(const std::string&, bool*))
{
    // Closed, nothing is asked and nothing is said: the getter gives what "" reads.
    if (!IsOpen())
        return T(0);
    // Across the report too: a time-out of the query is raised after it.
    IoLock lock(*this);
    const std::string reply = Query(query);
    bool ok = !reply.empty();
    const T value = parse(reply, &ok);
    // The flag decides, not the value, since a genuine reading of 0 looks the same as a failed
    // one.
    if (ok)
        return value;
    ReportNoValue(query, reply, "number");
    return T(0);
}

double CommandShapes::QueryNumber(const std::string& query)
{
    return QueryParsed<double>(query, ParseDouble);
}

int CommandShapes::QueryInteger(const std::string& query)
{
    return QueryParsed<int>(query, ParseIntAutoBase);
}

// The table comes first, then the fallback. A null fallback makes an unknown code a silent no-op,
// leaving the instrument's setting as it was.
void CommandShapes::SendCode(const std::string& header, int code, const CodeTable& table,
                             const char* fallback)
{
    const char* mnemonic = table.Find(code);
    if (mnemonic == nullptr)
        mnemonic = fallback;
    if (mnemonic != nullptr)
        Send(header + mnemonic);
}

// Unlike QueryNamedCode, this does not report a reply that matches no row; the caller sees only
// the fallback.
int CommandShapes::QueryCode(const std::string& query, const CodeTable& table, int fallback)
{
    return table.Decode(Query(query), fallback);
}

int CommandShapes::QueryNamedCode(const std::string& query, const CodeTable& table, int fallback,
                                  const char* what)
{
    if (!IsOpen())
        return fallback;
    // Across the report too, as for a number.
    IoLock lock(*this);
    const std::string reply = Query(query);
    if (const CodeMnemonic* row = table.Named(reply))
        return row->code;
    ReportNoValue(query, reply, what);
    return fallback;
}

void CommandShapes::SendSwitch(const std::string& header, bool on, const char* onToken,
                               const char* offToken)
{
    Send(header + (on ? onToken : offToken));
}

// Common source of the three state getters. Closed and empty both come back as an empty string, so
// each getter's own test settles what that means.
std::string CommandShapes::QueryStateReply(const std::string& query)
{
    if (!IsOpen())
        return std::string();
    // Across the report too, as for a number.
    IoLock lock(*this);
    const std::string reply = Query(query);
    if (reply.empty())
        ReportNoValue(query, reply, "state");
    return reply;
}

// The on token must not occur inside a reply that means off: "NONE", for instance, contains "ON".
bool CommandShapes::QuerySwitch(const std::string& query, const char* onToken)
{
    return QueryStateReply(query).find(onToken) != std::string::npos;
}

// An empty string lacks the off token, so a closed session reads true here, while QuerySwitch and
// QueryState read false.
bool CommandShapes::QuerySwitchUnless(const std::string& query, const char* offToken)
{
    return QueryStateReply(query).find(offToken) == std::string::npos;
}

bool CommandShapes::QueryState(const std::string& query, const char* onToken)
{
    const std::string reply = QueryStateReply(query);
    // The digit must be the whole reply, so "10" does not count as on; the token may stand
    // anywhere.
    return reply == "1" || reply.find(onToken) != std::string::npos;
}

} // namespace Vyr
