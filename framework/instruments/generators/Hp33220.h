// The driver of the 33220A function generator: the 33120A's commands with a real output
// switch ("OUTP ON" / "OUTP OFF", read with "OUTP?", answered "1"/"0" or "ON"/"OFF").
#pragma once

#include "framework/instruments/generators/Hp33120.h"

namespace Vyr {

class Hp33220 : public Hp33120
{
public:
    Hp33220() = default;

    void SetOutputEnabled(bool on) override;
    bool IsOutputEnabled() override;
};

} // namespace Vyr
