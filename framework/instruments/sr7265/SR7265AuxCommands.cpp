// Auxiliary outputs and inputs, identification, front-panel and status commands.
#include "framework/instruments/sr7265/SR7265.h"

namespace Vyr {

namespace {

// Gives a word with one bit set, shared by the set and clear paths of SetBitOf. The bit number
// wraps modulo 32, so the shift stays defined for any int: 33 acts as bit 1 and gives 2, and -1
// acts as bit 31.
int BitMask(int bit)
{
    // The shift is done unsigned because 1 << 31 in a signed int may overflow; bit 31 comes out as
    // a negative int with the same pattern.
    return static_cast<int>(1u << (static_cast<unsigned>(bit) % 32u));
}

// Reads a register-like value, changes one bit and writes the whole value back. A read
// that fails writes nothing: writing 0 back would clear every other bit.
void SetBitOf(SR7265& owner, const char* mnemonic, int bit, bool on)
{
    // The read and its write are one step; their events come once it is over.
    ScpiBase::IoLock lock(owner);
    int value = 0;
    // Success is reported apart from the value, so a genuine reply of 0 still goes on to the
    // write.
    if (!owner.TryQueryInt(mnemonic, value))
        return;
    // With value 5, switching bit 1 on gives 7 and switching bit 0 off gives 4; the other bits
    // pass through.
    value = on ? (value | BitMask(bit)) : (value & ~BitMask(bit));
    owner.Send(SR7265::Command(mnemonic, value));
}

int BitOf(SR7265& owner, const char* mnemonic, int bit)
{
    // The final & 1 also removes the sign copies that shifting a negative value brings in. The bit
    // number wraps as in BitMask, so both address the same bit.
    return (owner.QueryInt(mnemonic) >> (static_cast<unsigned>(bit) % 32u)) & 1;
}

} // namespace

void SR7265::AuxOutputCommands::SetDac(int dac, float volts)
{
    // Callers count outputs from 0 and the command from 1: dac 0 is sent as 1.
    owner->Send(Command("DAC.", dac + 1, volts));
}

float SR7265::AuxOutputCommands::GetDac(int dac)
{
    return owner->QueryFloat(Command("DAC.", dac + 1));
}

void SR7265::AuxOutputCommands::SetDigitalBit(int bit, bool on)
{
    SetBitOf(*owner, "BYTE", bit, on);
}

int SR7265::AuxOutputCommands::GetDigitalBit(int bit)
{
    return BitOf(*owner, "BYTE", bit);
}

float SR7265::AuxInputCommands::GetAdc(int adc)
{
    // Inputs are numbered like the outputs: adc 0 asks for input 1.
    return owner->QueryFloat(Command("ADC.", adc + 1));
}

void SR7265::AuxInputCommands::SetAdc3Time(int ms)
{
    owner->Send(Command("ADC3TIME", ms));
}

int SR7265::AuxInputCommands::GetAdc3Time()
{
    return owner->QueryInt("ADC3TIME");
}

void SR7265::AuxInputCommands::SetAdcTriggerMode(int mode)
{
    owner->Send(Command("TADC", mode));
}

int SR7265::AuxInputCommands::GetAdcTriggerMode()
{
    return owner->QueryInt("TADC");
}

void SR7265::AuxInputCommands::SetBurstTimePerPoint(int n)
{
    owner->Send(Command("BURSTTPP", n));
}

int SR7265::AuxInputCommands::GetBurstTimePerPoint()
{
    return owner->QueryInt("BURSTTPP");
}

std::string SR7265::IdentityCommands::GetIdentity()
{
    // The reply becomes the instrument's model text: no control characters in it.
    std::string text = owner->Query("ID");
    std::string model;
    for (char c : text) {
        // Where char is signed, a byte such as 0xB5 would be negative and fail the 0x20 test; as
        // unsigned it is kept.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            model += c;
    }
    return model;
}

std::string SR7265::IdentityCommands::GetVersion()
{
    // Unlike the identity, this text is returned without filtering out control characters.
    return owner->Query("VER");
}

void SR7265::FrontPanelCommands::SetBacklight(bool on)
{
    owner->Send(Command("LTS", on ? 1 : 0));
}

bool SR7265::FrontPanelCommands::GetBacklight()
{
    return owner->QueryBool("LTS");
}

void SR7265::FrontPanelCommands::SetDisplay(int a, int b)
{
    owner->Send(Command("DISP", a, b));
}

void SR7265::FrontPanelCommands::SetDisplayMode(int mode)
{
    owner->Send(Command("DISPMODE", mode));
}

void SR7265::FrontPanelCommands::SetDisplayOutput(int a, int b)
{
    owner->Send(Command("DISPOUT", a, b));
}

void SR7265::FrontPanelCommands::SetRemoteMode(bool on)
{
    owner->Send(Command("REMOTE", on ? 1 : 0));
}

bool SR7265::FrontPanelCommands::GetRemoteMode()
{
    return owner->QueryBool("REMOTE");
}

void SR7265::FrontPanelCommands::SendSample(int n)
{
    owner->Send(Command("SAMPLE", n));
}

int SR7265::FrontPanelCommands::QuerySample()
{
    return owner->QueryInt("SAMPLE");
}

int SR7265::StatusCommands::GetStatusByte()
{
    return owner->ReadStatusByte();
}

int SR7265::StatusCommands::GetOverload()
{
    return owner->QueryInt("N");
}

void SR7265::StatusCommands::ClearMask()
{
    // Writes the whole mask without reading it first, so clearing does not depend on a reply as
    // SetMaskBit does.
    owner->Send("MSK 0");
}

void SR7265::StatusCommands::SetMaskBit(int bit, bool on)
{
    // Each call is its own locked read and write, so changing several bits takes several steps,
    // and another thread's command may come between them.
    SetBitOf(*owner, "MSK", bit, on);
}

int SR7265::StatusCommands::GetMaskBit(int bit)
{
    return BitOf(*owner, "MSK", bit);
}

void SR7265::StatusCommands::RestoreDefaults(int n)
{
    owner->Send(Command("ADF", n));
}

} // namespace Vyr
