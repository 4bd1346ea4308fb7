// The check of the lines a thread sends: the status byte after each, under the line's I/O
// lock, so that no other thread's line comes between.
#include "framework/instruments/sr7265/SR7265.h"

namespace Vyr {

namespace {

constexpr int InvalidCommandBit = 0x02;
constexpr int ParameterErrorBit = 0x04;

// The innermost check of the calling thread, of whichever driver.
thread_local SR7265::SettingCheck* activeCheck = nullptr;

} // namespace

SR7265::SettingCheck::SettingCheck(SR7265& driver) : driver(driver), outer(activeCheck)
{
    activeCheck = this;
}

SR7265::SettingCheck::~SettingCheck()
{
    activeCheck = outer;
}

void SR7265::AfterSend()
{
    VisaScpi::AfterSend();
    SettingCheck* check = activeCheck;
    // The status query of a serial port is a line of its own: it is not checked itself.
    if (check == nullptr || &check->driver != this || check->reading)
        return;
    check->reading = true;
    int byte = 0;
    const StatusRead read = ReadStatus(byte);
    check->reading = false;
    if ((read == StatusRead::Failed || read == StatusRead::Lost) && check->unconfirmed.empty())
        check->unconfirmed = lastCommand;
    if (read != StatusRead::Read || !check->line.empty())
        return;
    if (byte & InvalidCommandBit)
        check->reason = "Invalid command";
    else if (byte & ParameterErrorBit)
        check->reason = "Command parameter error";
    else
        return;
    check->line = lastCommand;
}

} // namespace Vyr
