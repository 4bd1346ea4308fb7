// The spectrum-analyser kind interface: what every spectrum-analyser driver offers on top
// of the SCPI-over-VISA session. A caller gets a driver from the spectrum kind and uses it
// only through this interface:
//
//     Vyr::SpectrumInstrument* kind = Vyr::SpectrumInstrument::Instance();
//     kind->scanCompleteOutput.Connect(this, &Window::OnScanDone);
//     kind->Rescan(Vyr::DiscoverySettings(mask).Expression());
//     // OnScanDone, on the GUI thread:
//     analyser.reset(kind->GetDriver(index));           // std::unique_ptr<VisaSpectrumBase>
//     analyser->Open();                                  // then test IsOpen()
//     analyser->SetStartFrequency(1e9);                  // Hz: "...:STARt 1e+09"
//     analyser->SetStopFrequency(2e9);
//     analyser->traceCompletionOutput.Connect(this, &Window::OnTrace);
//     analyser->AcquireTrace(0, 4);                      // returns at once
//     // OnTrace(const Vyr::TraceCompletionEvent& e), on the GUI thread: e.trace holds the
//     // four 250 MHz segments' values in frequency order.
//
// AcquireTrace sweeps the span set on the analyser in equal segments, one single sweep
// each, and raises one TraceCompletionEvent with all their values once the last has
// ended; afterwards the span is set back and continuous sweep is on. An acquisition that
// cannot get a segment (its trace or the stop after it unreadable, its sweep not
// started), that is cancelled (CancelAcquisition) or whose sweep outlasts the sweep
// deadline (SetSweepDeadline, none by default) ends the same way, the span set back, with
// an event whose status says why and which holds no values. One that cannot begin (the
// span unreadable, the session closed, the first sweep not armed) ends at once, within
// AcquireTrace, with the status NotStarted, and the reason also goes to visaErrorOutput.
// Closing the session during one ends it at once, within Close, the span set back: the
// status Closed (ConnectionLost, nothing sent, when the connection had gone).
// Every one of these events is raised after the driver's locks are released, as the last
// thing the driver does: its target may release the driver. A new AcquireTrace while one
// is pending sets the span of the pending one back first and then starts afresh over it;
// the pending one raises nothing.
//
// Trace index: AcquireTrace's `trace` is the driver's own index, sent as each
// instrument's command form has it, not a number common to all drivers:
//     N9010A, N9320B   counted from 0: index 0 reads the analyser's TRACE1, 2 its TRACE3
//     HP 8560          0 reads trace A, any other index trace B
//     E4440, E4400     sent unchanged: index 1 reads TRACE1 (0 asks for a TRACE0)
// So the analyser's first trace is index 0 on the N9010A, N9320B and HP 8560 drivers and
// index 1 on the E4440/E4400 drivers.
//
// Units: frequencies and bandwidths in Hz, attenuation and scale in dB, the reference
// level in dBm; the sweep time in milliseconds on the N9010A/N9320B drivers and in seconds
// on the others. Start, stop, centre and span go out with every digit the double holds
// (1.5e+09, 1234567890); other numbers with six significant digits ("%g": 0.666667).
// Codes: power units and trigger sources below. A getter of a number whose reply holds
// none (a closed session, a time-out, text) returns 0 and names the query and the reply on
// visaErrorOutput; a switch or code getter then returns false or -1 (GetPowerUnit). A
// setter sends nothing on a closed session, and refuses a NaN or an infinity with
// Vyr::Exception before anything is sent.
//
// Threads: made and destroyed on the GUI thread; traceCompletionOutput always delivers
// there (at once when raised there, through the event loop otherwise). Setters and
// getters may be called while an acquisition runs; they do not check for one.
//
// A new driver derives from SpectrumDriver with its sweep profile, gets a row in
// SpectrumInstrument's model table, and writes each setting as one verb of the kit
// (CommandShapes.h), numbers in the family's two formats, codes from tables:
//
//     void Xa100::SetSpan(double hz) { SendNumber("FREQ:SPAN ", hz, FrequencyNumber); }
//     double Xa100::GetSpan() { return QueryNumber("FREQ:SPAN?"); }
//     void Xa100::SetAttenuation(double db) { SendNumber("ATT ", db, CommandNumber, " dB"); }
//     void Xa100::SetContinuous(bool on) { SendSwitch("INIT:CONT ", on); }
//     bool Xa100::IsContinuous() { return QuerySwitch("INIT:CONT?", "1"); }
//     void Xa100::SetPowerUnit(int code) { SendCode("UNIT:POW ", code, PowerUnits(), ""); }
//     int Xa100::GetTriggerSource()         // a reply naming no source is said
//     {
//         return QueryNamedCode("TRIG:SOUR?", TriggerReplies(), 0, "trigger source");
//     }
//
// A model of a command set a driver here already speaks is no new driver: it is a row of
// SpectrumInstrument's table naming that driver, or a subclass of that driver with its
// profile changed (SetSweepProfile in its constructor: another trace query, another end of
// sweep) and only the operations it does otherwise overridden (E440x over E444x, HP9320
// over HP9010).
//
// A command the analyser lacks is not written: the defaults above (scale per division,
// marker tracking, the screen image, the reference source) and SpectrumDriver's (the
// preamp) send nothing and read their fixed value. Its destructor follows the teardown
// rule beside VisaScpi::StopCallbacks (VisaScpi.h), with SpectrumDriver's StopCallbacks.
// Its tests are rows (tests/support/DriverCase.h) over the scripted instrument: a name,
// the call, the lines expected on the wire each with the reply it gets, and the result.
// What every analyser does through this interface is one table of rows that takes the
// driver's command set as data (tests/framework/instruments/spectrum/SpectrumCommands.h);
// the driver writes rows only for what is its own.
#pragma once

