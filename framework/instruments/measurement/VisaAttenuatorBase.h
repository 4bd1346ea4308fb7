// The attenuator kind's interface: a programmable step attenuator's channel, limits and
// attenuation in dB (VisaCounterBase.h shows the family's use).
//
//     att->SetAttenuation(10.3f);     // "POW:ATT 10.5": the DAT64L's 0.5 dB grid
//     float db = att->GetAttenuation();
//
// A new driver is written as VisaCounterBase.h shows: its model-table row, the kit's verbs,
// the teardown rule of VisaScpi.h and its test rows. A one-channel attenuator derives from
// AttenuatorDefaults (below) and writes only its limits and its attenuation.
#pragma once

#include "framework/instruments/CommandShapes.h"

namespace Vyr {

/// Holds nothing; every operation is the driver's.
class VisaAttenuatorBase : public CommandShapes
{
public:
    ~VisaAttenuatorBase() override;

    virtual int GetChannelCount() = 0;
    virtual void SetChannel(int channel) = 0;
    virtual int GetChannel() = 0;
    virtual float GetMaxAttenuation() = 0;
    virtual float GetMinAttenuation() = 0;
    virtual void SetAttenuation(float db) = 0;
    virtual float GetAttenuation() = 0;
};

/// The channel of an attenuator that has one, written once: any channel is accepted and
/// 0 reported. A one-channel driver derives from it.
class AttenuatorDefaults : public VisaAttenuatorBase
{
public:
    ~AttenuatorDefaults() override;

    int GetChannelCount() override { return 1; }
    void SetChannel(int) override {}
    int GetChannel() override { return 0; }
};

} // namespace Vyr
