// The switch-matrix kind's interface: a matrix of one-of-N switch groups, each with a
// group relay of its own. A caller gets a driver from Vyr::MuxInstrument and uses it
// through this interface only:
//
//     Vyr::MuxInstrument* muxes = Vyr::MuxInstrument::Instance();
//     muxes->Rescan(expression);                 // then, after scanCompleteOutput:
//     std::unique_ptr<Vyr::VisaMuxBase> mux(muxes->GetDriver(index));
//     mux->Open();                               // judge by IsOpen()
//     mux->SelectPosition(2, 2);                 // group 2: open all, close its third channel
//     int p = mux->GetPosition(2);               // asks the instrument: 2
//     mux->OpenAllGroups();
//
// The driver keeps no switch state: every position is read from the instrument. Group
// numbers index the driver's group table from 0, positions the group's channels from 0;
// either outside the table throws Vyr::Exception and sends nothing. Each command or query
// is one exchange; an operation of several runs under the session's I/O lock.
//
// A new driver derives from this interface, or from Vyr::Ex7000 for the EX7000 command
// set with its group table filled by its constructor (as Vyr::Ex7204), and gets a row in
// the kind's model table (MuxInstrument.cpp). It writes each line with a verb of the kit
// (CommandShapes.h) and follows the teardown rule beside VisaScpi::StopCallbacks
// (VisaScpi.h): a switch driver that only its caller reaches, as the EX7000, needs no
// destructor. Its tests are DriverRow rows on a DriverBench (tests/support/DriverCase.h).
#pragma once

#include "framework/instruments/CommandShapes.h"

namespace Vyr {

class VisaMuxBase : public CommandShapes
{
public:
    /// Pulses the group relay of a group of three or more, opens every channel of the
    /// group, then closes the channel at the index.
    virtual void SelectPosition(int group, int index) = 0;
    /// The index of the first channel of the group the instrument reports closed (the
    /// first largest flag); 0 when none is or nothing is read.
    virtual int GetPosition(int group) = 0;
    /// Closes the group's relay, then opens it.
    virtual void PulseGroupRelay(int group) = 0;
    /// Pulses every group's relay and opens its channels, in table order.
    virtual void OpenAllGroups() = 0;
};

} // namespace Vyr
