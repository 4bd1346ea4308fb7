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
/// The digits of the expected value, the resolution and the arm stop value.
constexpr int ConfigurationDigits = 15;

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
    // The teardown rule (VisaScpi.h): the completion reads the settings.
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
    const std::string options = Query("*OPT?");
    optionFields.Tokenize(options, ",");
    // Counted from the model alone then, and said: no option could be read.
    if (optionFields.Count() == 0 && IsOpen())
        ReportNoValue("*OPT?", options, "option field");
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
    const std::string input = std::to_string(InputNumber(channel));
    const std::string sense = ":SENSe:" + function + ":ARM:";
    const std::string stop = NameAt(armSourceNames, armStopSource);
    IoLock lock(*this);
    SendSwitch(":ROSC:SOUR ", referenceExternal, "EXT", "INT");
    SendSwitch(":SENSe:FREQuency:EXPected" + input + ":AUTO ", expectedAuto);
    SendSwitch("INP" + input + ":IMP ", input50Ohm, "50", "1M");
    SendNumber("EVENT" + input + ":LEVEL ", triggerLevel, kStreamDigits);
    SendSwitch(":DISP:ENAB ", displayEnabled);
    // From the expected value on, numbers carry 15 digits; 0 is the instrument's default.
    const auto number = [](const char* before, double value, const char* fallback) {
        return value == 0.0 ? std::string(fallback)
                            : before + ClassicNumberText(value, ConfigurationDigits);
    };
    std::string scalar = ":CONF:SCALar:" + function + number(" ", expectedValue, " DEF") +
                         number(",", resolution, ", DEF") + " (@" + input + ")";
    if (UsesSecondInput(functionIndex))
        scalar += ", (@" + std::to_string(InputNumber(secondChannel)) + ")";
    Send(scalar);
    Send(sense + "STARt:SOURce " + NameAt(armSourceNames, armStartSource));
    Send(sense + "STOP:SOURce " + stop);
    if (armStopSource == TimerStop || armStopSource == DigitsStop)
        SendNumber(sense + "STOP:" + stop + " ", armStopValue, ConfigurationDigits);
}

void Hp53131::StartMeasurement()
{
    reading.Start([this] { OnReadingFailed(); });
}

void Hp53131::OnMeasurementComplete(const ProcessCompletionEvent&)
{
    reading.DeliverReading(QueryReading(FetchQuery(NameAt(functionNames, functionIndex))));
}

void Hp53131::OnReadingFailed()
{
    reading.DeliverReading(std::numeric_limits<double>::quiet_NaN());
}

} // namespace Vyr