#include "framework/instruments/CommandShapes.h"
#include "framework/instruments/spectrum/TraceCompletionEvent.h"

#include <cstdint>
#include <string>

namespace Vyr {

class VisaSpectrumBase : public CommandShapes
{
public:
    /// Power-unit codes of SetPowerUnit and GetPowerUnit; each is the position of its name
    /// ("DBM", "DBMV", "DBUV", "DBUA", "V", "W", "A", "DM").
    enum PowerUnit
    {
        PowerDbm = 0,
        PowerDbmv = 1,
        PowerDbuv = 2,
        PowerDbua = 3,
        PowerVolt = 4,
        PowerWatt = 5,
        PowerAmpere = 6,
        PowerDm = 7
    };

    /// Trigger-source codes besides immediate (0) and external (1); any code without a
    /// meaning of its own, 2 included, selects immediate (free-run) triggering.
    enum SpectrumTrigger
    {
        TriggerLine = 3,
        TriggerVideo = 4
    };

    /// The trace output in thunked delivery with its own thunker; no target connected.
    VisaSpectrumBase() = default;
    ~VisaSpectrumBase() override = default;

    // Every driver supplies its own trigger mapping; nothing is stored.
    void SetTriggerSource(int source) override = 0;
    int GetTriggerSource() override = 0;

    virtual void SetStartFrequency(double hz) = 0;
    virtual double GetStartFrequency() = 0;
    virtual void SetStopFrequency(double hz) = 0;
    virtual double GetStopFrequency() = 0;
    virtual void SetCenterFrequency(double hz) = 0;
    virtual double GetCenterFrequency() = 0;
    /// The widest span of the instrument.
    virtual void SetFullSpan() = 0;
    virtual void SetSpan(double hz) = 0;
    virtual double GetSpan() = 0;
    /// Input attenuation coupled automatically.
    virtual void SetAttenuationAuto() = 0;
    virtual void SetAttenuation(double db) = 0;
    virtual double GetAttenuation() = 0;
    /// dBm.
    virtual void SetReferenceLevel(double level) = 0;
    virtual double GetReferenceLevel() = 0;
    /// Sends nothing here.
    virtual void SetScalePerDivision(double db);
    /// 10.0 here.
    virtual double GetScalePerDivision();
    virtual void SetPreamp(bool on) = 0;
    virtual bool GetPreamp() = 0;
    virtual void SetResolutionBandwidthAuto() = 0;
    virtual void SetResolutionBandwidth(double hz) = 0;
    virtual double GetResolutionBandwidth() = 0;
    virtual void SetVideoBandwidthAuto() = 0;
    virtual void SetVideoBandwidth(double hz) = 0;
    virtual double GetVideoBandwidth() = 0;
    /// 0 switches averaging off; any other count switches it on with that count.
    virtual void SetAveraging(int count) = 0;
    virtual int GetAverageCount() = 0;
    virtual void SetSweepTimeAuto() = 0;
    /// Milliseconds or seconds, by driver (see above).
    virtual void SetSweepTime(double time) = 0;
    virtual double GetSweepTime() = 0;
    /// Sends the code's name; a code outside 0..7 sends the command with an empty name.
    virtual void SetPowerUnit(int code) = 0;
    /// The code whose name equals the reply (case ignored), -1 when none does.
    virtual int GetPowerUnit() = 0;
    /// Continuous sweep, or single sweep.
    virtual void SetContinuous(bool on) = 0;
    virtual bool IsContinuous() = 0;
    /// Sends nothing here.
    virtual void SetMarkerTrack(int marker, bool on);
    /// False here.
    virtual bool IsMarkerTrack(int marker);
    /// The points per sweep the driver assumes (a constant of the driver; no I/O).
    virtual int GetTracePoints() = 0;
    /// Starts a segmented acquisition of the trace (0 segments mean 1) and returns once the
    /// first segment's sweep is started; the result is one TraceCompletionEvent.
    virtual void AcquireTrace(int trace, std::uint64_t segments) = 0;
    /// Ends a pending acquisition: its sweep disarmed, the span set back, continuous sweep
    /// on, and its event raised with the status Cancelled. Nothing while none is pending.
    virtual void CancelAcquisition() = 0;
    /// A sweep not ended this many milliseconds after its start ends the acquisition (as
    /// a cancel does, status Expired). 0, the default: sweeps wait without limit.
    virtual void SetSweepDeadline(int ms) = 0;
    virtual int GetSweepDeadline() = 0;
    /// The screen as an image file; empty here.
    virtual std::string GetScreenImage();
    /// Sends nothing here.
    virtual void MarkerToPeak(int marker);
    /// External (true) or internal frequency reference; sends nothing here.
    virtual void SetReferenceSource(bool external);
    /// False here.
    virtual bool GetReferenceSource();

    /// The whole trace of each completed AcquireTrace, on the GUI thread. Copies still
    /// queued when the driver goes are dropped.
    HeldOutput<TraceCompletionEvent> traceCompletionOutput{this};
};

} // namespace Vyr
