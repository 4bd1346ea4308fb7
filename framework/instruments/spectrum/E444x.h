// The E4440 family driver ("E4440A", "E4443A", "E4445A", "E4447A", "E4448A"): short-form
// SCPI ("FREQ:STARt 1e+09"), markers, the reference oscillator, the screen as a GIF file
// fetched through the analyser's mass memory, and the segmented acquisition with a
// service request at the end of each sweep:
//     acquisition   "INIT:CONT OFF", "SWE:POIN 2048", the span read, the first stop only
//                   for more than one segment
//     sweep start   status byte, "*ESR?", "*ESE?", "*ESE <bit 0 set>", "*SRE?",
//                   "*SRE <bit 5 set>", "*OPC?", "INIT:RESTart", "*OPC"
//     at the request "*SRE?", "*SRE <bit 5 clear>", "*ESR?", "TRAC:DATA? TRACE<index>"
// and at the end the span set back, continuous sweep on, then the event. The trace index
// goes out unchanged (the analyser's first trace is index 1). GetTracePoints gives the
// 2048 points a segment that every acquisition sets. The preamp is SpectrumDriver's
// (nothing sent).
//
// The screen layout follows the connection: full screen on once opened, after Reset and
// after PresetStatus, off as the session closes (SetScreenMode, virtual: the E4400 family
// has its own command).
//
// Owned by its caller; GUI thread rules of VisaSpectrumBase. The destructor stops the
// session's callbacks, closes the session while the whole driver still stands (the
// screen mode goes off by the most derived driver's command) and then unbinds its
// targets, so nothing reaches a partly destroyed driver.
#pragma once

#include "framework/instruments/BlockHeader.h"
#include "framework/instruments/spectrum/SpectrumDriver.h"

namespace Vyr {

class E444x : public SpectrumDriver
{
public:
    E444x();
    ~E444x() override;

    /// "SYST:PRES" (the analyser's full preset), then the screen mode on.
    void PresetStatus() override;
    /// "*RST", then the screen mode on.
    void Reset() override;
    /// "TRIG:SOUR " EXT1 (1), LINE (3), VID (4) or IMM (any other code).
    void SetTriggerSource(int source) override;
    /// 1 for a reply holding "EXT", else 3 for "LINE", else 4 for "VID", else 0: for
    /// "IMM", and for a reply naming none, which visaErrorOutput says.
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
    double GetAttenuation() override;
    /// "... dBm".
    void SetReferenceLevel(double level) override;
    double GetReferenceLevel() override;
    /// "... dB".
    void SetScalePerDivision(double db) override;
    double GetScalePerDivision() override;
    void SetResolutionBandwidthAuto() override;
    void SetResolutionBandwidth(double hz) override;
    double GetResolutionBandwidth() override;
    void SetVideoBandwidthAuto() override;
    void SetVideoBandwidth(double hz) override;
    double GetVideoBandwidth() override;
    /// "AVER ON;AVER:COUN <count>", or "AVER OFF" for 0.
    void SetAveraging(int count) override;
    /// "AVER?"; only when on (its reply holds "1") the count is asked. One locked step. A
    /// state reply holding neither "1" nor "0" reads 0, and visaErrorOutput says so.
    int GetAverageCount() override;
    void SetSweepTimeAuto() override;
    /// Seconds: "SWEep:TIME <time>S".
    void SetSweepTime(double seconds) override;
    double GetSweepTime() override;
    void SetPowerUnit(int code) override;
    int GetPowerUnit() override;
    void SetContinuous(bool on) override;
    /// "INIT:CONT?"; true when the reply holds "1".
    bool IsContinuous() override;
    /// "CALCulate:MARK<n>:TRCK ON|OFF"; the marker number unchanged.
    void SetMarkerTrack(int marker, bool on) override;
    bool IsMarkerTrack(int marker) override;
    /// The points per sweep every acquisition sets ("SWE:POIN 2048").
    static constexpr int TracePoints = 2048;

    /// TracePoints, nothing sent.
    int GetTracePoints() override;
    /// The GIF of the screen (ReadScreenImage); empty when it did not come whole.
    std::string GetScreenImage() override;
    /// "CALCulate:MARK<n>:MAX".
    void MarkerToPeak(int marker) override;
    /// "ROSCillator:SOURce EXT|INT".
    void SetReferenceSource(bool external) override;
    /// "ROSCillator:SOURce?"; true when the reply holds "EXT".
    bool GetReferenceSource() override;

    /// "DISP:FSCR ON|OFF": the full-screen display.
    virtual void SetScreenMode(bool on);

    /// The screen stored as "R:SCREEN.GIF", read as a block (":MMEM:DATA?") and deleted
    /// again, as one locked step; the delete goes out whatever the reply. The block is cut
    /// to its declared length; a reply that is no whole block gives empty data and the
    /// error (also logged).
    BlockData ReadScreenImage();

    /// "LG  <dB>" (two blanks) for a log scale, "LN" for 0.
    void SetLogScale(int dbPerDivision);
    int GetLogScale();

    /// "TRAC:DATA? TRACE<index>", the index unchanged.
    static std::string TraceQuery(int trace);

protected:
    /// Closes while the most derived driver stands and unbinds the connection targets;
    /// in the destructor of every driver of the family, right after StopCallbacks.
    void CloseWhole();

private:
    void OnConnected(const Plexcast::NotifyEvent&);
    void OnDisconnecting(const Plexcast::NotifyEvent&);
};

/// The E4400 family ("E4401B", "E4402B", "E4404B", "E4405B", "E4407B"): the E4440
/// commands but for the reference source (set: nothing sent; read: "CAL:FREQ:REF?") and
/// the screen mode ("DISP:MENU:STAT ON|OFF").
class E440x : public E444x
{
public:
    E440x() = default;
    ~E440x() override;

    /// Nothing sent.
    void SetReferenceSource(bool external) override;
    /// "CAL:FREQ:REF?"; true when the reply holds "EXT".
    bool GetReferenceSource() override;
    /// "DISP:MENU:STAT ON|OFF": the softkey menu shown or hidden.
    void SetScreenMode(bool on) override;
};

} // namespace Vyr
