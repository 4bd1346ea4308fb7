// The multimeter kind's interface: the measurement configuration (function, range and
// resolution in one command, read back from the instrument), the trigger source, a screen
// image where the instrument has one, and the reading through Initiate (VisaCounterBase.h
// shows the family's use).
//
//     Vyr::DvmConfiguration c;            // VOLT:DC, DEF, DEF
//     c.function = 5;                     // RES
//     c.range = "1000";                   // a number or MIN, MAX, DEF, AUTO
//     c.resolution = "0.001";
//     dvm->SetConfiguration(c);           // "CONF:RES 1000,0.001"
//     dvm->measureOutput.Connect(this, &Window::OnReading);
//     dvm->Initiate();                    // the reading: "FETCh?" at completion
//
// A new driver is written as VisaCounterBase.h shows: its model-table row, the kit's verbs,
// the teardown rule of VisaScpi.h and its test rows.
#pragma once

#include "framework/instruments/CommandShapes.h"

#include <string>

namespace Vyr {

/// A multimeter's measurement configuration; range and resolution are texts as the
/// instrument writes them ("DEF" for its default).
struct DvmConfiguration
{
    /// 0 VOLT:DC, 1 VOLT:DC:RAT, 2 VOLT:AC, 3 CURR:DC, 4 CURR:AC, 5 RES, 6 FRES, 7 FREQ,
    /// 8 PER, 9 CONT, 10 DIOD.
    int function = 0;
    std::string range = "DEF";
    std::string resolution = "DEF";
};

/// Holds nothing; the drivers supply the configuration and the trigger source.
class VisaDvmBase : public CommandShapes
{
public:
    enum Function
    {
        VoltDc = 0,
        VoltDcRatio = 1,
        VoltAc = 2,
        CurrentDc = 3,
        CurrentAc = 4,
        Resistance = 5,
        FourWireResistance = 6,
        Frequency = 7,
        Period = 8,
        Continuity = 9,
        Diode = 10
    };

    ~VisaDvmBase() override;

    void SetTriggerSource(int source) override = 0;
    int GetTriggerSource() override = 0;

    /// 1.
    virtual int GetChannelCount();
    /// The bytes of an image file of the screen; "" here (no screen image).
    virtual std::string GetScreenImage();
    virtual void SetConfiguration(const DvmConfiguration& configuration) = 0;
    virtual DvmConfiguration GetConfiguration() = 0;
};

} // namespace Vyr
