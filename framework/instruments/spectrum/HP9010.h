// The N9010A signal analyser driver ("N9010A"): the long forms of its SCPI commands
// (":SENSe:FREQuency:STARt 1e+09"), the trigger source, a log or linear display scale,
// and the segmented acquisition with a service request at the end of each sweep:
//     sweep start   "*OPC?", "*ESR?", "*ESE 1", "*SRE?", "*SRE <bit 5 set>", ":INIT:IMM", "*OPC"
//     at the request "*SRE?", "*SRE <bit 5 clear>", "*ESR?", ":TRACe? TRACE<index + 1>"
// and at the end the event first, then continuous sweep on. 1001 points per sweep; the
// sweep time in milliseconds. The screen image, marker tracking and the reference source
// are the interface's (nothing sent). Owned by its caller; GUI thread rules of
// VisaSpectrumBase.
#pragma once

#include "framework/instruments/spectrum/SpectrumDriver.h"

namespace Vyr {

class HP9010 : public SpectrumDriver
{
public:
    HP9010();
    /// Stops the session's calls into the driver before anything of it goes.
    ~HP9010() override;

    /// ":TRIGger:SEQuence:SOURce " EXT (1), VID (4) or IMM (any other code, line included).
    void SetTriggerSource(int source) override;
    /// 1 for a reply holding "EXT", else 0 for "IMM", else 4 for "VID", else 0.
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

} // namespace Vyr
