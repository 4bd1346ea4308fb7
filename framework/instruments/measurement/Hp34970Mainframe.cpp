// The mainframe: reading format, date and time, and the commands that act on relays,
// modules and outputs directly.
#include "framework/instruments/measurement/Hp34970.h"

#include "framework/core/Exception.h"
#include "framework/core/NumberText.h"
#include "framework/core/StringList.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/measurement/ChannelList.h"

namespace Vyr {

namespace {

const char* OnOff(bool on)
{
    return on ? "ON" : "OFF";
}

int StrippedInt(StringList& tokens)
{
    return ToIntAutoBase(Hp34970::StripLeadingZeros(tokens.PopFront()), 0);
}

} // namespace

void Hp34970::Mainframe::BuildFormatCommands(StringList& list) const
{
    list.Append(std::string("FORMat:READing:TIME:TYPE ") +
                (absoluteTime ? "ABSolute" : "RELative"));
    list.Append(std::string("FORMat:READing:TIME ") + OnOff(timeStamp));
    list.Append(std::string("FORMat:READing:CHANnel ") + OnOff(channelNumber));
    list.Append(std::string("FORMat:READing:UNIT ") + OnOff(units));
}

std::time_t Hp34970::Mainframe::ParseDateTime(StringList& tokens)
{
    if (tokens.Count() < DateTimeTokens)
        return -1;
    std::tm t{};
    // Stripped first: "08" read with an automatic base is no octal number.
    t.tm_year = ToIntAutoBase(tokens.PopFront(), 0) - 1900;
    t.tm_mon = StrippedInt(tokens) - 1;
    t.tm_mday = StrippedInt(tokens);
    t.tm_hour = StrippedInt(tokens);
    t.tm_min = StrippedInt(tokens);
    t.tm_sec = static_cast<int>(ToDouble(StripLeadingZeros(tokens.PopFront()), 0.0));
    t.tm_isdst = -1; // the C library decides whether summer time applies
    return std::mktime(&t);
}

std::time_t Hp34970::Mainframe::GetDateTime()
{
    ScpiBase::IoLock lock(*owner);
    StringList tokens;
    tokens.Tokenize(owner->Query("SYSTem:DATE?"), NumberDelimiters);
    tokens.Tokenize(owner->Query("SYSTem:TIME?"), NumberDelimiters);
    return ParseDateTime(tokens);
}

std::time_t Hp34970::Mainframe::GetScanStartTime()
{
    StringList tokens;
    tokens.Tokenize(owner->Query("SYSTem:TIME:SCAN?"), NumberDelimiters);
    return ParseDateTime(tokens);
}

void Hp34970::Mainframe::SetDateTime(const std::time_t& t)
{
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        throw Exception("Date and time refused: " + Int64ToText(static_cast<std::int64_t>(t)) +
                        " has no local time");
    CommandLine date;
    date << "SYSTem:DATE " << local.tm_year + 1900 << ',' << local.tm_mon + 1 << ','
         << local.tm_mday;
    CommandLine clock;
    clock << "SYSTem:TIME " << local.tm_hour << ',' << local.tm_min << ',' << local.tm_sec;
    ScpiBase::IoLock lock(*owner);
    owner->Send(date.str());
    owner->Send(clock.str());
}

void Hp34970::Mainframe::Monitor(int channel)
{
    owner->Send("ROUTe:MONitor " + IntToText(channel));
}

void Hp34970::Mainframe::OpenChannels(const std::string& list)
{
    RequireChannelListText(list, "Channel list");
    owner->Send("ROUTe:OPEN " + list);
}

void Hp34970::Mainframe::CloseChannels(const std::string& list, bool exclusive)
{
    RequireChannelListText(list, "Channel list");
    owner->Send((exclusive ? "ROUTe:CLOSe:EXCLusive " : "ROUTe:CLOSe ") + list);
}

void Hp34970::Mainframe::ResetCard(int slot)
{
    ScpiBase::IoLock lock(*owner);
    owner->WaitOperationComplete();
    owner->Send("SYSTem:CPON " + IntToText(slot));
}

void Hp34970::Mainframe::WriteDigitalByte(int channel, int value)
{
    owner->Send("SOURce:DIGital:DATA:BYTE " + IntToText(value) + "," + FormatChannelList(channel));
}

void Hp34970::Mainframe::SetDacVoltage(int channel, float volts)
{
    CommandLine s;
    s << "SOURce:VOLTage " << static_cast<double>(volts) << ',' << FormatChannelList(channel);
    owner->Send(s.str());
}

int Hp34970::Mainframe::GetDigitalState(int channel)
{
    return ToIntAutoBase(owner->Query("SOURce:DIGital:STATe? " + FormatChannelList(channel)), 0);
}

} // namespace Vyr
