// The attenuator kind's interface: a programmable step attenuator's channel, limits and
// attenuation in dB (VisaCounterBase.h shows the family's use).
//
//     att->SetAttenuation(10.3f);     // "POW:ATT 10.5": the DAT64L's 0.5 dB grid
//     float db = att->GetAttenuation();
//
// A new driver is written as VisaCounterBase.h shows: the kit's verbs, the teardown line
// and the test rows.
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

} // namespace Vyr
