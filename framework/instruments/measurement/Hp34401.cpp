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

/// Minimum when the reply names MIN, else Maximum for MAX, else Value.
int DecodeLimit(const std::string& reply)
{
    if (reply.find("MIN") != std::string::npos)
        return Hp34401::Minimum;
    if (reply.find("MAX") != std::string::npos)
        return Hp34401::Maximum;
    return Hp34401::Value;
}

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
    // No completion runs once the driver's destruction has begun.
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
    const std::string reply = Query("TRIG:SOUR?");
    if (Contains(reply, "BUS"))
        return TriggerBus;
    if (Contains(reply, "IMM"))
        return TriggerImmediate;
    return TriggerExternal;
}

void Hp34401::Initiate()
{
    reading.Start([this] { OnReadingFailed(); });
}

void Hp34401::SetAutoImpedance(bool on)
{
    Send(std::string("INP:IMP:AUTO ") + (on ? "ON" : "OFF"));
}

bool Hp34401::GetAutoImpedance()
{
    return QuerySwitch("INP:IMP:AUTO?");
}

void Hp34401::SetAutoZero(bool on)
{
    Send(std::string("SENS:ZERO:AUTO ") + (on ? "ON" : "OFF"));
}

bool Hp34401::GetAutoZero()
{
    return QuerySwitch("SENS:ZERO:AUTO?");
}

void Hp34401::SetDetectorBandwidth(int limit)
{
    static const char* const values[] = {"MIN", "MAX", "20"};
    if (limit >= Minimum && limit <= Value)
        Send(std::string("SENS:DET:BAND ") + values[limit]);
}

int Hp34401::GetDetectorBandwidth()
{
    return DecodeLimit(Query("SENS:DET:BAND?"));
}

void Hp34401::SetAperture(int limit)
{
    static const char* const values[] = {" MIN", " MAX", " .1"};
    IoLock lock(*this);
    const int function = GetConfiguration().function;
    if (function != Frequency && function != Period)
        return;
    if (limit < Minimum || limit > Value)
        return;
    Send(std::string("SENS:") + (function == Frequency ? "FREQ:APER" : "PER:APER") + values[limit]);
}

int Hp34401::GetAperture()
{
    IoLock lock(*this);
    const int function = GetConfiguration().function;
    return DecodeLimit(Query(function == Period ? "SENS:PER:APER?" : "SENS:FREQ:APER?"));
}

void Hp34401::SetNplc(int limit)
{
    IoLock lock(*this);
    const int function = GetConfiguration().function;
    const char* value = limit == Minimum ? " MIN" : limit == Maximum ? " MAX" : " 10";
    Send("SENS:" + NplcKeyword(function) + value);
}

int Hp34401::GetNplc()
{
    IoLock lock(*this);
    const int function = GetConfiguration().function;
    return DecodeLimit(Query("SENS:" + NplcKeyword(function) + "?"));
}

void Hp34401::OnMeasurementComplete(const ProcessCompletionEvent&)
{
    const double value = QueryReading("FETCh?");
    reading.Deliver([this, value] { measureOutput.Fire(MeasureEvent(value)); });
}

void Hp34401::OnReadingFailed()
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    reading.Deliver([this, none] { measureOutput.Fire(MeasureEvent(none)); });
}

// ---- Hp3446x ----

Hp3446x::~Hp3446x()
{
    reading.Stop();
    StopCallbacks();
}

std::string Hp3446x::GetScreenImage()
{
    BlockData block;
    {
        IoLock lock(*this);
        Send(":HCOP:SDUM:DATA:FORM BMP");
        block = QueryBlock(":HCOPy:SDUMp:DATA?");
    }
    screenImageError = block.error;
    return block.data;
}

} // namespace Vyr
