#include "framework/instruments/measurement/ColbyPdl.h"

#include "framework/core/NumberText.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Vyr {

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// ---- ColbyPdl ----

class ColbyPdl::Call
{
public:
    explicit Call(ColbyPdl& d) : callers(d.callers)
    {
        std::lock_guard<std::mutex> lock(callers->lock);
        callers->inside.push_back(std::this_thread::get_id());
    }
    ~Call()
    {
        std::lock_guard<std::mutex> lock(callers->lock);
        auto& inside = callers->inside;
        inside.erase(std::find(inside.begin(), inside.end(), std::this_thread::get_id()));
        callers->left.notify_all();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    const std::shared_ptr<Callers> callers;
};

ColbyPdl::ColbyPdl()
{
    SetTimeout(10000);
}

ColbyPdl::~ColbyPdl()
{
    Shutdown();
    StopCallbacks();
}

void ColbyPdl::Shutdown()
{
    if (shutDown)
        return;
    shutDown = true;
    // Another thread's call waiting on the worker returns now; it still reaches the driver
    // until it has returned. A call of this thread is below this destructor on its stack
    // and touches nothing of the driver after it.
    supportThread.EndWaits();
    // Nothing more is raised, also not a job's end on a target that runs on the worker.
    supportThread.Silence();
    {
        std::unique_lock<std::mutex> lock(callers->lock);
        const std::thread::id self = std::this_thread::get_id();
        callers->left.wait(lock, [&] {
            return std::all_of(callers->inside.begin(), callers->inside.end(),
                               [&](std::thread::id t) { return t == self; });
        });
    }
    supportThread.StopWhenIdle();
    completionOutput.Disconnect();
}

std::string ColbyPdl::GetError()
{
    return Query("ERR?");
}

void ColbyPdl::StartSelfCalibration()
{
    Call call(*this);
    supportThread.PostQuery("*CAL?");
}

void ColbyPdl::StartSelfTest()
{
    Call call(*this);
    supportThread.PostQuery("*TST?");
}

void ColbyPdl::SetFineMode(bool on)
{
    (void)on;
}

bool ColbyPdl::IsFineMode()
{
    return false;
}

double ColbyPdl::SetDelay(double seconds, bool wait)
{
    // Refused before the limits: an infinity is no request for the range end.
    RequireFinite(seconds, "Delay");
    Call call(*this);
    const double max = GetMaxDelay();
    const double min = GetMinDelay();
    double v = seconds < min ? min : seconds;
    if (v > max)
        v = max;
    const std::string command = "DEL " + ClassicNumberText(v - offset, 6, true);
    const bool open = IsOpen();
    const std::uint64_t ticket = supportThread.PostCommand(command);
    // Not run: the post has said why and raised its completion, on this thread at once
    // when it is the GUI thread. Its target may have let the driver go, so nothing of the
    // driver is touched after it.
    if (ticket == 0)
        return std::nan("");
    if (!open) {
        // Run on a closed session: no delay was sent, none is set.
        GetTrace().Log("\"" + command + "\" not sent");
        return std::nan("");
    }
    if (!wait)
        return v;
    // The worker's own "*OPC?" follows its write of the command; waiting for the job's
    // end needs no second query and nothing of the GUI thread.
    const int waitMs = GetTimeout() + ColbySupportThread::DefaultSlotWaitMs;
    int code = 0;
    std::string failure;
    if (!supportThread.WaitFinished(ticket, waitMs, &code))
        failure = supportThread.WaitsEnded() ? "not waited for: the driver is being destroyed"
                  : supportThread.IsWorkerThread()
                      ? "not waited for: asked on the delay-line worker's own thread, which "
                        "runs it only after the call"
                      : "not complete within " + IntToText(waitMs) + " ms";
    else if (code == ColbySupportThread::NoCompletionCode)
        failure = "the instrument did not report it complete";
    else if (code == ColbySupportThread::NoResultCode)
        failure = "not sent: the session closed first";
    if (failure.empty())
        return v;
    // A delay not known to be set is not returned as set. Said last: the target may let
    // the driver go. Once the destructor has begun only traced: nothing is raised then.
    const std::string text = "\"" + command + "\": " + failure;
    GetTrace().Log(text);
    if (!supportThread.WaitsEnded())
        visaErrorOutput.Fire(ProcessStatusEvent(text));
    return std::nan("");
}

double ColbyPdl::GetDelay()
{
    // Taken first: a reply without a number is said within the query, and nothing of the
    // driver is touched after that.
    const double base = offset;
    return QueryNumber("DEL?") + base;
}

void ColbyPdl::SetOffset(double seconds)
{
    // A NaN or infinite offset would turn every later delay command into "DEL nan".
    RequireFinite(seconds, "Delay offset");
    offset = seconds;
}

double ColbyPdl::GetOffset()
{
    return offset;
}

double ColbyPdl::GetMinDelay()
{
    return offset;
}

double ColbyPdl::ParseTimeValue(std::string& text)
{
    std::size_t n = 0;
    while (n < text.size() && !IsAsciiLetter(text[n]))
        ++n;
    bool ok = true;
    const double value = ParseDouble(text.substr(0, n), &ok);
    if (!ok)
        return 0.0;
    text.erase(0, n);
    if (text.size() < 2)
        return 0.0;
    const std::string unit = text.substr(0, 2);
    text.erase(0, 2);
    if (unit == "NS")
        return value * 1e-9;
    if (unit == "PS")
        return value * 1e-12;
    return 0.0;
}

std::string ColbyPdl::OptionText()
{
    ResourceRecord record;
    if (!CopySelectedResource(record))
        return std::string();
    return ToUpper(record.option);
}

// ---- ColbyTwoModePdl ----

void ColbyTwoModePdl::SetFineMode(bool on)
{
    fineMode = on;
    SendSwitch("MODE ", on, "312.5PS", "625PS");
}

bool ColbyTwoModePdl::IsFineMode()
{
    return fineMode;
}

double ColbyTwoModePdl::GetStep()
{
    return fineMode ? 2.5e-13 : 5e-13;
}

double ColbyTwoModePdl::GetMaxDelay()
{
    return offset + (fineMode ? range / 2 : range);
}

// ---- Pdl10 ----

Pdl10::~Pdl10()
{
    Shutdown();
    StopCallbacks();
}

void Pdl10::Open()
{
    VisaScpi::Open();
    SetFineMode(false);
}

// ---- Pdl100 ----

Pdl100::~Pdl100()
{
    Shutdown();
    StopCallbacks();
}

void Pdl100::Open()
{
    VisaScpi::Open();
    std::string option = OptionText();
    const double a = ParseTimeValue(option);
    if (a < 0)
        range = -a;
    // The mode is kept before the query's events are raised.
    IoLock lock(*this);
    fineMode = QuerySwitch("MODE?", "312.5");
}

// ---- Cpdl100 ----

Cpdl100::~Cpdl100()
{
    Shutdown();
    StopCallbacks();
}

void Cpdl100::Open()
{
    VisaScpi::Open();
    std::string option = OptionText();
    const double a = ParseTimeValue(option);
    if (a >= 0)
        return;
    const double b = ParseTimeValue(option);
    if (b >= 0)
        return;
    step = -b;
    range = -a;
}

double Cpdl100::GetStep()
{
    return step;
}

double Cpdl100::GetMaxDelay()
{
    return offset + range;
}

} // namespace Vyr
