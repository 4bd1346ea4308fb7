// Rear-output, offset and auto-offset commands, and the readings and output equations.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/core/Exception.h"
#include "framework/core/TextNumber.h"

#include <cmath>

namespace Vyr {

namespace {

// Builds the command for both offset setters and throws before anything is sent if the percentage
// cannot be expressed. An offset of 12.5 % switched on becomes the arguments 1 and 1250.
std::string OffsetCommand(SR7265& owner, const char* mnemonic, int channel,
                          SR7265::OffsetSetting setting)
{
    const std::string header = owner.ChannelMnemonic(mnemonic, channel);
    // Before the conversion, which has no integer for it.
    RequireFiniteNumber(setting.percent, header);
    // The instrument counts offsets in hundredths of a percent; past an int there is none.
    const float scaled = setting.percent * 100.0f;
    // The bound is 2 to the power 31, which a float holds exactly, while the largest int would be
    // rounded. The product can overflow to infinity even for a finite percentage; that fails the
    // comparison too and is refused before the cast, whose result would be undefined.
    if (!(std::fabs(scaled) < 2147483648.0f))
        throw Exception(header + " refused: " + StreamNumber(setting.percent) +
                        " % is out of range");
    // The cast drops what is left below a hundredth, toward zero: -1.9 hundredths become -1.
    const int hundredths = static_cast<int>(scaled);
    return SR7265::Command(header, setting.on ? 1 : 0, hundredths);
}

// Reverses OffsetCommand: the items 1 and -250 give an offset that is on, at -2.5 %.
SR7265::OffsetSetting ParseOffset(const StringList& items)
{
    SR7265::OffsetSetting setting;
    setting.on = ToIntAutoBase(items.At(0), 0) != 0;
    setting.percent = static_cast<float>(ToIntAutoBase(items.At(1), 0)) / 100.0f;
    return setting;
}

// A reading in its float form, or its integer form divided by the command's factor.
float Reading(SR7265& owner, const std::string& mnemonic, int channel, bool floatForm, float factor)
{
    // The form asked for and the scaling must agree: only the integer reply is divided. With a
    // factor of 100, an integer reply of 5000 gives 50, while a float reply is returned as it is.
    const float value = owner.QueryFloat(owner.FloatChannelMnemonic(mnemonic, channel, floatForm));
    return floatForm ? value : value / factor;
}

// The counterpart of Reading for quantities without a channel; the float form is the mnemonic with
// a dot added.
float PlainReading(SR7265& owner, const std::string& mnemonic, bool floatForm, float factor)
{
    const float value = owner.QueryFloat(floatForm ? mnemonic + "." : mnemonic);
    return floatForm ? value : value / factor;
}

// Reads two values with a single query, so both come from the same reply, which separate calls for
// each value would not ensure.
std::complex<float> PairReading(SR7265& owner, const std::string& mnemonic, int channel,
                                bool floatForm)
{
    const StringList items =
        owner.QueryItems(owner.FloatChannelMnemonic(mnemonic, channel, floatForm), 2);
    float first = ToFloat(items.At(0), 0.0f);
    float second = ToFloat(items.At(1), 0.0f);
    // Both halves share the factor 100 here, so a mnemonic with another integer scale cannot use
    // this helper unchanged. Integer items 5000 and 9000 become 50 and 90.
    if (!floatForm) {
        first /= 100.0f;
        second /= 100.0f;
    }
    return {first, second};
}

} // namespace

void SR7265::OutputCommands::SetRearOutput(int output, int signal)
{
    // Outputs count from 0 in the driver and from 1 in the command: output 0 is sent as "CH 1"
    // followed by the signal.
    owner->Send(Command("CH", output + 1, signal));
}

int SR7265::OutputCommands::GetRearOutput(int output)
{
    // The same mnemonic with the output number alone, without a signal, makes the query.
    return owner->QueryInt(Command("CH", output + 1));
}

void SR7265::OutputCommands::SetFastMode(bool xAndMagnitude)
{
    owner->Send(Command("FASTMAG", xAndMagnitude ? 1 : 0));
}

// A result of false has two meanings: the flag reads 0, or the reference mode is not 0 and the
// flag was not queried at all.
bool SR7265::OutputCommands::GetFastMode()
{
    // The mode and the reading are one step; their events come after it.
    ScpiBase::IoLock lock(*owner);
    // The fast outputs exist in single-reference mode only.
    if (owner->reference.GetReferenceMode() != 0)
        return false;
    return owner->QueryBool("FASTMAG");
}

void SR7265::OutputCommands::SetXOffset(int channel, OffsetSetting setting)
{
    owner->Send(OffsetCommand(*owner, "XOF", channel, setting));
}

SR7265::OffsetSetting SR7265::OutputCommands::GetXOffset(int channel)
{
    return ParseOffset(owner->QueryItems(owner->ChannelMnemonic("XOF", channel), 2));
}

void SR7265::OutputCommands::SetYOffset(int channel, OffsetSetting setting)
{
    owner->Send(OffsetCommand(*owner, "YOF", channel, setting));
}

SR7265::OffsetSetting SR7265::OutputCommands::GetYOffset(int channel)
{
    return ParseOffset(owner->QueryItems(owner->ChannelMnemonic("YOF", channel), 2));
}

void SR7265::OutputCommands::AutoOffset(int channel)
{
    // Queued as a slow command, so the new offsets are not yet in place when this returns; reading
    // them back at once can give the old ones.
    owner->Interrogate(owner->ChannelMnemonic("AXO", channel));
}

float SR7265::MeasurementCommands::GetX(int channel, bool floatForm)
{
    return Reading(*owner, "X", channel, floatForm, 100.0f);
}

float SR7265::MeasurementCommands::GetY(int channel, bool floatForm)
{
    return Reading(*owner, "Y", channel, floatForm, 100.0f);
}

float SR7265::MeasurementCommands::GetMagnitude(int channel, bool floatForm)
{
    return Reading(*owner, "MAG", channel, floatForm, 100.0f);
}

float SR7265::MeasurementCommands::GetPhase(int channel, bool floatForm)
{
    return Reading(*owner, "PHA", channel, floatForm, 100.0f);
}

std::complex<float> SR7265::MeasurementCommands::GetXY(int channel, bool floatForm)
{
    return PairReading(*owner, "XY", channel, floatForm);
}

// The complex type serves only as a pair here: the real part is the magnitude and the imaginary
// part the phase. Complex arithmetic on it has no meaning, unlike on the result of GetXY.
std::complex<float> SR7265::MeasurementCommands::GetMagnitudePhase(int channel, bool floatForm)
{
    return PairReading(*owner, "MP", channel, floatForm);
}

float SR7265::MeasurementCommands::GetRatio(bool floatForm)
{
    // Ratios come as thousandths in integer form: 1500 gives 1.5.
    return PlainReading(*owner, "RT", floatForm, 1000.0f);
}

float SR7265::MeasurementCommands::GetLogRatio(bool floatForm)
{
    return PlainReading(*owner, "LR", floatForm, 1000.0f);
}

float SR7265::MeasurementCommands::GetNoise(bool floatForm)
{
    return PlainReading(*owner, "NN", floatForm, 100.0f);
}

float SR7265::MeasurementCommands::GetNoiseDensity()
{
    // Uses the float form only, so there is no factor to apply.
    return owner->QueryFloat("NHZ.");
}

float SR7265::MeasurementCommands::GetNoiseBandwidth(bool floatForm)
{
    // The integer form counts millionths: 1250000 gives 1.25.
    return PlainReading(*owner, "ENBW", floatForm, 1000000.0f);
}

// A definition takes three commands. The lock spans them, so no other thread's traffic comes
// between them and GetEquation, which takes the same lock, cannot read a half-written definition.
void SR7265::MeasurementCommands::DefineEquation(int equation, EquationDefinition definition)
{
    const int n = equation + 1;
    ScpiBase::IoLock lock(*owner);
    // The argument order is a, sign, b, c, d, and GetEquation relies on the same order. Equation 0
    // is sent as number 1.
    owner->Send(Command("DEFEQU", n, definition.a, definition.plus ? 1 : 0, definition.b,
                        definition.c, definition.d));
    owner->Send(Command("C1", n, definition.c1));
    owner->Send(Command("C2", n, definition.c2));
}

SR7265::EquationDefinition SR7265::MeasurementCommands::GetEquation(int equation)
{
    const int n = equation + 1;
    // Held over the three queries, so the operands and both constants belong to one definition.
    ScpiBase::IoLock lock(*owner);
    const StringList items = owner->QueryItems(Command("DEFEQU", n), 5);
    EquationDefinition definition;
    definition.a = ToIntAutoBase(items.At(0), 0);
    definition.plus = ToIntAutoBase(items.At(1), 0) != 0;
    definition.b = ToIntAutoBase(items.At(2), 0);
    definition.c = ToIntAutoBase(items.At(3), 0);
    definition.d = ToIntAutoBase(items.At(4), 0);
    definition.c1 = owner->QueryInt(Command("C1", n));
    definition.c2 = owner->QueryInt(Command("C2", n));
    return definition;
}

int SR7265::MeasurementCommands::GetEquationValue(int equation)
{
    // Returned as the plain integer, with no scaling.
    return owner->QueryInt(Command("EQU", equation + 1));
}

void SR7265::MeasurementCommands::SetStar(int n)
{
    owner->Send(Command("STAR", n));
}

int SR7265::MeasurementCommands::GetStar()
{
    return owner->QueryInt("STAR");
}

int SR7265::MeasurementCommands::ExchangeAsterisk()
{
    // The write and the read are separate calls, unlike in the query helpers. Without the lock
    // another thread could exchange a command between them and take this reply.
    ScpiBase::IoLock lock(*owner);
    owner->WriteRaw("*");
    return owner->IntReply("*", owner->Read(false));
}

} // namespace Vyr
