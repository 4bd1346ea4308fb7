/*
 * Translates the generator interface's calls into the DS360's command lines and its replies back
 * into the program's codes. Each call builds one line and hands it to the inherited send and query
 * helpers. The only state shared between methods is the stored amplitude unit, which UnitSuffix
 * turns into the text that both the amplitude command and the amplitude query carry.
 */
#include "framework/instruments/generators/DS360.h"

#include "framework/core/TextNumber.h"

namespace Vyr {

namespace {

// The instrument's function codes: 0 sine, 1 square, 2 noise.
const CodeMnemonic kFunctions[] = {{Sine, "0"}, {Square, "1"}, {Noise, "2"}};

} // namespace

void DS360::SetFrequency(double hertz)
{
    SendNumber("FREQ ", hertz, kStreamDigits);
}

double DS360::GetFrequency()
{
    return QueryNumber("FREQ?");
}

double DS360::GetDutyCycle()
{
    return 100.0;
}

const char* DS360::UnitSuffix() const
{
    // One atomic read decides the whole suffix, so a unit change from another thread takes effect
    // from the next amplitude call.
    switch (amplitudeUnit.load()) {
    case Vrms:
        return "VR";
    case Dbm:
        return "DM";
    default:
        return "VP";
    }
}

void DS360::SetAmplitude(double value)
{
    SendNumber("AMPL ", value, kStreamDigits, std::string(" ") + UnitSuffix());
}

double DS360::GetAmplitude()
{
    return QueryNumber(std::string("AMPL?") + UnitSuffix());
}

void DS360::SetAmplitudeUnit(int unit)
{
    amplitudeUnit = unit;
}

int DS360::GetAmplitudeUnit()
{
    return amplitudeUnit;
}

void DS360::SetOutputEnabled(bool on)
{
    SendSwitch("OUTE ", on, "1", "0");
}

bool DS360::IsOutputEnabled()
{
    // Any nonzero number counts as on.
    return QueryInteger("OUTE?") != 0;
}

void DS360::SetWaveform(int waveform)
{
    SendCode("FUNC ", waveform, kFunctions, "0");
}

int DS360::GetWaveform()
{
    // The reply is a code number, not a name: matched whole, not searched.
    switch (QueryInteger("FUNC?")) {
    // The instrument's numbers differ from the Waveform values: Noise is 2 on the wire but 5 in
    // the enum, so the reply is mapped, not cast.
    case 1:
        return Square;
    case 2:
        return Noise;
    default:
        return Sine;
    }
}

void DS360::SetOffset(double volts)
{
    SendNumber("OFFS ", volts, kStreamDigits);
}

double DS360::GetOffset()
{
    return QueryNumber("OFFS?");
}

void DS360::SetHighImpedanceLoad(bool high)
{
    SendSwitch("TERM ", high, "3", "0");
}

bool DS360::IsHighImpedanceLoad()
{
    // The setter writes 3 for high impedance, so the test is for nonzero; comparing with 1 would
    // miss it.
    return QueryInteger("TERM?") != 0;
}

void DS360::SetSyncOutput(bool) {}

bool DS360::IsSyncOutput()
{
    return false;
}

void DS360::SetBurstMode(bool) {}

bool DS360::IsBurstMode()
{
    return false;
}

} // namespace Vyr
