#include "framework/instruments/measurement/Hp53131.h"

#include <cstddef>
#include <iterator>
#include <limits>
#include <string>

namespace Vyr {

namespace {

/// Options that stand for one more input each.
const char* const ExtraInputOptions[] = {"030", "050", "106", "115"};
constexpr std::size_t ExtraInputOptionCount = std::size(ExtraInputOptions);

/// The known option a field names as one of its blank-separated words, tested in table
/// order; the table's size when it names none.
std::size_t KnownOption(const std::string& field)
{
    StringList words;
    words.Tokenize(field, " ");
    for (std::size_t i = 0; i < ExtraInputOptionCount; ++i) {
        for (const std::string& word : words) {
            if (word == ExtraInputOptions[i])
                return i;
        }
    }
    return ExtraInputOptionCount;
}

constexpr int TimerStop = 2;
constexpr int DigitsStop = 3;

/// The functions that measure between the input and the second input.
bool UsesSecondInput(int functionIndex)
{
    return functionIndex == 2 || functionIndex == 3 || functionIndex == 4;
}

std::string NameAt(const StringList& names, int index)
{
    return index < 0 ? std::string() : names.At(static_cast<std::size_t>(index));
}

/// The instrument counts its inputs from 1.
unsigned InputNumber(int channel)
{
    return static_cast<unsigned>(channel) + 1u;
}

} // namespace

Hp53131::Hp53131()
    : reading(
          *this, CompletionVariant::CommonOrder("INIT"),
          [this](const ProcessCompletionEvent& e) { OnMeasurementComplete(e); },
          [this] { OnReadingFailed(); })
{
    for (const char* name : {"FREQuency", "PERiod", "TINTerval", "PHASe", "FREQ:RATio", "TOTalize"})
        functionNames.Append(name);
    for (const char* name : {"IMMediate", "EXTernal", "TIMer", "DIGits"})
        armSourceNames.Append(name);
}

Hp53131::~Hp53131()
{
    // The completion reads the settings: it ends before they go.
    reading.Stop();
    StopCallbacks();
}

void Hp53131::Open()
{
    VisaScpi::Open();
    // A failed open still counts from the model; the commands below then go nowhere.
    // Without a selected resource there is no model to count from.
    ResourceRecord record;
    if (!CopySelectedResource(record))
        return;
    IoLock lock(*this);
    // Counted afresh on every open, so a second open does not add the inputs again.
    channelCount = 1;
    optionFields.Clear();
    if (record.model.find("53") != std::string::npos)
        ++channelCount;
    optionFields.Tokenize(Query("*OPT?"), ",");
    // Only the options known here count, each once and one per field: a reply of
    // anything else (garbage, the same option again) adds no input.
    bool counted[ExtraInputOptionCount] = {};
    for (const std::string& field : optionFields) {
        const std::size_t option = KnownOption(field);
        if (option < ExtraInputOptionCount && !counted[option]) {
            counted[option] = true;
            ++channelCount;
        }
    }
    Initialize();
    for (const char* line :
         {"*DDT #15FETC?", ":DIAGnostic:CALibration:INTerpolator:AUTO OFF", ":HCOPy:CONTinuous OFF",
          ":SENSe:ROSCillator:EXTernal:CHECk OFF", ":CALCulate:MATH:STATe OFF",
          ":CALCulate2:LIMit:STATe OFF", ":CALCulate3:AVERage:STATe OFF", ":FORMat:DATA ASCii",
          ":INITiate:CONTinuous OFF"})
        Send(line);
}

void Hp53131::Initialize()
{
    IoLock lock(*this);
    Reset();
    Clear();
    serviceRequestEnable.Assign(0);
    eventStatusEnable.Assign(0);
    PresetStatus();
}

void Hp53131::SetChannel(int value)
{
    const unsigned last = static_cast<unsigned>(channelCount - 1);
    channel = static_cast<unsigned>(value) > last ? static_cast<int>(last) : value;
}

void Hp53131::SetResolution(double value)
{
    RequireFinite(value, "Resolution");
    resolution = value;
}

void Hp53131::SetExpectedValue(double value)
{
    RequireFinite(value, "Expected value");
    expectedValue = value;
}

void Hp53131::SetTriggerLevel(double volts)
{
    RequireFinite(volts, "Trigger level");
    triggerLevel = volts;
}

void Hp53131::SetArmStopSource(int index, double value)
{
    RequireFinite(value, "Arm stop value");
    armStopSource = index;
    armStopValue = value;
}

void Hp53131::Configure()
{
    const std::string function = NameAt(functionNames, functionIndex);
    const unsigned input = InputNumber(channel);
    // One stream for the whole sequence: its precision goes from 6 to 15 at the expected
    // value and stays there for the lines after it.
    ClassicTextStream s;
    IoLock lock(*this);
    const auto send = [&] {
        Send(s.str());
        s.Restart();
    };

    s << ":ROSC:SOUR " << (referenceExternal ? "EXT" : "INT");
    send();
    s << ":SENSe:FREQuency:EXPected" << input << ":AUTO " << (expectedAuto ? "ON" : "OFF");
    send();
    s << "INP" << input << ":IMP " << (input50Ohm ? "50" : "1M");
    send();
    s << "EVENT" << input << ":LEVEL " << triggerLevel;
    send();
    s << ":DISP:ENAB " << (displayEnabled ? "ON" : "OFF");
    send();

    s << ":CONF:SCALar:" << function;
    s.precision(15);
    if (expectedValue == 0.0)
        s << " DEF";
    else
        s << " " << expectedValue;
    if (resolution == 0.0)
        s << ", DEF";
    else
        s << "," << resolution;
    s << " (@" << input << ")";
    if (UsesSecondInput(functionIndex))
        s << ", (@" << InputNumber(secondChannel) << ")";
    send();

    const std::string stop = NameAt(armSourceNames, armStopSource);
    s << ":SENSe:" << function << ":ARM:STARt:SOURce " << NameAt(armSourceNames, armStartSource);
    send();
    s << ":SENSe:" << function << ":ARM:STOP:SOURce " << stop;
    send();
    if (armStopSource == TimerStop || armStopSource == DigitsStop) {
        s << ":SENSe:" << function << ":ARM:STOP:" << stop << " " << armStopValue;
        send();
    }
}

void Hp53131::StartMeasurement()
{
    reading.Start([this] { OnReadingFailed(); });
}

void Hp53131::OnMeasurementComplete(const ProcessCompletionEvent&)
{
    const double value = QueryReading(FetchQuery(NameAt(functionNames, functionIndex)));
    reading.Deliver([this, value] { measureOutput.Fire(MeasureEvent(value)); });
}

void Hp53131::OnReadingFailed()
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    reading.Deliver([this, none] { measureOutput.Fire(MeasureEvent(none)); });
}

} // namespace Vyr
