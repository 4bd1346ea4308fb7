// The driver of the DAT64L step attenuator: 0 to 63 dB in steps of 0.5 dB, one channel.
// Its reset sends no "*RST": it applies the instrument's present attenuation again.
//
//     att.SetAttenuation(70.0f);      // "POW:ATT 63": rounded to the grid, then limited
//     att.Reset();                    // "POW:ATT?" 12.5, then "POW:ATT 12.5"
#pragma once

#include "framework/instruments/measurement/VisaAttenuatorBase.h"

namespace Vyr {

/// One channel (AttenuatorDefaults). Only its caller reaches it: no destructor of its own
/// (the teardown rule of VisaScpi.h).
class Dat64 : public AttenuatorDefaults
{
public:
    float GetMaxAttenuation() override { return 63.0f; }
    float GetMinAttenuation() override { return 0.0f; }
    /// Rounds to the nearest 0.5 dB (halves up), limits to the range and sends
    /// "POW:ATT <dB>"; nothing while closed. A NaN or an infinity throws Vyr::Exception
    /// (also while closed), nothing sent.
    void SetAttenuation(float db) override;
    /// "POW:ATT?" as it is, neither rounded nor limited; 0 for a reply without a number,
    /// and visaErrorOutput says so.
    float GetAttenuation() override;
    /// The configuration hook, then the present attenuation set again (one locked step).
    /// Nothing is set when "POW:ATT?" gives no attenuation (no number, or SCPI's
    /// not-a-number or overload mark), and visaErrorOutput says so.
    void Reset() override;
};

} // namespace Vyr
