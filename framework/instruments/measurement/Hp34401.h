// The driver of the 34401A multimeter (and the base of the 3446xA driver). It keeps no
// settings: every getter asks the instrument. The reading is started by Initiate and
// completes through the status system.
//
//     dmm.SetConfiguration({7, "DEF", "DEF"});  // "CONF:FREQ DEF,DEF"
//     dmm.SetAperture(1);                       // "CONF?", then "SENS:FREQ:APER MAX"
//     dmm.SetNplc(0);                           // "CONF?", then "SENS:VOLT:DC:NPLC MIN"
//     dmm.Initiate();                           // arming, "INIT", "*OPC"; then "FETCh?"
//
// Range and resolution go into the configure line only as a number or MIN, MAX, DEF or
// AUTO; any other text throws Vyr::Exception and nothing is sent. Operations of several
// exchanges (aperture, integration time) hold the I/O lock across them.
//
// Owns the reading's completion cycle. Threads: Initiate belongs on the GUI thread, where
// the reading is raised. Its destructor, and the 3446xA's, follow the teardown rule of
// VisaScpi.h.
#pragma once

#include "framework/instruments/CompletionCycle.h"
#include "framework/instruments/measurement/VisaDvmBase.h"

#include <string>

namespace Vyr {

class Hp34401 : public VisaDvmBase
{
public:
    enum Limit
    {
        Minimum = 0,
        Maximum = 1,
        Value = 2 ///< the fixed value of each setting (bandwidth 20, aperture .1, 10 NPLC)
    };

    Hp34401();
    ~Hp34401() override;

    /// "CONF:<function> <range>,<resolution>" (codes 9 and 10 without range and
    /// resolution; no function text outside 0 to 10).
    void SetConfiguration(const DvmConfiguration& configuration) override;
    /// "CONF?": the function named first (0 when none matches), then range and resolution.
    DvmConfiguration GetConfiguration() override;
    /// 0 IMM, 1 EXT, 2 BUS; any other value sends nothing.
    void SetTriggerSource(int source) override;
    /// "TRIG:SOUR?": 2 BUS, 0 IMM, otherwise 1 (EXT, or a reply naming none, which
    /// visaErrorOutput says).
    int GetTriggerSource() override;
    /// Starts one reading; its value arrives on measureOutput. One that cannot begin (an
    /// enable register unreadable) ends as a NaN reading, its reason on visaErrorOutput;
    /// on a closed session nothing.
    void Initiate() override;

    void SetAutoImpedance(bool on);
    bool GetAutoImpedance();
    void SetAutoZero(bool on);
    bool GetAutoZero();
    // GetDetectorBandwidth, GetAperture and GetNplc read Minimum or Maximum for a reply
    // naming "MIN" or "MAX", else Value (the instrument's number); a reply holding no
    // number reads Value too, and visaErrorOutput says so.

    /// Minimum, Maximum or Value (20); any other value sends nothing.
    void SetDetectorBandwidth(int limit);
    int GetDetectorBandwidth();
    /// Frequency and period only: Minimum, Maximum or Value (.1); otherwise nothing is sent.
    void SetAperture(int limit);
    int GetAperture();
    /// Minimum, Maximum, or any other value for 10 power-line cycles.
    void SetNplc(int limit);
    int GetNplc();

    /// At the service request, after the cycle has disarmed: "FETCh?" raised on
    /// measureOutput (QueryReading: NaN when no reading came).
    void OnMeasurementComplete(const ProcessCompletionEvent& event);
    /// The reading could not be had (its start could not begin, or the connection was
    /// lost while it was awaited): NaN raised on measureOutput (the cycle has reported why).
    void OnReadingFailed();

    /// The reading's completion cycle (common order, "INIT"), ended by a lost connection;
    /// a deadline may be set on it.
    CompletionCycle reading;

private:
    /// A limit setting's reply as its code (the getters' rule above), in one locked step.
    int QueryLimit(const std::string& query);
};

/// The driver of the 34461A, 34465A and 34470A multimeters: the 34401A driver with a
/// screen image.
///
///     const std::string bmp = dmm.GetScreenImage();  // "" and GetScreenImageError() on failure
class Hp3446x : public Hp34401
{
public:
    ~Hp3446x() override;

    /// The screen as BMP file bytes: the block reply of ":HCOPy:SDUMp:DATA?" cut to its
    /// declared length. A reply that is not a whole block gives "" and its reason.
    std::string GetScreenImage() override;
    /// Why the last screen image is empty; "" after one that came whole.
    std::string GetScreenImageError() const { return screenImageError; }

private:
    std::string screenImageError;
};

} // namespace Vyr
