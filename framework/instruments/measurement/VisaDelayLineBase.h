// The delay-line kind's interface: a programmable delay in seconds, set within the
// instrument's range above an offset, with self-calibration and self-test. A caller gets
// a driver from Vyr::DelayLineInstrument and uses it through this interface only:
//
//     Vyr::DelayLineInstrument* lines = Vyr::DelayLineInstrument::Instance();
//     lines->Rescan(expression);                 // then, after scanCompleteOutput:
//     std::unique_ptr<Vyr::VisaDelayLineBase> pdl(lines->GetDriver(index));
//     pdl->completionOutput.Connect(this, &Window::OnDelayLineDone);  // GUI thread
//     pdl->Open();                               // judge by IsOpen()
//     pdl->SetOffset(1e-9);                      // what the instrument's zero stands for
//     double used = pdl->SetDelay(1.2e-9, false);  // limited to [min, max]; returns at once
//     pdl->StartSelfTest();                      // OnDelayLineDone gets the "*TST?" code
//
// Delays seen by the caller are the instrument's settings plus the offset. The slow
// exchanges (delay, calibration, self-test) run on the driver's worker thread and end
// with one ProcessCompletionEvent on completionOutput, delivered on the GUI thread: the
// instrument's code, 0 for a delay, negative when the job could not run, the session
// was closed, a check gave no readable reply or an operation-complete query gave no
// completion. Disconnect before the listener goes. A target may let the driver go, also
// one connected directly (SetDirectDelivery), which runs on the worker's own thread: the
// worker then touches nothing of the driver once the target has returned and ends by
// itself (Vyr::Thread::WaitOrphansEnded waits for that).
//
// While the driver is destroyed, another thread may be inside SetDelay,
// StartSelfCalibration or StartSelfTest, waiting for the worker's slot or for a delay's
// completion: the destructor ends those waits at once and returns only after those calls
// have. A job not yet posted is not run, and SetDelay returns NaN (a delay not known to be
// set) with its reason in the driver's trace ("not waited for: the driver is being
// destroyed"). Such a call raises nothing once the destructor has begun (one it is raising
// then is waited out), as the worker raises no completion then. No other call may be under
// way on another thread, and none may begin once the destructor can have returned.
//
// A new driver derives from this interface and gets a row in the kind's model table
// (DelayLineInstrument.cpp); a Colby model derives from Vyr::ColbyPdl, which holds the
// worker, the offset and the delay commands and has no fine mode (Vyr::ColbyTwoModePdl
// has one), so that the model writes only its range, step and open. Each line is a verb
// of the kit (CommandShapes.h). A job of several exchanges on the worker (a command, then
// its operation-complete query) holds an IoLock across them (ScpiBase.h), as a caller on
// the GUI thread shares the session. Its worker reaches the driver, so its destructor
// follows the teardown rule beside VisaScpi::StopCallbacks (VisaScpi.h): the worker
// stopped first (ColbyPdl::Shutdown), then the callbacks. Its tests are DriverRow rows on a
// DriverBench (tests/support/DriverCase.h); the rows every Colby model passes are the
// table kEveryModel of tests/framework/instruments/measurement/test_colby_pdl.cpp.
#pragma once

#include "framework/core/Events.h"
#include "framework/instruments/CommandShapes.h"

#include <string>

namespace Vyr {

class VisaDelayLineBase : public CommandShapes
{
public:
    /// Made on the GUI thread (the output's thunker).
    VisaDelayLineBase() = default;

    /// Each delay-line family asks for its errors in its own way.
    std::string GetError() override = 0;

    virtual void StartSelfCalibration() = 0;
    virtual void StartSelfTest() = 0;
    virtual void SetFineMode(bool on) = 0;
    virtual bool IsFineMode() = 0;
    /// Sets the delay limited to [GetMinDelay, GetMaxDelay] and returns the delay used (a
    /// NaN or an infinity is refused with Vyr::Exception, nothing sent);
    /// with wait, returns once the instrument has reported the setting complete. NaN when
    /// no delay was sent (a closed session, or the worker could not take the job), and
    /// with wait when the setting was not reported complete (said on visaErrorOutput) or
    /// the driver is being destroyed (above).
    virtual double SetDelay(double seconds, bool wait) = 0;
    virtual double GetDelay() = 0;
    virtual void SetOffset(double seconds) = 0;
    virtual double GetOffset() = 0;
    virtual double GetStep() = 0;
    virtual double GetMinDelay() = 0;
    virtual double GetMaxDelay() = 0;

    /// The end of each job of the worker thread, on the GUI thread.
    HeldOutput<ProcessCompletionEvent> completionOutput{this};
};

} // namespace Vyr
