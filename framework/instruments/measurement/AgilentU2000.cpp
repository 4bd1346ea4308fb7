/*
 * Sends or queries each setting directly, while a reading runs through a completion cycle.
 * StartMeasurement starts the cycle; its completion callback fetches the value and its failure
 * callback substitutes NaN, so both paths end in DeliverReading.
 */
#include "framework/instruments/measurement/AgilentU2000.h"

#include "framework/core/TextNumber.h"

#include <limits>
#include <string>

namespace Vyr {

// Both callbacks capture this, so the cycle must not outlive the driver; the destructor stops it
// first.
AgilentU2000::AgilentU2000()
    : reading(
          *this, CompletionVariant::CommonOrder("INIT"),
          [this](const ProcessCompletionEvent& e) { OnMeasurementComplete(e); },
          [this] { OnReadingFailed(); })
{
}

AgilentU2000::~AgilentU2000()
{
    // The teardown rule (VisaScpi.h).
    reading.Stop();
    StopCallbacks();
}

void AgilentU2000::SetFrequency(double hertz)
{
    SendNumber("FREQ ", hertz, StreamNumber);
}

double AgilentU2000::GetFrequency()
{
    return QueryNumber("FREQ?");
}

void AgilentU2000::SetAverageCount(int count)
{
    SendCount("AVER:COUN ", count, "AVER:COUN AUTO");
}

int AgilentU2000::GetAverageCount()
{
    return QueryInteger("AVER:COUN?");
}

void AgilentU2000::SetRange(bool upper)
{
    SendSwitch("POW:AC:RANG ", upper, "1", "0");
}

bool AgilentU2000::GetRange()
{
    // A reply without a number reads as 0 and so reports false.
    return QueryInteger("POW:AC:RANG?") != 0;
}

void AgilentU2000::SetPowerUnit(bool watts)
{
    SendSwitch("UNIT:POW ", watts, "W", "dBM");
}

bool AgilentU2000::GetPowerUnit()
{
    return QuerySwitchUnless("UNIT:POW?", "DBM");
}

void AgilentU2000::Zero(bool external)
{
    // Held across both lines so that no other thread's command separates the type selection from
    // the CAL that uses it.
    IoLock lock(*this);
    SendSwitch("CAL:ZERO:TYPE ", external, "EXT", "INT");
    Send("CAL");
}

void AgilentU2000::StartMeasurement()
{
    reading.Start([this] { OnReadingFailed(); });
}

void AgilentU2000::OnMeasurementComplete(const ProcessCompletionEvent&)
{
    reading.DeliverReading(QueryReading("FETCh?"));
}

void AgilentU2000::OnReadingFailed()
{
    reading.DeliverReading(std::numeric_limits<double>::quiet_NaN());
}

} // namespace Vyr
