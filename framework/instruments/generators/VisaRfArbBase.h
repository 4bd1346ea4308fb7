// The driver interface of RF signal generators: carrier frequency and level, RF output,
// modulation and reference oscillator. The kind RfArbInstrument makes the drivers by
// model text; an instrument that both kinds know has a driver object in each.
//
//     Vyr::RfArbInstrument* rf = Vyr::RfArbInstrument::Instance(); // on the GUI thread
//     rf->Rescan(Vyr::DiscoverySettings(mask).Expression());
//     // after scanCompleteOutput
//     std::unique_ptr<Vyr::VisaRfArbBase> gen(rf->GetDriver(index)); // the caller owns it
//     gen->Open();                                 // then test IsOpen()
//     gen->SetFrequency(1e9);                      // carrier, hertz
//     gen->SetAmplitude(-10);                      // in the current unit (dBm at first)
//     gen->SetOutputEnabled(true);
//     bool on = gen->IsOutputEnabled();
//
// Open or not, any operation may be called; as for VisaArbBase, while closed setters send
// nothing and getters return what an empty reply gives. One command or query each, under
// the session's I/O lock.
//
// A new driver is written as VisaArbBase.h shows, from RfArbDefaults: its commands in the
// kit's verbs, its model rows, its test rows.
#pragma once

#include "framework/instruments/generators/GeneratorScpi.h"

namespace Vyr {

class VisaRfArbBase : public GeneratorScpi
{
public:
    virtual int GetChannelCount() = 0;
    virtual void SetChannel(int channel) = 0;
    virtual int GetChannel() = 0;
    /// The carrier frequency in hertz.
    virtual void SetFrequency(double hertz) = 0;
    virtual double GetFrequency() = 0;
    /// The RF level in the current unit.
    virtual void SetAmplitude(double value) = 0;
    virtual double GetAmplitude() = 0;
    /// A Vyr::AmplitudeUnit code.
    virtual void SetAmplitudeUnit(int unit) = 0;
    virtual int GetAmplitudeUnit() = 0;
    /// The RF output.
    virtual void SetOutputEnabled(bool on) = 0;
    virtual bool IsOutputEnabled() = 0;
    virtual void SetModulationEnabled(bool on) = 0;
    virtual bool IsModulationEnabled() = 0;
    /// true: the external reference oscillator.
    virtual void SetReferenceSource(bool external) = 0;
    virtual bool GetReferenceSource() = 0;
};

} // namespace Vyr
