// The N9320B spectrum analyser driver ("N9320B"): the N9010A driver's commands, 461
// points per sweep, and the end of a sweep found by polling the status byte every 200 ms
// on a timer thread of its own instead of a service request (which reaches no driver code):
//     sweep start  timer off, "*OPC?", "*ESR?", "*ESE 1", ":INIT:IMM", "*OPC", timer on
//     each tick    the status byte; when bit 0x20 is set, the timer still on and "*OPC?"
//                  answers 1: "*ESR?", timer off, ":TRACe? TRACE<index + 1>" and the next
//                  segment or the end, all on the timer thread
// A sweep belongs to the connection it was started on: a tick that finds the session
// closed or opened again since turns the timer off, and that sweep never completes. With a
// sweep deadline, the first tick past it that finds the sweep still running turns the
// timer off and ends the acquisition as expired; a tick that finds the connection lost
// turns it off and ends the acquisition as lost.
//
// Threads: each tick holds the session's I/O lock across all its exchanges, so callers on
// other threads interleave only between ticks. The trace event reaches its target on the
// GUI thread. The destructor stops the timer thread before anything else of the driver
// goes.
#pragma once

#include "framework/instruments/spectrum/HP9010.h"

#include <atomic>
#include <memory>

namespace Vyr {

class SoftwareTimer;

class HP9320 : public HP9010
{
public:
    HP9320();
    ~HP9320() override;

    /// 461, nothing sent.
    int GetTracePoints() override;
    /// The polled sweep start (above).
    void StartSweep(int trace) override;

    /// The poll timer is on: a sweep's end is awaited.
    bool IsPolling();

    /// One tick: the target of the poll timer, run on the timer's thread.
    void OnPollTimer(const Plexcast::NotifyEvent&);

    static constexpr int PollIntervalMs = 200;

protected:
    /// The poll timer off.
    void DisarmSweep() override;

private:
    std::unique_ptr<SoftwareTimer> pollTimer;
    /// The connection the running sweep was started on.
    std::atomic<unsigned> sweepConnection{0};
    /// When the running sweep started (steady clock, ms).
    std::atomic<long long> sweepStartedMs{0};
};

} // namespace Vyr
