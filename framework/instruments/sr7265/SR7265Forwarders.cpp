// The flat names of the command operations: each forwards to its command group.
#include "framework/instruments/sr7265/SR7265.h"

namespace Vyr {

// The mode is handed on as given, with no check, conversion or lock at this level. A rule added
// here would be missed by a call made on the group itself, so it belongs in the group.
void SR7265::SetCurrentMode(int mode)
{
    input.SetCurrentMode(mode);
}

int SR7265::GetCurrentMode()
{
    return input.GetCurrentMode();
}

void SR7265::SetVoltageMode(int mode)
{
    input.SetVoltageMode(mode);
}

int SR7265::GetVoltageMode()
{
    return input.GetVoltageMode();
}

void SR7265::SetFetDevice(bool fet)
{
    input.SetFetDevice(fet);
}

bool SR7265::GetFetDevice()
{
    return input.GetFetDevice();
}

void SR7265::SetFloatingShield(bool floating)
{
    input.SetFloatingShield(floating);
}

bool SR7265::GetFloatingShield()
{
    return input.GetFloatingShield();
}

void SR7265::SetDcCoupling(bool dc)
{
    input.SetDcCoupling(dc);
}

bool SR7265::GetDcCoupling()
{
    return input.GetDcCoupling();
}

void SR7265::SetAcGain(int gain)
{
    input.SetAcGain(gain);
}

int SR7265::GetAcGain()
{
    return input.GetAcGain();
}

void SR7265::SetAutoAcGain(bool on)
{
    input.SetAutoAcGain(on);
}

bool SR7265::GetAutoAcGain()
{
    return input.GetAutoAcGain();
}

void SR7265::SetSensitivity(int channel, int index)
{
    input.SetSensitivity(channel, index);
}

int SR7265::GetSensitivity(int channel)
{
    return input.GetSensitivity(channel);
}

void SR7265::AutoSensitivity(int channel)
{
    input.AutoSensitivity(channel);
}

void SR7265::AutoMeasure()
{
    input.AutoMeasure();
}

void SR7265::SetLineFilter(LineFilterSetting setting)
{
    input.SetLineFilter(setting);
}

// The return type needs the class name because it stands before the qualified function name opens
// the class scope. The parameter type in SetLineFilter comes after that point and does without it.
SR7265::LineFilterSetting SR7265::GetLineFilter()
{
    return input.GetLineFilter();
}

void SR7265::SetOperatingMode(bool vectorVoltmeter)
{
    input.SetOperatingMode(vectorVoltmeter);
}

bool SR7265::GetOperatingMode()
{
    return input.GetOperatingMode();
}

void SR7265::SetReferenceMode(int mode)
{
    reference.SetReferenceMode(mode);
}

int SR7265::GetReferenceMode()
{
    return reference.GetReferenceMode();
}

void SR7265::SetReferenceSource(int source)
{
    reference.SetReferenceSource(source);
}

int SR7265::GetReferenceSource()
{
    return reference.GetReferenceSource();
}

float SR7265::GetReferenceFrequency()
{
    return reference.GetReferenceFrequency();
}

void SR7265::SetVirtualReference(bool on)
{
    reference.SetVirtualReference(on);
}

bool SR7265::GetVirtualReference()
{
    return reference.GetVirtualReference();
}

void SR7265::SetHarmonic(int channel, int harmonic)
{
    reference.SetHarmonic(channel, harmonic);
}

int SR7265::GetHarmonic(int channel)
{
    return reference.GetHarmonic(channel);
}

void SR7265::SetReferencePhase(int channel, float degrees)
{
    reference.SetReferencePhase(channel, degrees);
}

float SR7265::GetReferencePhase(int channel)
{
    return reference.GetReferencePhase(channel);
}

void SR7265::AutoPhase(int channel)
{
    reference.AutoPhase(channel);
}

void SR7265::SetOscillatorSync(bool on)
{
    oscillator.SetOscillatorSync(on);
}

bool SR7265::GetOscillatorSync()
{
    return oscillator.GetOscillatorSync();
}

void SR7265::SetSlope(int channel, int slope)
{
    filters.SetSlope(channel, slope);
}

int SR7265::GetSlope(int channel)
{
    return filters.GetSlope(channel);
}

void SR7265::SetTimeConstant(int channel, int index)
{
    filters.SetTimeConstant(channel, index);
}

int SR7265::GetTimeConstant(int channel)
{
    return filters.GetTimeConstant(channel);
}

// The result is in seconds, while SetTimeConstant and GetTimeConstant work with an index, so the
// two must not be mixed. Passing a result of 0.1 to SetTimeConstant would still compile, and the
// conversion to int would turn it into index 0.
float SR7265::GetTimeConstantSeconds(int channel)
{
    return filters.GetTimeConstantSeconds(channel);
}

void SR7265::SetSynchronousFilter(bool on)
{
    filters.SetSynchronousFilter(on);
}

bool SR7265::GetSynchronousFilter()
{
    return filters.GetSynchronousFilter();
}

void SR7265::SetFastMode(bool magnitude)
{
    output.SetFastMode(magnitude);
}

bool SR7265::GetFastMode()
{
    return output.GetFastMode();
}

void SR7265::SetXOffset(int channel, OffsetSetting setting)
{
    output.SetXOffset(channel, setting);
}

void SR7265::SetYOffset(int channel, OffsetSetting setting)
{
    output.SetYOffset(channel, setting);
}

SR7265::OffsetSetting SR7265::GetXOffset(int channel)
{
    return output.GetXOffset(channel);
}

SR7265::OffsetSetting SR7265::GetYOffset(int channel)
{
    return output.GetYOffset(channel);
}

void SR7265::AutoOffset(int channel)
{
    output.AutoOffset(channel);
}

void SR7265::SetRearOutput(int output, int signal)
{
    // The parameter hides the member of the same name, so this-> is needed to reach the command
    // group. Without it the name means the int, which has no methods, and the line does not
    // compile.
    this->output.SetRearOutput(output, signal);
}

int SR7265::GetRearOutput(int output)
{
    // As in SetRearOutput, this->output is the command group and the plain name in the brackets is
    // the number of the output asked for.
    return this->output.GetRearOutput(output);
}

void SR7265::DefineEquation(int equation, EquationDefinition definition)
{
    measurement.DefineEquation(equation, definition);
}

SR7265::EquationDefinition SR7265::GetEquation(int equation)
{
    return measurement.GetEquation(equation);
}

float SR7265::GetX(int channel, bool floatForm)
{
    return measurement.GetX(channel, floatForm);
}

float SR7265::GetY(int channel, bool floatForm)
{
    return measurement.GetY(channel, floatForm);
}

float SR7265::GetPhase(int channel, bool floatForm)
{
    return measurement.GetPhase(channel, floatForm);
}

// There is no channel argument here, unlike GetX, GetY and GetPhase. A channel number passed by
// mistake would convert to bool, so 2 would arrive as floatForm = true.
float SR7265::GetNoiseBandwidth(bool floatForm)
{
    return measurement.GetNoiseBandwidth(floatForm);
}

float SR7265::GetNoiseDensity()
{
    return measurement.GetNoiseDensity();
}

float SR7265::GetAdc(int adc)
{
    return auxInputs.GetAdc(adc);
}

float SR7265::GetOscillatorAmplitude()
{
    return oscillator.GetOscillatorAmplitude();
}

float SR7265::GetOscillatorFrequency()
{
    return oscillator.GetOscillatorFrequency();
}

void SR7265::SetOscillatorAmplitude(float volts)
{
    oscillator.SetOscillatorAmplitude(volts);
}

void SR7265::SetOscillatorFrequency(float hertz)
{
    oscillator.SetOscillatorFrequency(hertz);
}

void SR7265::SetFrequencySweepStart(float hertz)
{
    oscillator.SetFrequencySweepStart(hertz);
}

float SR7265::GetFrequencySweepStart()
{
    return oscillator.GetFrequencySweepStart();
}

void SR7265::SetFrequencySweepStop(float hertz)
{
    oscillator.SetFrequencySweepStop(hertz);
}

float SR7265::GetFrequencySweepStop()
{
    return oscillator.GetFrequencySweepStop();
}

// The step is passed as a SweepStepSetting, while the start and stop of the same sweep are plain
// floats. The amplitude sweep differs again: its step is a plain float too.
void SR7265::SetFrequencySweepStep(SweepStepSetting setting)
{
    oscillator.SetFrequencySweepStep(setting);
}

SR7265::SweepStepSetting SR7265::GetFrequencySweepStep()
{
    return oscillator.GetFrequencySweepStep();
}

void SR7265::SetAmplitudeSweepStart(float volts)
{
    oscillator.SetAmplitudeSweepStart(volts);
}

float SR7265::GetAmplitudeSweepStart()
{
    return oscillator.GetAmplitudeSweepStart();
}

void SR7265::SetAmplitudeSweepStop(float volts)
{
    oscillator.SetAmplitudeSweepStop(volts);
}

float SR7265::GetAmplitudeSweepStop()
{
    return oscillator.GetAmplitudeSweepStop();
}

void SR7265::SetAmplitudeSweepStep(float volts)
{
    oscillator.SetAmplitudeSweepStep(volts);
}

float SR7265::GetAmplitudeSweepStep()
{
    return oscillator.GetAmplitudeSweepStep();
}

void SR7265::SetSweepRate(float seconds)
{
    oscillator.SetSweepRate(seconds);
}

float SR7265::GetSweepRate()
{
    return oscillator.GetSweepRate();
}

void SR7265::SetSweep(int mode)
{
    oscillator.SetSweep(mode);
}

void SR7265::SetDac(int dac, float volts)
{
    auxOutputs.SetDac(dac, volts);
}

float SR7265::GetDac(int dac)
{
    return auxOutputs.GetDac(dac);
}

void SR7265::SetDigitalBit(int bit, bool on)
{
    auxOutputs.SetDigitalBit(bit, on);
}

bool SR7265::GetDigitalBit(int bit)
{
    // The comparison reduces the group's result to a bool: 0 gives false and any other value gives
    // true.
    return auxOutputs.GetDigitalBit(bit) != 0;
}

void SR7265::SetAdc3Time(int time)
{
    auxInputs.SetAdc3Time(time);
}

int SR7265::GetAdc3Time()
{
    return auxInputs.GetAdc3Time();
}

void SR7265::SetAdcTriggerMode(int mode)
{
    auxInputs.SetAdcTriggerMode(mode);
}

int SR7265::GetAdcTriggerMode()
{
    return auxInputs.GetAdcTriggerMode();
}

void SR7265::SetBacklight(bool on)
{
    frontPanel.SetBacklight(on);
}

bool SR7265::GetBacklight()
{
    return frontPanel.GetBacklight();
}

std::string SR7265::GetIdentity()
{
    return identity.GetIdentity();
}

std::string SR7265::GetVersion()
{
    return identity.GetVersion();
}

// A negative length is logged and dropped by the group, so nothing is sent and the instrument
// keeps its former length. With no return value to show this, a caller that must be sure can read
// the length back with GetCurveLength.
void SR7265::SetCurveLength(int points)
{
    curveBuffer.SetCurveLength(points);
}

int SR7265::GetCurveLength()
{
    return curveBuffer.GetCurveLength();
}

void SR7265::ClearCurves()
{
    curveBuffer.ClearCurves();
}

// The group takes this number as milliseconds and sends it as the STR argument without scaling, so
// 250 goes out as 250.
void SR7265::SetStorageInterval(int interval)
{
    curveBuffer.SetStorageInterval(interval);
}

// The group holds the I/O lock while it sends TD, clears the continuous flag and requests the
// capture, so another thread that takes the same lock cannot slip a command in between. The flag
// is stored before the request, so a capture started by it already finds the right mode.
void SR7265::TakeData()
{
    curveBuffer.TakeData();
}

// The argument only chooses the number sent with TDT, 1 for true and 0 for false. A capture is
// requested in both cases, so passing false does not stop one; HaltCurves does that.
void SR7265::TakeDataTriggered(bool b)
{
    curveBuffer.TakeDataTriggered(b);
}

// This differs from TakeData in the command sent and in setting the continuous flag to true, which
// stays so until TakeData or TakeDataTriggered stores false again.
void SR7265::TakeDataContinuous()
{
    curveBuffer.TakeDataContinuous();
}

// Call this without holding the I/O lock: cancelling waits for the capture, and the capture needs
// that lock to finish. An event raised by the halt command may also lead its receiver to destroy
// the driver. The group keeps its own shared copy of the alive flag to notice this and then skips
// the cancel. For the same reason nothing that touches a member may be added after the call below.
void SR7265::HaltCurves()
{
    curveBuffer.HaltCurves();
}

void SR7265::DefineCurves(int mask)
{
    curveBuffer.DefineCurves(mask);
}

std::vector<SR7265::CurveInfo> SR7265::CurveList()
{
    return curveBuffer.CurveList();
}

// This goes to the status group, not to the curve buffer, so it is not the counterpart of
// DefineCurves just above.
void SR7265::ClearMask()
{
    status.ClearMask();
}

// The call names the type instead of the input member, so the mode has to come from the caller,
// for example from GetCurrentMode. After a change of mode, the labels must be asked for again with
// the new value.
StringList SR7265::SensitivityLabels(int currentMode)
{
    return InputCommands::SensitivityLabels(currentMode);
}

} // namespace Vyr
