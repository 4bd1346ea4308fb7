// Drivers of the Colby Instruments programmable delay lines: Vyr::ColbyPdl, the family's
// common driver (without a fine mode), and its three models Vyr::Pdl10 ("PDL 10A"),
// Vyr::Pdl100 ("PDL-100A") and Vyr::Cpdl100 ("CPDL-100A"); the first two share their fine
// mode through Vyr::ColbyTwoModePdl.
//
//     Vyr::Pdl10 pdl;                            // or through Vyr::DelayLineInstrument
//     pdl.Open();                                // then "MODE 625PS": normal mode
//     pdl.SetDelay(1e-9, false);                 // "DEL 6.250000e-10" (the 625 ps top),
//                                                //   then "*OPC?" on the worker
//     pdl.SetFineMode(true);                     // "MODE 312.5PS": 0.25 ps steps
//
// A delay command goes to the instrument as the delay less the offset in "%.6e" form,
// limited to [offset, offset + range] (a NaN or an infinity is refused). The range of a
// PDL-100A, and the range and step of a CPDL-100A, come from the option text that
// identification leaves after the model ("-625PS", "-15.5NS-500PS"): a negative time value
// there replaces the default. Each model's open sets its mode, range and step also when
// the session did not open: normal mode, and the option text alone. The worker thread
// (Vyr::ColbySupportThread) is owned by the driver; every model's destructor first silences
// and stops it and unbinds completionOutput, then the session's callbacks, so no job runs
// on a driver being destroyed and no completion is raised once its destructor has begun
// (also where completionOutput delivers directly on the worker). Run on the worker itself
// (a direct target lets the driver go), the destructor stops it without joining it: the
// worker leaves once the target has returned, touching nothing of the driver. Before the
// stop it ends the waits of the calls other threads have under way on the worker
// (SetDelay, the self checks) and waits until those calls have returned:
// VisaDelayLineBase.h says what they give.
#pragma once

#include "framework/instruments/measurement/ColbySupportThread.h"
#include "framework/instruments/measurement/VisaDelayLineBase.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vyr {

class ColbyPdl : public VisaDelayLineBase
{
public:
    /// Reply time-out 10000 ms; the worker starts at once. Made on the GUI thread.
    ColbyPdl();
    ~ColbyPdl() override;

    /// "ERR?" and its reply.
    std::string GetError() override;
    /// "*CAL?" on the worker; the integer reply is the completion code.
    void StartSelfCalibration() override;
    /// "*TST?" on the worker; the integer reply is the completion code.
    void StartSelfTest() override;
    /// No fine mode here: sends nothing.
    void SetFineMode(bool on) override;
    bool IsFineMode() override;
    /// Limits the delay to [min, max], posts "DEL <delay - offset>" and returns the delay
    /// used; with wait, returns once the worker's "*OPC?" for it has been answered (or
    /// the job could not run). NaN when the delay was not sent: the job found the slot
    /// taken, or the session was closed. With wait, NaN too, and visaErrorOutput says why,
    /// when the job's end was not seen (the wait ran out, or it was asked on the worker's
    /// own thread, which runs the job only after the call) or its code says it did not
    /// complete (no operation complete, the session closed first); once the destructor has
    /// begun (it ends the wait) the reason is only traced. Throws Vyr::Exception
    /// for a NaN or an infinity and sends nothing.
    double SetDelay(double seconds, bool wait) override;
    /// "DEL?" plus the offset; the offset alone for a reply without a number, and
    /// visaErrorOutput says so.
    double GetDelay() override;
    /// Stored only; nothing is sent. Throws Vyr::Exception for a NaN or an infinity and
    /// keeps the offset it had.
    void SetOffset(double seconds) override;
    double GetOffset() override;
    /// The offset.
    double GetMinDelay() override;

    /// Reads a time value ("12.5PS", "-20NS") from the front of text and removes it: the
    /// number before the first letter, then a two-letter unit NS or PS. 0 for a text
    /// without a number (text left as it was), without a unit or with another unit.
    static double ParseTimeValue(std::string& text);

protected:
    /// Silences the worker (no completion is raised from now on), ends the waits of other
    /// threads' calls on it and waits until they have returned, stops it after its job and
    /// unbinds completionOutput. The most derived class calls it first in its destructor,
    /// before its virtual functions go.
    void Shutdown();
    /// The selected resource's option text, upper-cased; "" when none is selected.
    std::string OptionText();

    ColbySupportThread supportThread{*this};
    double offset = 0.0;

private:
    /// The threads inside a call that waits on the worker, shared with those calls: the
    /// end of a call touches only this, so it may come after a target of the call's own
    /// events has destroyed the driver.
    struct Callers
    {
        std::mutex lock; // below
        std::condition_variable left;
        std::vector<std::thread::id> inside;
    };
    /// Counts its thread in `callers` for its life.
    class Call;

    bool shutDown = false;
    std::shared_ptr<Callers> callers = std::make_shared<Callers>();
};

/// The two-mode models: a normal mode over the whole range in 0.5 ps steps and a fine
/// mode over half of it in 0.25 ps steps, switched with "MODE 625PS" / "MODE 312.5PS".
class ColbyTwoModePdl : public ColbyPdl
{
public:
    /// Stores the mode, then sends it at once (not through the worker).
    void SetFineMode(bool on) override;
    bool IsFineMode() override;
    double GetStep() override;
    /// offset + range, half of the range in fine mode.
    double GetMaxDelay() override;

protected:
    explicit ColbyTwoModePdl(double range) : range(range) {}

    bool fineMode = false;
    double range;
};

/// PDL 10A: 625 ps in 0.5 ps steps, or 312.5 ps in 0.25 ps steps in fine mode; every
/// open puts it in normal mode.
class Pdl10 : public ColbyTwoModePdl
{
public:
    Pdl10() : ColbyTwoModePdl(6.25e-10) {}
    ~Pdl10() override;

    /// The session's open, then "MODE 625PS".
    void Open() override;
};

/// PDL-100A: 10 ns unless the option text says otherwise, half of it in fine mode; open
/// takes the instrument's own mode ("MODE?").
class Pdl100 : public ColbyTwoModePdl
{
public:
    Pdl100() : ColbyTwoModePdl(1e-8) {}
    ~Pdl100() override;

    void Open() override;
};

/// CPDL-100A: 15.5 ns in 500 ps steps unless the option text gives both; no fine mode.
class Cpdl100 : public ColbyPdl
{
public:
    Cpdl100() = default;
    ~Cpdl100() override;

    void Open() override;
    double GetStep() override;
    double GetMaxDelay() override;

private:
    double step = 5e-10;
    double range = 1.55e-8;
};

} // namespace Vyr
