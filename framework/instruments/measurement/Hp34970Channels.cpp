// Channel configuration: the six function records, scaling, limits and delay, each
// written as the CONFigure, SENSe, CALCulate and ROUte lines of one channel.
#include "framework/instruments/measurement/Hp34970.h"

#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"
#include "framework/instruments/ScpiBase.h"

namespace Vyr {

namespace {

// Turns one channel's settings record into text lines appended to a caller's list; nothing is sent
// from here. ChannelSettings::BuildCommands is the entry: it checks the record, lets the one
// function record in use write its lines, then adds scaling, limits and the delay. Codes become
// arguments through these tables, where the position in the table is the code, so inserting or
// reordering entries changes what existing settings mean. AppendForChannel puts the channel list
// at the end of a line, and FloatArgument writes the numbers.
const char* const ResolutionTexts[] = {"MIN", "MAX", "DEF", "4.5", "5.5", "6.5"};
const char* const IntegrationTexts[] = {"0.02", "0.2", "1", "2", "10", "20", "100", "200"};
const char* const VoltageRanges[] = {"AUTO", "MIN", "MAX", "DEF", ".1", "1", "10", "100", "300"};
const char* const CurrentRanges[] = {"AUTO", "MIN", "MAX", "DEF", ".01", ".1", "1"};
// From code 4 on, the range is 100 times ten to the power (code - 4): code 7 gives "100000".
const char* const ResistanceRanges[] = {"AUTO",  "MIN",    "MAX", "DEF",  "100",  "1000",
                                        "10000", "100000", "1E6", "10E6", "100E6"};
const char* const AcBandwidths[] = {"3", "20", "200"};
const char* const Transducers[] = {"DEF", "TCouple", "RTD", "FRTD", "THERmistor"};
const char* const Sensors[] = {"B", "E",  "J",  "K",    "N",    "R",    "S",
                               "T", "85", "91", "2252", "5000", "10000"};
const char* const ReferenceJunctions[] = {"INTernal", "EXTernal", "FIXed"};
const char* const TemperatureUnits[] = {"C", "F", "K"};
const char* const FrequencyRangeKinds[] = {"AUTO", "MIN", "MAX", "DEF"};
const char* const TotalizeModes[] = {"READ", "RRESEt"};

constexpr int TransducerThermocouple = 1;
// One past the end of FrequencyRangeKinds, so CodeText would give "" for it; BuildCommands has to
// test for it before the lookup.
constexpr int FrequencyRangeValue = 4;

/// "<head><argument>,(@<channel>)".
void AppendForChannel(StringList& list, const std::string& head, const std::string& argument,
                      int channel)
{
    Hp34970::CommandLine s;
    s << head << argument << ',' << Hp34970::FormatChannelList(channel);
    list.Append(s.str());
}

// Six significant digits hide the float's rounding error: 0.1f prints as "0.1", not 0.100000001.
// NaN and infinity are not caught here; ChannelSettings::Check must have run first.
std::string FloatArgument(float value)
{
    Hp34970::CommandLine s;
    s << static_cast<double>(value);
    return s.str();
}

} // namespace

std::string Hp34970::FormatChannelList(int channel)
{
    CommandLine s;
    s << "(@" << channel << ')';
    return s.str();
}

std::string Hp34970::Settings::ResolutionText(int code)
{
    return CodeText(ResolutionTexts, code);
}

std::string Hp34970::Settings::IntegrationText(int code)
{
    return CodeText(IntegrationTexts, code);
}

void Hp34970::VoltageSettings::BuildCommands(int channel, StringList& list) const
{
    AppendForChannel(list, dc ? "CONFigure:VOLTage:DC " : "CONFigure:VOLTage:AC ",
                     CodeText(VoltageRanges, range) + "," + ResolutionText(resolution), channel);
    // Integration time goes out for dc only and bandwidth for ac only; the field of the other mode
    // is ignored. Both follow the CONFigure line, which presets the channel's measurement
    // parameters and would undo them if it came later.
    if (dc) {
        AppendForChannel(list, "INP:IMP:AUTO ", OnOff(autoImpedance), channel);
        AppendForChannel(list, "SENSe:VOLTage:DC:NPLC ", IntegrationText(integration), channel);
    } else {
        AppendForChannel(list, "SENS:VOLT:AC:BAND ", CodeText(AcBandwidths, acBandwidth), channel);
    }
}

void Hp34970::CurrentSettings::BuildCommands(int channel, StringList& list) const
{
    AppendForChannel(list, dc ? "CONFigure:CURRent:DC " : "CONFigure:CURRent:AC ",
                     CodeText(CurrentRanges, range) + "," + ResolutionText(resolution), channel);
}

void Hp34970::ResistanceSettings::BuildCommands(int channel, StringList& list) const
{
    AppendForChannel(list, twoWire ? "CONFigure:RESistance " : "CONFigure:FRESistance ",
                     CodeText(ResistanceRanges, range) + "," + ResolutionText(resolution), channel);
    list.Append(std::string("RES:OCOM ") + OnOff(offsetCompensation));
}

// The range value is part of every temperature CONFigure line, which is why Check tests it for any
// transducer. Sensor and transducer are looked up independently, so the caller has to pick a pair
// that belongs together. The resolution and integration codes are not used.
void Hp34970::TemperatureSettings::BuildCommands(int channel, StringList& list) const
{
    AppendForChannel(list, "CONFigure:TEMPerature ",
                     CodeText(Transducers, transducer) + "," + CodeText(Sensors, sensor) + "," +
                         FloatArgument(rangeValue),
                     channel);
    // Only a thermocouple needs a reference junction; for other transducers the setting is
    // ignored.
    if (transducer == TransducerThermocouple)
        AppendForChannel(list, "SENSe:TEMPerature:TRANSducer:TCouple:RJUNction:TYPE ",
                         CodeText(ReferenceJunctions, referenceJunction), channel);
    AppendForChannel(list, "UNIT:TEMPerature ", CodeText(TemperatureUnits, unit), channel);
}

Hp34970::FrequencySettings::FrequencySettings(float range)
    // A NaN range is not 0 either.
    : rangeKind(range != 0.0f ? FrequencyRangeValue : 0), rangeValue(range)
{
}

// With kind 4 and a value of 2000 the argument is "2000"; with kind 0 it is "AUTO" and rangeValue
// is ignored.
void Hp34970::FrequencySettings::BuildCommands(int channel, StringList& list) const
{
    const std::string range = rangeKind == FrequencyRangeValue
                                  ? FloatArgument(rangeValue)
                                  : CodeText(FrequencyRangeKinds, rangeKind);
    AppendForChannel(list, period != 0 ? "CONFigure:PERiod " : "CONFigure:FREQuency ", range,
                     channel);
}

void Hp34970::TotalizeSettings::BuildCommands(int channel, StringList& list) const
{
    AppendForChannel(list, "CONFigure:TOTalize ", CodeText(TotalizeModes, mode), channel);
}

void Hp34970::ChannelSettings::Check() const
{
    ScpiBase::RequireCommandText(scaleUnit, "Scale unit", true);
    // The numbers BuildCommands would send: none goes out as "nan" or "inf".
    RequireFinite(delay, "ROUte:CHANnel:DELay");
    RequireFinite(scaleGain, "CALCulate:SCALe:GAIN");
    RequireFinite(scaleOffset, "CALCulate:SCALe:OFFset");
    // A limit or range value that would not be sent is not tested, so a NaN left in an unused
    // field does not block the channel.
    if (lowerLimitUsed)
        RequireFinite(lowerLimit, "CALCulate:LIMit:LOWer");
    if (upperLimitUsed)
        RequireFinite(upperLimit, "CALCulate:LIMit:UPPer");
    if (function == Temperature)
        RequireFinite(temperature.rangeValue, "CONFigure:TEMPerature");
    if (function == Frequency && frequency.rangeKind == FrequencyRangeValue)
        RequireFinite(frequency.rangeValue,
                      frequency.period != 0 ? "CONFigure:PERiod" : "CONFigure:FREQuency");
}

void Hp34970::ChannelSettings::BuildCommands(int channel, StringList& list) const
{
    // Has to come before the first append: a throw further down would leave the list with half a
    // channel. The function records do no checking of their own.
    Check();
    switch (function) {
    case Voltage:
        voltage.BuildCommands(channel, list);
        break;
    case Current:
        current.BuildCommands(channel, list);
        break;
    case Resistance:
        resistance.BuildCommands(channel, list);
        break;
    case Temperature:
        temperature.BuildCommands(channel, list);
        break;
    case Frequency:
        frequency.BuildCommands(channel, list);
        break;
    case Totalize:
        totalize.BuildCommands(channel, list);
        break;
    // An unknown function code adds no CONFigure line, yet the scaling, limit and delay lines
    // below still go into the list.
    default:
        break;
    }
    // An empty unit sends no line at all, rather than an empty label.
    if (!scaleUnit.empty())
        AppendForChannel(list, "CALCulate:SCALe:UNIt ", QuoteString(scaleUnit, '"'), channel);
    // A NaN gain or offset compares unequal: scaled.
    if (scaleOffset != 0.0f || scaleGain != 1.0f) {
        AppendForChannel(list, "CALCulate:SCALe:GAIN ", FloatArgument(scaleGain), channel);
        AppendForChannel(list, "CALCulate:SCALe:OFFset ", FloatArgument(scaleOffset), channel);
        AppendForChannel(list, "CALCulate:SCALe:STATe ", "ON", channel);
    } else {
        // Sent explicitly, so that scaling switched on by an earlier configuration does not stay
        // active.
        AppendForChannel(list, "CALCulate:SCALe:STATe ", "OFF", channel);
    }
    // Used decides whether the limit is mentioned, On which state is sent. To switch off a limit
    // already set in the instrument, keep Used true and On false; with Used false neither line
    // goes out.
    if (lowerLimitUsed) {
        AppendForChannel(list, "CALCulate:LIMit:LOWer ", FloatArgument(lowerLimit), channel);
        AppendForChannel(list, "CALCulate:LIMit:LOWer:STATe ", OnOff(lowerLimitOn), channel);
    }
    if (upperLimitUsed) {
        AppendForChannel(list, "CALCulate:LIMit:UPPer ", FloatArgument(upperLimit), channel);
        AppendForChannel(list, "CALCulate:LIMit:UPPer:STATe ", OnOff(upperLimitOn), channel);
    }
    // Sent for every channel, whatever its function; the default gives "ROUte:CHANnel:DELay
    // 0.1,(@101)" for channel 101.
    AppendForChannel(list, "ROUte:CHANnel:DELay ", FloatArgument(delay), channel);
}

} // namespace Vyr
