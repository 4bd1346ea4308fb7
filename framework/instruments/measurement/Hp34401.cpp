#include "framework/instruments/measurement/Hp34401.h"

#include "framework/core/Exception.h"
#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/BlockHeader.h"

#include <cctype>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string>

namespace Vyr {

namespace {

/// The configure texts of the function codes.
const char* const FunctionCommands[] = {"VOLT:DC", "VOLT:DC:RAT", "VOLT:AC", "CURR:DC",
                                        "CURR:AC", "RES",         "FRES",    "FREQ",
                                        "PER",     "CONT",        "DIOD"};
/// How "CONF?" names them; "DIOD" too, so that diode mode reads back as itself.
const char* const FunctionReplies[] = {"VOLT", "VOLT:RAT", "VOLT:AC", "CURR", "CURR:AC", "RES",
                                       "FRES", "FREQ",     "PER",     "CONT", "DIOD"};
/// Codes up to this one carry range and resolution.
constexpr int LastRangedFunction = 8;
constexpr int FunctionCount = static_cast<int>(std::size(FunctionCommands));

std::string FunctionCommand(int function)
{
    return function >= 0 && function < FunctionCount ? FunctionCommands[function] : "";
}

/// The integration-time keyword of a function code.
std::string NplcKeyword(int function)
{
    switch (function) {
    case VisaDvmBase::VoltAc:
        return "VOLT:AC:NPLC";
    case VisaDvmBase::CurrentDc:
        return "CURR:DC:NPLC";
    case VisaDvmBase::CurrentAc:
        return "CURR:AC:NPLC";
    case VisaDvmBase::Resistance:
        return "RES:NPLC";
    case VisaDvmBase::FourWireResistance:
        return "FRES:NPLC";
    default:
        return "VOLT:DC:NPLC";
    }
}

/// The limits a setting names; a reply naming neither is Value (the setting's number).
const CodeMnemonic Limits[] = {{Hp34401::Minimum, "MIN"}, {Hp34401::Maximum, "MAX"}};
const CodeMnemonic Bandwidths[] = {
    {Hp34401::Minimum, "MIN"}, {Hp34401::Maximum, "MAX"}, {Hp34401::Value, "20"}};
const CodeMnemonic Apertures[] = {
    {Hp34401::Minimum, "MIN"}, {Hp34401::Maximum, "MAX"}, {Hp34401::Value, ".1"}};
/// The trigger source as the reply names it, BUS before IMM before EXT; a reply naming
/// none reads EXT too, and is said.
const CodeMnemonic TriggerReplies[] = {{ScpiBase::TriggerBus, "BUS"},
                                       {ScpiBase::TriggerImmediate, "IMM"},
                                       {ScpiBase::TriggerExternal, "EXT"}};

/// A decimal number as a whole text: sign, digits with at most one point, an exponent.
bool IsDecimalNumber(const std::string& text)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

/// Range and resolution reach the configure line only as a number or a keyword.
void RequireRangeText(const std::string& text, const std::string& what)
{
    ScpiBase::RequireCommandText(text, what);
    const std::string word = ToUpper(text);
    if (word == "MIN" || word == "MAX" || word == "DEF" || word == "AUTO" || IsDecimalNumber(text))
        return;
    throw Exception(what + " refused: \"" + EscapeControls(text) +
                    "\" is not a number or MIN, MAX, DEF or AUTO");
}

} // namespace

Hp34401::Hp34401()
    : reading(
          *this, CompletionVariant::CommonOrder("INIT"),
          [this](const ProcessCompletionEvent& e) { OnMeasurementComplete(e); },
          [this] { OnReadingFailed(); })
{
}

Hp34401::~Hp34401()
{
    // The teardown rule (VisaScpi.h).
    reading.Stop();
    StopCallbacks();
}

void Hp34401::SetConfiguration(const DvmConfiguration& c)
{
    std::string line = "CONF:" + FunctionCommand(c.function);
    if (c.function <= LastRangedFunction) {
        RequireRangeText(c.range, "Range");
        RequireRangeText(c.resolution, "Resolution");
        line += " " + c.range + "," + c.resolution;
    }
    Send(line);
}

DvmConfiguration Hp34401::GetConfiguration()
{
    DvmConfiguration c;
    StringList items;
    items.Tokenize(UnquoteString(Query("CONF?"), '"'), " ,");
    const std::string name = items.At(0);
    for (int code = 0; code < FunctionCount; ++code) {
        if (name == FunctionReplies[code]) {
            c.function = code;
            break;
        }
    }
    c.range = items.At(1);
    c.resolution = items.At(2);
    return c;
}

void Hp34401::SetTriggerSource(int source)
{
    // The session's lines; the value it keeps is never read, GetTriggerSource asks.
    ScpiBase::SetTriggerSource(source);
}

int Hp34401::GetTriggerSource()
{
    return QueryNamedCode("TRIG:SOUR?", TriggerReplies, TriggerExternal, "trigger source");
}

void Hp34401::Initiate()
{
    reading.Start([this] { OnReadingFailed(); });
}

void Hp34401::SetAutoImpedance(bool on)
{
    SendSwitch("INP:IMP:AUTO ", on);
}

bool Hp34401::GetAutoImpedance()
{
    return QuerySwitch("INP:IMP:AUTO?");
}

void Hp34401::SetAutoZero(bool on)
{
    SendSwitch("SENS:ZERO:AUTO ", on);
}

bool Hp34401::GetAutoZero()
{
    return QuerySwitch("SENS:ZERO:AUTO?");
}

void Hp34401::SetDetectorBandwidth(int limit)
{
    SendCode("SENS:DET:BAND ", limit, Bandwidths);
}

int Hp34401::GetDetectorBandwidth()
{
    return QueryLimit("SENS:DET:BAND?");
}

void Hp34401::SetAperture(int limit)
{
    IoLock lock(*this);
    const int function = GetConfiguration().function;
    if (function == Frequency || function == Period)
        SendCode(function == Frequency ? "SENS:FREQ:APER " : "SENS:PER:APER ", limit, Apertures);
}

int Hp34401::GetAperture()
{
    IoLock lock(*this);
    const int function = GetConfiguration().function;
    return QueryLimit(function == Period ? "SENS:PER:APER?" : "SENS:FREQ:APER?");
}

void Hp34401::SetNplc(int limit)
{
    IoLock lock(*this);
    const int function = GetConfiguration().function;
    // Any other limit is 10 power-line cycles.
    SendCode("SENS:" + NplcKeyword(function) + " ", limit, Limits, "10");
}

int Hp34401::GetNplc()
{
    IoLock lock(*this);
    const int function = GetConfiguration().function;
    return QueryLimit("SENS:" + NplcKeyword(function) + "?");
}

int Hp34401::QueryLimit(const std::string& query)
{
    if (!IsOpen())
        return Value;
    // Across the report too: a time-out of the query is raised after it.
    IoLock lock(*this);
    const std::string reply = Query(query);
    if (const CodeMnemonic* limit = CodeTable(Limits).Named(reply))
        return limit->code;
    // The instrument answers the setting's number; a reply with none is a failed read.
    bool number = !reply.empty();
    ParseDouble(reply, &number);
    if (!number)
        ReportNoValue(query, reply, "number");
    return Value;
}

void Hp34401::OnMeasurementComplete(const ProcessCompletionEvent&)
{
    reading.DeliverReading(QueryReading("FETCh?"));
}

void Hp34401::OnReadingFailed()
{
    reading.DeliverReading(std::numeric_limits<double>::quiet_NaN());
}

// ---- Hp3446x ----

Hp3446x::~Hp3446x()
{
    // The teardown rule (VisaScpi.h): its overrides go first.
    reading.Stop();
    StopCallbacks();
}

std::string Hp3446x::GetScreenImage()
{
    // The format and the dump are one step, and the reason is kept before their events
    // are raised.
    IoLock lock(*this);
    Send(":HCOP:SDUM:DATA:FORM BMP");
    BlockData block = QueryBlock(":HCOPy:SDUMp:DATA?");
    screenImageError = block.error;
    return block.data;
}

} // namespace Vyr
