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
// Threads: starts, configuration and the readings belong to the GUI thread, where the
// completion files the readings and scanDoneOutput delivers.
//
// A new driver is written as VisaCounterBase.h shows: the kit's verbs, the teardown line
// and the test rows.
#pragma once

#include "framework/core/Events.h"
#include "framework/instruments/CommandShapes.h"

namespace Vyr {

class VisaDaqBase : public CommandShapes
{
public:
    /// Arms the completion and starts one scan run; with clearReadings every channel's
    /// readings are emptied first, otherwise the new ones are appended.
    virtual void StartScan(bool clearReadings) = 0;
    /// Seconds one scan run takes, estimated from the configuration; infinity for a run
    /// without end.
    virtual float GetScanDuration() = 0;

    /// Raised once per completed scan with the status byte of its service request;
    /// delivered on the GUI thread through the output's own thunker.
    Plexcast::ThunkedEventHandler<ProcessCompletionEvent> scanDoneOutput;
};

} // namespace Vyr
