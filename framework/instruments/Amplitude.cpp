/*
 * Converts between RMS volts and dBm into a load; each unit is reduced to RMS volts on
 * construction.
 */
#include "framework/instruments/Amplitude.h"

#include <cmath>

namespace Vyr {

Amplitude::Amplitude(double value, int unit, double loadOhms) : loadOhms(loadOhms)
{
    switch (unit) {
    case Vpp:
        vrms = VppToVrms(value);
        break;
    case Dbm:
        vrms = DbmToVrms(value);
        break;
    default:
        vrms = value;
        break;
    }
}

// Into 50 ohms, 1 V RMS is 0.02 W, 20 times 1 mW, so about 13.01 dBm.
double Amplitude::VrmsToDbm(double v) const
{
    return 10.0 * std::log10(v * v / loadOhms / 0.001);
}

double Amplitude::DbmToVrms(double d) const
{
    return std::sqrt(std::pow(10.0, d / 10.0) * 0.001 * loadOhms);
}

} // namespace Vyr
