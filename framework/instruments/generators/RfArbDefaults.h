// What an RF generator answers for an operation its instrument has no command for, as
// ArbDefaults does for a function generator: a driver derives from RfArbDefaults instead
// of VisaRfArbBase and writes only the commands its instrument has. The carrier frequency
// and the level stay pure.
//
// The defaults: one channel (count 1; SetChannel ignored, channel 0), the level in dBm,
// the RF output always on, no modulation, the internal reference; each setter is ignored
// and nothing goes on the wire.
#pragma once

#include "framework/instruments/generators/VisaRfArbBase.h"

namespace Vyr {

class RfArbDefaults : public VisaRfArbBase
{
public:
    /// One output channel.
    int GetChannelCount() override;
    void SetChannel(int channel) override;
    int GetChannel() override;
    void SetAmplitudeUnit(int unit) override;
    /// dBm.
    int GetAmplitudeUnit() override;
    void SetOutputEnabled(bool on) override;
    /// No output switch: the output is always on.
    bool IsOutputEnabled() override;
    void SetModulationEnabled(bool on) override;
    bool IsModulationEnabled() override;
    void SetReferenceSource(bool external) override;
    /// The internal reference.
    bool GetReferenceSource() override;

protected:
    RfArbDefaults() = default;
};

} // namespace Vyr
