// The driver of the 53131A counter family ("53131A", "53132A", "53210A", "53220A",
// "53230A"). Every setting lives in the driver: setters and getters touch only members,
// and Configure sends them all as one fixed sequence. Open counts the inputs from the
// model and the installed options and puts the instrument into a known state.
//
//     counter.Open();                  // "*OPT?", "*RST", clear, "*SRE 0", "*ESE 0", ...
//     counter.SetFunction(1);          // PERiod
//     counter.SetArmStopSource(3, 7);  // DIGits 7
//     counter.Configure();             // ":ROSC:SOUR INT" ... ":SENSe:PERiod:ARM:STOP:DIGits 7"
//     counter.StartMeasurement();      // the reading: "FETCH:PERiod?" at completion
//
// The numbers a setter stores are refused with Vyr::Exception when they are not finite:
// what was stored before stays and goes out at the next Configure.
//
// Owns its settings, its name lists and the reading's completion cycle. Threads: the
// getters and setters, Configure and StartMeasurement belong on the GUI thread, where the
// reading is raised. Its destructor follows the teardown rule of VisaScpi.h.
#pragma once

#include "framework/instruments/CompletionCycle.h"
#include "framework/instruments/measurement/VisaCounterBase.h"

namespace Vyr {

class Hp53131 : public VisaCounterBase
{
public:
    Hp53131();
    ~Hp53131() override;

    /// Opens the session, counts the inputs afresh, initialises and sends the fixed state.
    /// An input is added for a model holding "53" and for each of the options 030, 050,
    /// 106 and 115 that a "*OPT?" field names as a word (each option once, a field once).
    void Open() override;
    /// "*RST", device clear and "*CLS", "*SRE 0", "*ESE 0", ":STAT:PRES".
    void Initialize() override;
    /// Sends every stored setting (eight or nine lines) as one locked sequence.
    void Configure() override;

    int GetChannelCount() override { return channelCount; }
    /// Limited to the last input; a negative channel selects the last input too.
    void SetChannel(int channel) override;
    int GetChannel() override { return channel; }
    void SetSecondChannel(int channel) override { secondChannel = channel; }
    int GetSecondChannel() override { return secondChannel; }
    // A value that is not finite is refused (Vyr::Exception) and the stored one kept.
    void SetResolution(double value) override;
    double GetResolution() override { return resolution; }
    void SetExpectedValue(double value) override;
    double GetExpectedValue() override { return expectedValue; }
    void SetTriggerLevel(double volts) override;
    double GetTriggerLevel() override { return triggerLevel; }
    void SetReferenceExternal(bool on) override { referenceExternal = on; }
    bool GetReferenceExternal() override { return referenceExternal; }
    void SetDisplayEnabled(bool on) override { displayEnabled = on; }
    bool GetDisplayEnabled() override { return displayEnabled; }
    void SetFunction(int index) override { functionIndex = index; }
    int GetFunction() override { return functionIndex; }
    const StringList& GetFunctionNames() override { return functionNames; }
    void SetArmStartSource(int index) override { armStartSource = index; }
    int GetArmStartSource() override { return armStartSource; }
    /// Both are kept, or neither when the value is not finite (Vyr::Exception).
    void SetArmStopSource(int index, double value) override;
    int GetArmStopSource() override { return armStopSource; }
    const StringList& GetArmSourceNames() override { return armSourceNames; }
    void SetInput50Ohm(bool on) override { input50Ohm = on; }
    bool GetInput50Ohm() override { return input50Ohm; }
    /// Starts one reading. One that cannot begin (an enable register unreadable) ends
    /// as a NaN reading, its reason on visaErrorOutput; on a closed session nothing.
    void StartMeasurement() override;

    void SetExpectedAuto(bool on) { expectedAuto = on; }
    bool GetExpectedAuto() { return expectedAuto; }

    /// The fields of the last "*OPT?" reply; none when it held none, which Open says on
    /// visaErrorOutput.
    const StringList& GetOptionFields() const { return optionFields; }

    /// At the service request, after the cycle has disarmed: fetches the selected
    /// function's value and raises it on measureOutput (QueryReading: NaN when no
    /// reading came).
    void OnMeasurementComplete(const ProcessCompletionEvent& event);
    /// The reading could not be had (its start could not begin, or the connection was
    /// lost while it was awaited): NaN raised on measureOutput (the cycle has reported why).
    void OnReadingFailed();

    /// The reading's completion cycle (common order, "INIT"), ended by a lost connection;
    /// a deadline may be set on it.
    CompletionCycle reading;

private:
    int channelCount = 1;
    int channel = 0;
    int secondChannel = 1;
    int functionIndex = 0;
    bool expectedAuto = false;
    int armStartSource = 0;
    int armStopSource = 2;
    double armStopValue = 0.1;
    bool referenceExternal = false;
    bool displayEnabled = true;
    bool input50Ohm = false;
    double resolution = 0.1;
    double expectedValue = 500000000.0;
    double triggerLevel = 0.0;
    StringList optionFields;
    StringList functionNames;
    StringList armSourceNames;
};

} // namespace Vyr
