#include "framework/instruments/measurement/AgilentU2000.h"

#include "framework/core/TextNumber.h"

#include <limits>
#include <string>

namespace Vyr {

AgilentU2000::AgilentU2000()
    : reading(
          *this, CompletionVariant::CommonOrder("INIT"),
          [this](const ProcessCompletionEvent& e) { OnMeasurementComplete(e); },
          [this] { OnReadingFailed(); })
{
}

AgilentU2000::~AgilentU2000()
{
    // No completion runs once the driver's destruction has begun.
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
    Send(count == 0 ? std::string("AVER:COUN AUTO") : "AVER:COUN " + std::to_string(count));
}

int AgilentU2000::GetAverageCount()
{
    return QueryInteger("AVER:COUN?");
}

void AgilentU2000::SetRange(bool upper)
{
    Send(upper ? "POW:AC:RANG 1" : "POW:AC:RANG 0");
}

bool AgilentU2000::GetRange()
{
    return QueryInteger("POW:AC:RANG?") != 0;
}

void AgilentU2000::SetPowerUnit(bool watts)
{
    Send(watts ? "UNIT:POW W" : "UNIT:POW dBM");
}

bool AgilentU2000::GetPowerUnit()
{
    return QuerySwitchUnless("UNIT:POW?", "DBM");
}

void AgilentU2000::Zero(bool external)
{
    IoLock lock(*this);
    Send(external ? "CAL:ZERO:TYPE EXT" : "CAL:ZERO:TYPE INT");
    Send("CAL");
}

void AgilentU2000::StartMeasurement()
{
    reading.Start([this] { OnReadingFailed(); });
}

void AgilentU2000::OnMeasurementComplete(const ProcessCompletionEvent&)
{
    const double value = QueryReading("FETCh?");
    reading.Deliver([this, value] { measureOutput.Fire(MeasureEvent(value)); });
}

void AgilentU2000::OnReadingFailed()
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    reading.Deliver([this, none] { measureOutput.Fire(MeasureEvent(none)); });
}

} // namespace Vyr
