// The driver of the U2004A, U2001H and U2049XA USB power sensors. Settings are single
// lines sent or asked at once; nothing is kept. A reading completes through the status
// system and arrives on measureOutput.
//
//     sensor.SetAverageCount(16);     // "AVER:COUN 16"
//     sensor.StartMeasurement();      // arming, "INIT", "*OPC"; then "FETCh?"
//
// Owns the reading's completion cycle. Threads: StartMeasurement belongs on the GUI
// thread, where the reading is raised. Its destructor follows the teardown rule of
// VisaScpi.h.
#pragma once

#include "framework/instruments/CompletionCycle.h"
#include "framework/instruments/measurement/VisaPowerMeterBase.h"

#include <string>

namespace Vyr {

class AgilentU2000 : public VisaPowerMeterBase
{
public:
    AgilentU2000();
    ~AgilentU2000() override;

    /// "FREQ <hertz>" with 6 significant digits; a frequency that is not finite is
    /// refused (Vyr::Exception) and nothing is sent.
    void SetFrequency(double hertz) override;
    /// The getters that read a number give 0 for a reply without one, and say so on
    /// visaErrorOutput ("FREQ?: no number in ...").
    double GetFrequency() override;
    /// "AVER:COUN <count>", "AVER:COUN AUTO" for 0.
    void SetAverageCount(int count) override;
    int GetAverageCount() override;
    void SetRange(bool upper) override;
    bool GetRange() override;
    /// "UNIT:POW W" or "UNIT:POW dBM".
    void SetPowerUnit(bool watts) override;
    /// Watts unless the reply names DBM.
    bool GetPowerUnit() override;
    /// "CAL:ZERO:TYPE EXT" or "INT", then "CAL"; does not wait for the zeroing.
    void Zero(bool external) override;

    /// Starts one reading; its value arrives on measureOutput. One that cannot begin (an
    /// enable register unreadable) ends as a NaN reading, its reason on visaErrorOutput;
    /// on a closed session nothing.
    void StartMeasurement();
    /// At the service request, after the cycle has disarmed: "FETCh?" raised on
    /// measureOutput (QueryReading: NaN when no reading came).
    void OnMeasurementComplete(const ProcessCompletionEvent& event);
    /// The reading could not be had (its start could not begin, or the connection was
    /// lost while it was awaited): NaN raised on measureOutput (the cycle has reported why).
    void OnReadingFailed();

    /// The reading's completion cycle (common order, "INIT"), ended by a lost connection;
    /// a deadline may be set on it.
    CompletionCycle reading;
};

} // namespace Vyr
