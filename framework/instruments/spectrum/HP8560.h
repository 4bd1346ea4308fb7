// The HP 8560 series driver ("HP8562E"): the analyser's own mnemonic language, a blank
// before each value and most commands closed by ";" ("FA 1.5e+09;"), and the segmented
// acquisition with the analyser's own request mask as the end-of-sweep signal:
//     sweep start   "TDF P;" (ASCII trace data), the status byte, "TS;RQS 4;"
//     at the request "RQS 0;", then "TRA?" (trace index 0) or "TRB?" (any other index)
// and at the end the event first, then "CONTS;". No IEEE 488.2 enable register is
// written; the preset is "IP;". 601 points per sweep, the sweep time in seconds. The
// preamp is SpectrumDriver's, scale per division, marker tracking, the screen image and
// the reference source are the interface's (nothing sent). Owned by its caller; GUI
// thread rules of VisaSpectrumBase.
#pragma once

#include "framework/instruments/spectrum/SpectrumDriver.h"

namespace Vyr {

class HP8560 : public SpectrumDriver
{
public:
    HP8560();
    /// Stops the session's calls into the driver before anything of it goes.
    ~HP8560() override;

    /// "IP;", the instrument preset.
    void PresetStatus() override;
    /// "TM " EXT (1), LINE (3), VID (4) or FREE (any other code), then ";".
    void SetTriggerSource(int source) override;
    /// 1 for a reply holding "EXT", else 3 for "LINE", else 4 for "VID", else 0: for
    /// "FREE", and for a reply naming none, which visaErrorOutput says.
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
    /// The integer reply.
    double GetAttenuation() override;
    void SetReferenceLevel(double level) override;
    double GetReferenceLevel() override;
    void SetResolutionBandwidthAuto() override;
    void SetResolutionBandwidth(double hz) override;
    double GetResolutionBandwidth() override;
    void SetVideoBandwidthAuto() override;
    void SetVideoBandwidth(double hz) override;
    double GetVideoBandwidth() override;
    /// "VAVG <count>;", or "VAVG OFF;" for 0.
    void SetAveraging(int count) override;
    int GetAverageCount() override;
    void SetSweepTimeAuto() override;
    /// Seconds: "ST <time>S;".
    void SetSweepTime(double seconds) override;
    double GetSweepTime() override;
    /// "AUNITS <name>" without ";".
    void SetPowerUnit(int code) override;
    int GetPowerUnit() override;
    /// "CONTS;" or "SNGLS;".
    void SetContinuous(bool on) override;
    /// "MEAS?"; true when the reply holds "CONTS".
    bool IsContinuous() override;
    /// 601, nothing sent.
    int GetTracePoints() override;

    /// "LG  <dB>;" (two blanks) for a log scale, "LN;" for 0 (linear).
    void SetLogScale(int dbPerDivision);
    int GetLogScale();
    /// "MKPK", the marker to the highest peak.
    void PeakSearch();

    /// "TRA?" for index 0, "TRB?" for any other.
    static std::string TraceQuery(int trace);
};

} // namespace Vyr
