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

/// A clock field stripped of its leading '0' and '+' ("08" is no octal number); "00"
/// reads 0. False for a field that is no number or lies outside [low, high].
bool ClockField(const std::string& token, int low, int high, int& value)
{
    // Both pieces are needed: the stripped text gives the number, the original token tells "00"
    // (stripped to nothing, valid, 0) from an empty field (refused).
    const std::string digits = Hp34970::StripLeadingZeros(token);
    bool ok = !token.empty();
    value = digits.empty() ? 0 : ParseIntAutoBase(digits, &ok);
    return ok && value >= low && value <= high;
}

bool IsLeapYear(int year)
{
    // 2000 and 2024 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table directly, so callers must have checked it to be 1 to 12 first.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

// Only appends the four lines to the caller's list; nothing is sent here.
void Hp34970::Mainframe::BuildFormatCommands(StringList& list) const
{
    list.Append(std::string("FORMat:READing:TIME:TYPE ") +
                (absoluteTime ? "ABSolute" : "RELative"));
    list.Append(std::string("FORMat:READing:TIME ") + OnOff(timeStamp));
    list.Append(std::string("FORMat:READing:CHANnel ") + OnOff(channelNumber));
    list.Append(std::string("FORMat:READing:UNIT ") + OnOff(units));
}

// Takes year, month, day, hour, minute and second from the front of the list, in that order, and
// reads them as local time. Gives -1 for too few tokens or a field out of range; with too few, the
// list is left untouched.
std::time_t Hp34970::Mainframe::ParseDateTime(StringList& tokens)
{
    if (tokens.Count() < DateTimeTokens)
        return -1;
    const std::string yearText = tokens.PopFront();
    const std::string monthText = tokens.PopFront();
    const std::string dayText = tokens.PopFront();
    const std::string hourText = tokens.PopFront();
    const std::string minuteText = tokens.PopFront();
    const std::string secondText = tokens.PopFront();

    bool ok = !yearText.empty();
    const int year = ParseIntAutoBase(yearText, &ok);
    if (!ok || year < 1900 || year > 9999)
        return -1;
    int month = 0, day = 0, hour = 0, minute = 0;
    // The order matters: || stops at the first failure, so DaysInMonth sees only a month already
    // known to be 1 to 12. For 2023, month 02, day 29 is refused; for 2024 it passes.
    if (!ClockField(monthText, 1, 12, month) ||
        !ClockField(dayText, 1, DaysInMonth(year, month), day) ||
        !ClockField(hourText, 0, 23, hour) || !ClockField(minuteText, 0, 59, minute))
        return -1;
    const std::string secondDigits = StripLeadingZeros(secondText);
    ok = !secondText.empty();
    const double second = secondDigits.empty() ? 0.0 : ParseDouble(secondDigits, &ok);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!ok || !(second >= 0.0 && second < 60.0))
        return -1;

    std::tm t{};
    // tm counts years from 1900 and months from 0: February 2024 becomes 124 and 1.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // The fraction is cut off, not rounded: 59.9 stays 59 and cannot spill into the next minute.
    t.tm_sec = static_cast<int>(second);
    t.tm_isdst = -1; // the C library decides whether summer time applies
    return std::mktime(&t);
}

std::time_t Hp34970::Mainframe::GetDateTime()
{
    // Held across both queries, so no other caller's exchange falls between them. The date is
    // asked first because ParseDateTime takes its fields first from the shared list.
    ScpiBase::IoLock lock(*owner);
    StringList tokens;
    tokens.Tokenize(owner->Query("SYSTem:DATE?"), NumberDelimiters);
    tokens.Tokenize(owner->Query("SYSTem:TIME?"), NumberDelimiters);
    return ParseDateTime(tokens);
}

std::time_t Hp34970::Mainframe::GetScanStartTime()
{
    ScpiBase::IoLock lock(*owner);
    StringList tokens;
    tokens.Tokenize(owner->Query("SYSTem:TIME:SCAN?"), NumberDelimiters);
    return ParseDateTime(tokens);
}

void Hp34970::Mainframe::SetDateTime(const std::time_t& t)
{
    std::tm local{};
    // Converted before the lock is taken and before any line is built, so a refused time leaves
    // the instrument's clock as it was.
    if (localtime_r(&t, &local) == nullptr)
        throw Exception("Date and time refused: " + Int64ToText(static_cast<std::int64_t>(t)) +
                        " has no local time");
    CommandLine date;
    date << "SYSTem:DATE " << local.tm_year + 1900 << ',' << local.tm_mon + 1 << ','
         << local.tm_mday;
    CommandLine clock;
    clock << "SYSTem:TIME " << local.tm_hour << ',' << local.tm_min << ',' << local.tm_sec;
    // Keeps date and time together as one pair on the wire.
    ScpiBase::IoLock lock(*owner);
    owner->Send(date.str());
    owner->Send(clock.str());
}

void Hp34970::Mainframe::Monitor(int channel)
{
    owner->SendInteger("ROUTe:MONitor ", channel);
}

void Hp34970::Mainframe::OpenChannels(const std::string& list)
{
    // Checked first, since the text is pasted into the command unchanged.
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
    // One lock covers the wait and the reset, so no other caller can start an operation between
    // them.
    ScpiBase::IoLock lock(*owner);
    owner->WaitOperationComplete();
    owner->SendInteger("SYSTem:CPON ", slot);
}

void Hp34970::Mainframe::WriteDigitalByte(int channel, int value)
{
    // The value comes first; the channel follows as the suffix after the comma.
    owner->SendInteger("SOURce:DIGital:DATA:BYTE ", value, "," + FormatChannelList(channel));
}

void Hp34970::Mainframe::SetDacVoltage(int channel, float volts)
{
    // The stream's six digits; a NaN or an infinity is refused before anything is sent.
    owner->SendNumber("SOURce:VOLTage ", volts, kStreamDigits, "," + FormatChannelList(channel));
}

int Hp34970::Mainframe::GetDigitalState(int channel)
{
    return owner->QueryInteger("SOURce:DIGital:STATe? " + FormatChannelList(channel));
}

} // namespace Vyr
