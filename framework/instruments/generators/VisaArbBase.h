// The driver interface of function and arbitrary-waveform generators, and of the LF
// outputs of RF generators driven as function generators. The kind ArbInstrument makes
// the drivers by model text; callers use them only through this interface.
//
//     Vyr::ArbInstrument* arbs = Vyr::ArbInstrument::Instance();  // on the GUI thread
//     arbs->Rescan(Vyr::DiscoverySettings(mask).Expression());
//     // after scanCompleteOutput: the list holds only function generators
//     std::unique_ptr<Vyr::VisaArbBase> arb(arbs->GetDriver(index)); // the caller owns it
//     arb->Open();                                 // then test IsOpen()
//     arb->SetChannel(1);                          // two-channel drivers; others ignore it
//     arb->SetWaveform(Vyr::Square);
//     arb->SetAmplitudeUnit(Vyr::Vrms);            // some drivers keep it, some send it
//     arb->SetAmplitude(0.5);                      // in the current unit
//     arb->SetFrequency(1e3);                      // hertz
//     double f = arb->GetFrequency();              // 0 when the reply is no number
//
// Units: frequency in hertz, offset in volts, pulse width in seconds, phase in degrees,
// duty cycle in percent, amplitude in the current amplitude unit. Channels count from 0.
// Every operation may be called at any time, open or not: while closed setters send
// nothing and getters return what an empty reply gives (0, false or a fallback code).
// Setters do not read back and nothing is confirmed; GetError reads the error queue.
//
// Threads: each operation is one command or one query under the session's I/O lock; a
// channel or unit selection and the command after it are separate steps.
//
// Adding a driver. It derives from ArbDefaults (RfArbDefaults for an RF generator;
// GeneratorDefaults.h), which answers every operation its instrument has no command for,
// and writes only the commands its instrument has, each as one verb of the kit
// (CommandShapes.h), its mnemonics in a CodeTable:
//
//     class Fg100 : public ArbDefaults { ... };                     // Fg100.h, Fg100.cpp
//     void Fg100::SetFrequency(double hz) { SendNumber("FREQ ", hz); }  // 8 digits
//     double Fg100::GetFrequency() { return QueryNumber("FREQ?"); }
//     void Fg100::SetWaveform(int code) { SendCode("FUNC ", code, kShapes); }
//     bool Fg100::IsOutputEnabled() { return QueryState("OUTP?"); }
//
// A model of a command set a driver here already speaks is no new driver: it is one more
// text in that driver's row of its kind's table (ArbInstrument.cpp: "DG952" is
// RigolDG9xx's), or, where it does a few commands otherwise, a subclass of that driver that
// overrides only those (Hp33220 over Hp33120: a real output switch).
//
// Whether it needs a destructor is the teardown rule's (VisaScpi.h, beside StopCallbacks).
// Its model texts are one row of its kind's table (ArbInstrument.cpp). Its tests, rows of
// DriverCase over the scripted instrument (tests/support/DriverCase.h), stand in
// tests/framework/instruments: a row of the kind test's model table
// (test_generator_kinds.cpp), and in generators/ a file of its own for its lines (a name,
// the call, the lines expected on the wire each with the reply it gets, the result), its
// number getters' rows in test_generator_failed_reads.cpp, and its row in
// test_one_channel_generators.cpp, the shared table of what a generator keeps without its
// instrument (its class, a model text, the members it has no command for).
#pragma once

#include "framework/instruments/generators/GeneratorScpi.h"

#include <string>

namespace Vyr {

class VisaArbBase : public GeneratorScpi
{
public:
    virtual int GetChannelCount() = 0;
    /// The instrument's screen image in the file format it delivers; empty here.
    virtual std::string GetScreenImage();
    virtual void SetChannel(int channel) = 0;
    virtual int GetChannel() = 0;
    virtual void SetFrequency(double hertz) = 0;
    virtual double GetFrequency() = 0;
    /// Does nothing here.
    virtual void SetDutyCycle(double percent);
    /// 50.0 here.
    virtual double GetDutyCycle();
    virtual void SetAmplitude(double value) = 0;
    virtual double GetAmplitude() = 0;
    /// A Vyr::AmplitudeUnit code.
    virtual void SetAmplitudeUnit(int unit) = 0;
    virtual int GetAmplitudeUnit() = 0;
    virtual void SetOutputEnabled(bool on) = 0;
    virtual bool IsOutputEnabled() = 0;
    /// A Vyr::Waveform code.
    virtual void SetWaveform(int waveform) = 0;
    virtual int GetWaveform() = 0;
    virtual void SetOffset(double volts) = 0;
    virtual double GetOffset() = 0;
    virtual void SetPulseWidth(double seconds) = 0;
    virtual double GetPulseWidth() = 0;
    /// Does nothing here.
    virtual void SetPhase(double degrees);
    /// 0.0 here.
    virtual double GetPhase();
    /// true: a high-impedance load, false: 50 ohm.
    virtual void SetHighImpedanceLoad(bool high) = 0;
    virtual bool IsHighImpedanceLoad() = 0;
    /// No instrument has a command for it: ignored everywhere.
    virtual void SetSpareFlag(bool flag);
    /// true here.
    virtual bool GetSpareFlag();
    /// true: the external reference oscillator.
    virtual void SetReferenceSource(bool external) = 0;
    virtual bool GetReferenceSource() = 0;
};

} // namespace Vyr
