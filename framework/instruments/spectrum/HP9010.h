// The N9010A signal analyser driver ("N9010A"; the base of the N9320B driver below): the
// long forms of its SCPI commands (":SENSe:FREQuency:STARt 1e+09"), the trigger source,
// a log or linear display scale, and the segmented acquisition with a service request at
// the end of each sweep:
//     sweep start   "*OPC?", "*ESR?", "*ESE 1", "*SRE?", "*SRE <bit 5 set>", ":INIT:IMM", "*OPC"
//     at the request "*SRE?", "*SRE <bit 5 clear>", "*ESR?", ":TRACe? TRACE<index + 1>"
// and at the end the event first, then continuous sweep on. 1001 points per sweep; the
// sweep time in milliseconds. The screen image, marker tracking and the reference source
// are the interface's (nothing sent). Owned by its caller; GUI thread rules of
// VisaSpectrumBase.
#pragma once

#include "framework/instruments/spectrum/SpectrumDriver.h"

#include <atomic>
#include <memory>

namespace Vyr {

class SoftwareTimer;

class HP9010 : public SpectrumDriver
{
public:
    HP9010();
    /// Stops the session's calls into the driver before anything of it goes.
    ~HP9010() override;

    /// ":TRIGger:SEQuence:SOURce " EXT (1), VID (4) or IMM (any other code, line included).
    void SetTriggerSource(int source) override;
    /// 1 for a reply holding "EXT", else 0 for "IMM", else 4 for "VID", else 0: for
    /// "LINE", and for a reply naming none, which visaErrorOutput says.
    int GetTriggerSource() override;

    void SetStartFrequency(double hz) override;
    double GetStartFrequency() override;
    void SetStopFrequency(double hz) override;
    double GetStopFrequency() override;
    void SetCenterFrequency(double hz) override;
    double GetCenterFrequency() override;
    void SetFullSpan() override;
    void SetSpan(double hz) override;
    double GetSpan() override;
    void SetAttenuationAuto() override;
    void SetAttenuation(double db) override;
    /// Switches automatic attenuation off first, then reads the value.
    double GetAttenuation() override;
    void SetReferenceLevel(double level) override;
    double GetReferenceLevel() override;
    void SetPreamp(bool on) override;
    bool GetPreamp() override;
    void SetResolutionBandwidthAuto() override;
    void SetResolutionBandwidth(double hz) override;
    double GetResolutionBandwidth() override;
    void SetVideoBandwidthAuto() override;
    void SetVideoBandwidth(double hz) override;
    double GetVideoBandwidth() override;
    /// The state (on for a count other than 0), then always the count.
    void SetAveraging(int count) override;
    int GetAverageCount() override;
    void SetSweepTimeAuto() override;
    /// Milliseconds: automatic sweep time off, then the time in seconds.
    void SetSweepTime(double ms) override;
    /// Milliseconds.
    double GetSweepTime() override;
    void SetPowerUnit(int code) override;
    int GetPowerUnit() override;
    void SetContinuous(bool on) override;
    bool IsContinuous() override;
    /// 1001, nothing sent.
    int GetTracePoints() override;

    /// ":DISPlay:WINDow:TRACe:Y:SPACing " LOG or LIN.
    virtual void SetLogScale(bool log);
    /// The spacing reply holds "LOG" (case ignored).
    virtual bool IsLogScale();

    /// The trace query: the instrument counts its traces from 1.
    static std::string TraceQuery(int trace);
};

/// The N9320B spectrum analyser driver ("N9320B"): the N9010A driver's commands, 461
/// points per sweep, and the end of a sweep found by polling the status byte every 200 ms
/// on a timer thread of its own instead of a service request (which reaches no driver code):
///     sweep start  timer off, "*OPC?", "*ESR?", "*ESE 1", ":INIT:IMM", "*OPC", timer on
///     each tick    the status byte; when bit 0x20 is set, the timer still on and "*OPC?"
///                  answers 1: "*ESR?", timer off, ":TRACe? TRACE<index + 1>" and the next
///                  segment or the end, all on the timer thread
/// A sweep belongs to the connection it was started on: one started on a closed session
/// ends the acquisition at once (no poll would see its end); a tick that finds the session
/// closed or opened again since turns the timer off, and that sweep never completes. With a
/// sweep deadline, the first tick past it that finds the sweep still running turns the
/// timer off and ends the acquisition as expired; a tick that finds the connection lost
/// turns it off and ends the acquisition as lost.
///
/// Threads: each tick holds the session's I/O lock across all its exchanges, so callers on
/// other threads interleave only between ticks. The trace event reaches its target on the
/// GUI thread. The destructor stops the timer thread before anything else of the driver
/// goes.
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
