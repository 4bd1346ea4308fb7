// Data-acquisition/switch units: what every driver of the kind DaqInstrument offers
// beyond the SCPI session. A scan is started without waiting; its end comes back as one
// event on the GUI thread, after the driver has fetched and filed the readings.
//
//     Vyr::DaqInstrument* daqs = Vyr::DaqInstrument::Instance();
//     daqs->scanCompleteOutput.Connect(this, &Window::OnDiscovered);
//     daqs->Rescan(Vyr::DiscoverySettings(mask).Expression());
//     // OnDiscovered:
//     daq.reset(daqs->GetDriver(index));             // the caller owns it
//     daq->Open();                                   // the 34970A detects its modules
//     auto* unit = dynamic_cast<Vyr::Hp34970*>(daq.get());
//     Vyr::Hp34970::ChannelSettings tc(Vyr::Hp34970::Temperature);
//     unit->SetChannel(101, tc);                     // thermocouple K, degrees C
//     unit->SetTrigger(Vyr::Hp34970::SourceTimer, 10, 60);
//     unit->Configure();                             // every channel, scan list, trigger
//     daq->scanDoneOutput.Connect(this, &Window::OnScanDone);
//     daq->StartScan(true);
//     // OnScanDone (GUI thread): unit->channels[101].readings
//
// Every start ends with one scanDoneOutput event: the status byte of the request when the
// scan completed, or a negative code when it did not give its readings (a start that could
// not begin, readings that were no numbers or never came, a cancel, the deadline). The
// reason of a failure goes to visaErrorOutput first. The event is raised outside the
// driver's locks and last, so its target may release the driver.
//
// Threads: starts, configuration and the readings belong to the GUI thread, where the
// completion files the readings and scanDoneOutput delivers.
//
// A new driver derives from this interface and gets a row in the kind's model table
// (DaqInstrument.cpp). It writes each line with a verb of the kit (CommandShapes.h), a
// sequence of lines in a ClassicTextStream, and ends its scans through a CompletionCycle
// member, whose completion (on the cycle's worker) holds an IoLock across its exchanges
// when it makes more than one (ScpiBase.h); its destructor follows the teardown rule beside
// VisaScpi::StopCallbacks (VisaScpi.h). Its tests are DriverRow rows on a DriverBench
// (tests/support/DriverCase.h).
#pragma once

#include "framework/core/Events.h"
#include "framework/instruments/CommandShapes.h"

namespace Vyr {

class VisaDaqBase : public CommandShapes
{
public:
    /// The scan-done code of a scan whose readings are lost: it could not start (session
    /// closed, enable registers unreadable), its readings did not come, some of them held
    /// no number (those are filed as NaN), a channel of its list got none in some sweep,
    /// the reply held more readings than the run made, or its connection was lost.
    static constexpr int ReadingsLostCode = -1;
    /// The code of a scan ended by CancelScan (or by a Configure while it ran).
    static constexpr int ScanCancelledCode = -2;
    /// The code of a scan not complete by its deadline (SetScanDeadline).
    static constexpr int ScanExpiredCode = -3;

    /// Arms the completion and starts one scan run; with clearReadings every channel's
    /// readings are emptied first, otherwise the new ones are appended. A start that cannot
    /// begin ends at once with ReadingsLostCode.
    virtual void StartScan(bool clearReadings) = 0;
    /// Seconds one scan run takes, estimated from the configuration; infinity for a run
    /// without end.
    virtual float GetScanDuration() = 0;
    /// Ends the pending scan: its completion disarmed, the instrument's scan aborted, and
    /// its event raised with ScanCancelledCode. Nothing while none is pending.
    virtual void CancelScan() = 0;
    /// A scan not complete this many milliseconds after its start ends as a cancelled one
    /// does, with ScanExpiredCode. 0, the default: scans wait without limit.
    virtual void SetScanDeadline(int ms) = 0;
    virtual int GetScanDeadline() = 0;

    /// Raised once per scan started: the status byte of its service request, or one of
    /// the codes above; delivered on the GUI thread through the output's own thunker.
    HeldOutput<ProcessCompletionEvent> scanDoneOutput{this};
};

} // namespace Vyr
