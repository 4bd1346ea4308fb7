// The power-meter kind's interface: the signal frequency, averaging, range, power unit
// and zeroing of a power sensor (VisaCounterBase.h shows the family's use). A reading is
// a member of the driver (AgilentU2000::StartMeasurement).
//
//     meter->SetFrequency(50e6);      // "FREQ 5e+07"
//     meter->SetAverageCount(0);      // "AVER:COUN AUTO"
//     meter->SetPowerUnit(false);     // "UNIT:POW dBM"
//     meter->Zero(false);             // "CAL:ZERO:TYPE INT", "CAL"
//
// A new driver is written as VisaCounterBase.h shows: its model-table row, the kit's verbs,
// the teardown rule of VisaScpi.h and its test rows.
#pragma once

#include "framework/instruments/CommandShapes.h"

namespace Vyr {

/// Holds nothing; the driver supplies every setting.
class VisaPowerMeterBase : public CommandShapes
{
public:
    ~VisaPowerMeterBase() override;

    /// 1.
    virtual int GetChannelCount();
    /// The frequency of the measured signal in hertz.
    virtual void SetFrequency(double hertz) = 0;
    virtual double GetFrequency() = 0;
    /// 0 for automatic averaging.
    virtual void SetAverageCount(int count) = 0;
    virtual int GetAverageCount() = 0;
    /// true range 1, false range 0.
    virtual void SetRange(bool upper) = 0;
    virtual bool GetRange() = 0;
    /// true watts, false dBm.
    virtual void SetPowerUnit(bool watts) = 0;
    virtual bool GetPowerUnit() = 0;
    /// true external zeroing, false internal.
    virtual void Zero(bool external) = 0;
};

} // namespace Vyr
