// A signal amplitude held as RMS volts, read and written as peak-to-peak volts, RMS volts
// or dBm into a load (power v²/R relative to 1 mW). No range checks: a load of 0 or an
// amplitude of 0 gives infinite dBm values.
#pragma once

namespace Vyr {

class Amplitude
{
public:
    enum Unit
    {
        Vpp = 0,
        Vrms = 1,
        Dbm = 2
    };

    /// A unit other than the three reads the value as RMS volts.
    Amplitude(double value, int unit, double loadOhms);

    void SetVpp(double v) { vrms = VppToVrms(v); }
    double GetVpp() const { return VrmsToVpp(vrms); }
    void SetVrms(double v) { vrms = v; }
    double GetVrms() const { return vrms; }
    void SetDbm(double d) { vrms = DbmToVrms(d); }
    double GetDbm() const { return VrmsToDbm(vrms); }
    void SetLoad(double ohms) { loadOhms = ohms; }
    double GetLoad() const { return loadOhms; }

    double VppToVrms(double v) const { return v / factor; }
    double VrmsToVpp(double v) const { return v * factor; }
    double VrmsToDbm(double v) const;
    double DbmToVrms(double d) const;

    /// Peak-to-peak volts per RMS volt of a sine (2√2).
    double factor = 2.8284271247461903;
    double vrms = 0.0;
    double loadOhms;
};

} // namespace Vyr
