// The measurement instruments: counters, multimeters, power sensors and attenuators, each
// kind behind its interface (VisaCounterBase here, VisaDvmBase, VisaPowerMeterBase,
// VisaAttenuatorBase), handed out by its instrument kind for a discovered model. A
// reading is started without waiting; it ends through the instrument's status system (or
// is one query, made off the caller's thread) and arrives as a Vyr::MeasureEvent on
// measureOutput, raised on the GUI thread.
//
//     Vyr::CounterInstrument* counters = Vyr::CounterInstrument::Instance();
//     counters->scanCompleteOutput.Connect(this, &Window::OnScanDone);
//     counters->Rescan(Vyr::DiscoverySettings(mask).Expression());
//     // OnScanDone, on the GUI thread:
//     counter.reset(counters->GetDriver(index));      // a VisaCounterBase; the caller owns it
//     counter->Open();                                // then test IsOpen()
//     counter->SetFunction(1);                        // the 53131A: PERiod, only stored
//     counter->Configure();                           // the 53131A sends every setting
//     counter->measureOutput.Connect(this, &Window::OnReading);
//     counter->StartMeasurement();                    // OnReading(MeasureEvent) follows
//
// A multimeter starts its reading with Initiate(); a power sensor's reading is a member of
// its driver (AgilentU2000::StartMeasurement). The drivers' `reading` cycle can be given
// a deadline, after which a reading that never completed is disarmed.
//
// Threads: settings, Configure and the start of a reading belong on the GUI thread, where
// the reading is raised; one reading at a time.
//
// A model of a command set a driver here already speaks is no new driver: it is a row of
// its kind's model table naming that driver (the 53132A is Hp53131's), or, where it does a
// detail otherwise, a subclass of that driver that changes only the detail: the data its
// constructor sets (Ex7204's group table over Ex7000, a Colby model's range and step over
// ColbyPdl) or the one operation it has besides (Hp3446x's screen image over Hp34401).
//
// A new counter derives from CounterDefaults (below), which answers every operation its
// instrument has no command for, gets a row in the kind's model table
// (CounterInstrument.cpp), and overrides only what its instrument has, each setting as
// one verb of the kit (CommandShapes.h), numbers as a classic stream writes them
// (StreamNumber; a ClassicTextStream for a sequence of lines):
//
//     void Xc10::SetTriggerLevel(double v) { SendNumber("TRIG:LEV ", v, StreamNumber); }
//     double Xc10::GetTriggerLevel() { return QueryNumber("TRIG:LEV?"); }
//     void Xc10::SetInput50Ohm(bool on) { SendSwitch("INP:IMP ", on, "50", "1M"); }
//     bool Xc10::GetInput50Ohm() { return QuerySwitch("INP:IMP?", "50"); }
//
// Its reading is a CompletionCycle member (CompletionCycle.h): CommonOrder("INIT") where
// the reading ends through the status system, PlainQuery() where it is one query such as
// "READ?"; either way the completion hands the value to DeliverReading, which raises it on
// the GUI thread, and StartMeasurement returns at once. The completion runs on the
// cycle's worker while the GUI thread may call the driver: one of several exchanges (what
// to fetch asked first, then the fetch) holds an IoLock across them all (ScpiBase.h), so
// no other caller's line falls between them and its events are raised after it. Its
// destructor follows the teardown rule beside VisaScpi::StopCallbacks (VisaScpi.h), which
// every driver of every family follows. The other families' interfaces (VisaDvmBase.h,
// VisaPowerMeterBase.h, VisaAttenuatorBase.h) add drivers the same way.
// Its tests are rows of DriverRow (tests/support/DriverCase.h) over the scripted
// instrument: a name, the call, the lines expected on the wire each with the reply it
// gets, and the result. A counter written this way, with its rows and a reading's:
// tests/framework/instruments/measurement/test_plain_counter.cpp.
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

/// A counter's answer to every operation it has no command for, written once: a setter
/// sends and keeps nothing, a getter gives the fixed value of a one-input counter without
/// the setting. A driver derives from it and overrides what its instrument has;
/// StartMeasurement is every counter's own.
class CounterDefaults : public VisaCounterBase
{
public:
    ~CounterDefaults() override;

    /// One input: any channel is accepted and 0 reported, the second input too.
    int GetChannelCount() override { return 1; }
    void SetChannel(int) override {}
    int GetChannel() override { return 0; }
    void SetSecondChannel(int) override {}
    int GetSecondChannel() override { return 0; }
    /// 0: the instrument's own default.
    void SetResolution(double) override {}
    double GetResolution() override { return 0.0; }
    /// 0: the instrument's own default.
    void SetExpectedValue(double) override {}
    double GetExpectedValue() override { return 0.0; }
    void SetTriggerLevel(double) override {}
    double GetTriggerLevel() override { return 0.0; }
    /// Its own reference oscillator.
    void SetReferenceExternal(bool) override {}
    bool GetReferenceExternal() override { return false; }
    /// A display that cannot be turned off is on.
    void SetDisplayEnabled(bool) override {}
    bool GetDisplayEnabled() override { return true; }
    /// No choice of function: no names, index 0.
    void SetFunction(int) override {}
    int GetFunction() override { return 0; }
    const StringList& GetFunctionNames() override;
    /// No choice of arming: no names, index 0.
    void SetArmStartSource(int) override {}
    int GetArmStartSource() override { return 0; }
    void SetArmStopSource(int, double) override {}
    int GetArmStopSource() override { return 0; }
    const StringList& GetArmSourceNames() override;
    /// 1 Mohm.
    void SetInput50Ohm(bool) override {}
    bool GetInput50Ohm() override { return false; }
};

} // namespace Vyr
