// Signal-input commands and the two sensitivity tables (full-scale values and labels).
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/core/TextNumber.h"

#include <algorithm>
#include <limits>

namespace Vyr {

namespace {

using Table = double[SR7265::SensitivityCount];

// Full scale of sensitivity settings 1..27 (index 0..26).
const Table VoltageFullScale = {2e-9, 5e-9, 1e-8, 2e-8, 5e-8, 1e-7, 2e-7, 5e-7, 1e-6,
                                2e-6, 5e-6, 1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3,
                                2e-3, 5e-3, 1e-2, 2e-2, 5e-2, 0.1,  0.2,  0.5,  1.0};
// Each entry is one millionth of the voltage entry at the same index: 2e-9 and 2e-15 at index 0,
// 1.0 and 1e-6 at index 26. An edit to one table has to keep its 27 positions in step with the
// others, since one setting number indexes all three.
const Table WideBandwidthFullScale = {2e-15, 5e-15, 1e-14, 2e-14, 5e-14, 1e-13, 2e-13, 5e-13, 1e-12,
                                      2e-12, 5e-12, 1e-11, 2e-11, 5e-11, 1e-10, 2e-10, 5e-10, 1e-9,
                                      2e-9,  5e-9,  1e-8,  2e-8,  5e-8,  1e-7,  2e-7,  5e-7,  1e-6};
// The first six entries only fill the positions of the lacking ranges, so that a setting number
// still indexes the table directly. From index 6 on, each entry is the wide-bandwidth entry six
// places earlier: index 6 holds 2e-15, index 26 holds 1e-8.
const Table LowNoiseFullScale = {2e-15, 2e-15, 2e-15, 2e-15, 2e-15, 2e-15, 2e-15, 5e-15, 1e-14,
                                 2e-14, 5e-14, 1e-13, 2e-13, 5e-13, 1e-12, 2e-12, 5e-12, 1e-11,
                                 2e-11, 5e-11, 1e-10, 2e-10, 5e-10, 1e-9,  2e-9,  5e-9,  1e-8};

// One label for each table entry, in table order: SensitivityLabels splits the text, and the
// position of a label is its sensitivity index.
const char* const WideBandwidthLabels =
    "2fA,5fA,10fA,20fA,50fA,100fA,200fA,500fA,1pA,2pA,5pA,10pA,20pA,50pA,100pA,200pA,500pA,"
    "1nA,2nA,5nA,10nA,20nA,50nA,100nA,200nA,500nA,1uA";
// The low-noise current mode lacks the six lowest ranges (UnavailableSensitivity in its
// list); these are the labels of the others.
constexpr int LowNoiseLacking = 6;
// Holds 21 labels. With the LowNoiseLacking placeholders put before them the list again has 27
// items, and "2fA" lands on index 6, where LowNoiseFullScale has its first real range.
const char* const LowNoiseLabels = "2fA,5fA,10fA,20fA,50fA,100fA,200fA,500fA,1pA,2pA,5pA,10pA,"
                                   "20pA,50pA,100pA,200pA,500pA,1nA,2nA,5nA,10nA";
const char* const VoltageLabels =
    "2nV,5nV,10nV,20nV,50nV,100nV,200nV,500nV,1uV,2uV,5uV,10uV,20uV,50uV,100uV,200uV,500uV,"
    "1mV,2mV,5mV,10mV,20mV,50mV,100mV,200mV,500mV,1V";

} // namespace

void SR7265::InputCommands::SetCurrentMode(int mode)
{
    owner->Send(Command("IMODE", mode));
}

int SR7265::InputCommands::GetCurrentMode()
{
    return owner->QueryInt("IMODE");
}

void SR7265::InputCommands::SetVoltageMode(int mode)
{
    owner->Send(Command("VMODE", mode));
}

int SR7265::InputCommands::GetVoltageMode()
{
    return owner->QueryInt("VMODE");
}

void SR7265::InputCommands::SetFetDevice(bool fet)
{
    owner->Send(Command("FET", fet ? 1 : 0));
}

bool SR7265::InputCommands::GetFetDevice()
{
    return owner->QueryBool("FET");
}

void SR7265::InputCommands::SetFloatingShield(bool on)
{
    owner->Send(Command("FLOAT", on ? 1 : 0));
}

bool SR7265::InputCommands::GetFloatingShield()
{
    return owner->QueryBool("FLOAT");
}

void SR7265::InputCommands::SetDcCoupling(bool dc)
{
    owner->Send(Command("CP", dc ? 1 : 0));
}

bool SR7265::InputCommands::GetDcCoupling()
{
    return owner->QueryBool("CP");
}

float SR7265::InputCommands::GetSensitivityValue()
{
    // Reads the full scale as a number through the dotted, floating-point form, while
    // GetSensitivity reads the setting number.
    return owner->QueryFloat("SEN.");
}

void SR7265::InputCommands::SetAcGain(int gain)
{
    owner->Send(Command("ACGAIN", gain));
}

int SR7265::InputCommands::GetAcGain()
{
    return owner->QueryInt("ACGAIN");
}

void SR7265::InputCommands::SetAutoAcGain(bool on)
{
    // Goes through the slow-command queue instead of being sent here, so the call returns before
    // the instrument has acted. A newer request replaces a queued one with the same mnemonic: on
    // followed quickly by off may send only "AUTOMATIC 0".
    owner->Interrogate(Command("AUTOMATIC", on ? 1 : 0));
}

bool SR7265::InputCommands::GetAutoAcGain()
{
    return owner->QueryBool("AUTOMATIC");
}

void SR7265::InputCommands::AutoMeasure()
{
    // Queued like AUTOMATIC; the support thread sends it and waits for the command-done bit before
    // the next queued command.
    owner->Interrogate("ASM");
}

void SR7265::InputCommands::SetLineFilter(LineFilterSetting setting)
{
    owner->Send(Command("LF", setting.filter, setting.fiftyHz ? 1 : 0));
}

SR7265::LineFilterSetting SR7265::InputCommands::GetLineFilter()
{
    const StringList items = owner->QueryItems("LF", 2);
    LineFilterSetting setting;
    // The reply has the order in which SetLineFilter sends the two values: filter first, then the
    // 50 Hz flag.
    setting.filter = ToIntAutoBase(items.At(0), 0);
    setting.fiftyHz = ToIntAutoBase(items.At(1), 0) != 0;
    return setting;
}

void SR7265::InputCommands::SetSample(int n)
{
    // A value outside 0..2 is moved to the nearer end, not refused: -1 is sent as 0 and 5 as 2.
    owner->Send(Command("SAMPLE", std::clamp(n, 0, 2)));
}

int SR7265::InputCommands::GetSample()
{
    return owner->QueryInt("SAMPLE");
}

void SR7265::InputCommands::SetOperatingMode(bool vectorVoltmeter)
{
    owner->Send(Command("RANGE", vectorVoltmeter ? 1 : 0));
}

bool SR7265::InputCommands::GetOperatingMode()
{
    return owner->QueryBool("RANGE");
}

void SR7265::InputCommands::SetSensitivity(int channel, int index)
{
    // Callers count sensitivities from 0 and the instrument from 1: index 0 goes out as setting 1,
    // index 26 as setting 27.
    owner->Send(owner->ChannelIntCommand("SEN", channel, index + 1));
}

int SR7265::InputCommands::GetSensitivity(int channel)
{
    int setting = 0;
    // A failed query and a setting outside 1..27 both give -1, so a result of 0 or more can index
    // the tables and labels. A reply of 27 gives 26.
    if (!owner->TryQueryInt(owner->ChannelMnemonic("SEN", channel), setting) || setting < 1 ||
        setting > SensitivityCount)
        return -1;
    return setting - 1;
}

void SR7265::InputCommands::AutoSensitivity(int channel)
{
    owner->Interrogate(owner->ChannelMnemonic("AS", channel));
}

// Decodes a packed code: the low five bits hold the setting number from 1, the two bits above them
// choose the table. Code 0x2A has setting 10 and selector 1, which gives
// WideBandwidthFullScale[9], 2e-12.
float SR7265::InputCommands::SensitivityValue(int code)
{
    const int index = (code & 0x1F) - 1;
    // Five bits can hold 0 and 28..31, which have no table entry; NaN marks them and keeps the
    // index inside the array.
    if (index < 0 || index >= SensitivityCount)
        return std::numeric_limits<float>::quiet_NaN();
    switch ((code >> 5) & 3) {
    case 1:
        return static_cast<float>(WideBandwidthFullScale[index]);
    case 2:
        return static_cast<float>(LowNoiseFullScale[index]);
    // Selectors 0 and 3 both read as voltage.
    default:
        return static_cast<float>(VoltageFullScale[index]);
    }
}

StringList SR7265::InputCommands::SensitivityLabels(int currentMode)
{
    // A mode other than 1 or 2 gets the voltage labels.
    const char* text = currentMode == 1   ? WideBandwidthLabels
                       : currentMode == 2 ? LowNoiseLabels
                                          : VoltageLabels;
    StringList labels;
    // The loop body runs for the low-noise mode only. Its placeholders must go in before the real
    // labels, or every label would sit six positions too low.
    for (int i = 0; currentMode == 2 && i < LowNoiseLacking; ++i)
        labels.Append(UnavailableSensitivity);
    labels.Tokenize(text, ReplyDelimiters);
    return labels;
}

} // namespace Vyr
