// The measurement instruments: counters, multimeters, power sensors and attenuators, each
// kind behind its interface (VisaCounterBase here, VisaDvmBase, VisaPowerMeterBase,
// VisaAttenuatorBase), handed out by its instrument kind for a discovered model. A
// reading is started without waiting; it ends through the instrument's status system and
// arrives as a Vyr::MeasureEvent on measureOutput, raised on the GUI thread.
//
//     Vyr::CounterInstrument* counters = Vyr::CounterInstrument::Instance();
//     counters->scanCompleteOutput.Connect(this, &Window::OnScanDone);
//     counters->Rescan(Vyr::DiscoverySettings(mask).Expression());
//     // OnScanDone, on the GUI thread:
//     counter.reset(counters->GetDriver(index));      // a VisaCounterBase; the caller owns it
//     counter->Open();                                // then test IsOpen()
//     counter->SetFunction(1);                        // PERiod; setters only store
//     counter->Configure();                           // sends every setting
//     counter->measureOutput.Connect(this, &Window::OnReading);
//     counter->StartMeasurement();                    // OnReading(MeasureEvent) follows
//
// A multimeter starts its reading with Initiate(); a power sensor's reading is a member of
// its driver (AgilentU2000::StartMeasurement). The drivers' `reading` cycle can be given
// a deadline, after which a reading that never completed is disarmed.
//
// Threads: settings, Configure and the start of a reading belong on the GUI thread, where
// the completion runs; one reading at a time.
//
// A new driver derives from its kind's interface, gets a row in the kind's model table,
// and writes each setting as one verb of the kit (CommandShapes.h), numbers as a classic
// stream writes them (StreamNumber; a ClassicTextStream for a sequence of lines):
//
//     void Xp10::SetFrequency(double hz) { SendNumber("FREQ ", hz, StreamNumber); }
//     double Xp10::GetFrequency() { return QueryNumber("FREQ?"); }
//     void Xp10::SetAutoZero(bool on) { SendSwitch("ZERO:AUTO ", on); }
//     bool Xp10::GetAutoZero() { return QuerySwitch("ZERO:AUTO?"); }
//
// Its destructor opens with `StopCallbacks();` (VisaScpi.h says why); a reading that ends
// through the status system is a CompletionCycle member.
// Its tests are rows of DriverCase (tests/support/DriverCase.h) over the scripted
// instrument: a name, the call, the lines expected on the wire each with the reply it
// gets, and the result.
#pragma once

#include "framework/core/StringList.h"
#include "framework/instruments/CommandShapes.h"

namespace Vyr {

/// The counter kind's interface. Holds nothing; every operation is the driver's.
class VisaCounterBase : public CommandShapes
{
public:
    ~VisaCounterBase() override;

    virtual int GetChannelCount() = 0;
    /// The input, counted from 0.
    virtual void SetChannel(int channel) = 0;
    virtual int GetChannel() = 0;
    /// The second input of the two-input functions, counted from 0.
    virtual void SetSecondChannel(int channel) = 0;
    virtual int GetSecondChannel() = 0;
    /// 0 selects the instrument's default.
    virtual void SetResolution(double resolution) = 0;
    virtual double GetResolution() = 0;
    /// 0 selects the instrument's default.
    virtual void SetExpectedValue(double value) = 0;
    virtual double GetExpectedValue() = 0;
    virtual void SetTriggerLevel(double volts) = 0;
    virtual double GetTriggerLevel() = 0;
    virtual void SetReferenceExternal(bool on) = 0;
    virtual bool GetReferenceExternal() = 0;
    virtual void SetDisplayEnabled(bool on) = 0;
    virtual bool GetDisplayEnabled() = 0;
    /// An index into GetFunctionNames().
    virtual void SetFunction(int index) = 0;
    virtual int GetFunction() = 0;
    virtual const StringList& GetFunctionNames() = 0;
    /// An index into GetArmSourceNames().
    virtual void SetArmStartSource(int index) = 0;
    virtual int GetArmStartSource() = 0;
    /// An index into GetArmSourceNames() and the gate time or digit count it takes.
    virtual void SetArmStopSource(int index, double value) = 0;
    virtual int GetArmStopSource() = 0;
    virtual const StringList& GetArmSourceNames() = 0;
    /// true 50 ohm, false 1 Mohm.
    virtual void SetInput50Ohm(bool on) = 0;
    virtual bool GetInput50Ohm() = 0;
    /// Starts one reading; its value arrives on measureOutput.
    virtual void StartMeasurement() = 0;
};

} // namespace Vyr
