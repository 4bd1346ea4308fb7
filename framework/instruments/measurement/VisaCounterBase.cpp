#include "framework/instruments/measurement/VisaCounterBase.h"

namespace Vyr {

VisaCounterBase::~VisaCounterBase() = default;

namespace {

/// The names of a choice the instrument does not offer.
const StringList& NoNames()
{
    static const StringList none;
    return none;
}

} // namespace

CounterDefaults::~CounterDefaults() = default;

const StringList& CounterDefaults::GetFunctionNames()
{
    return NoNames();
}

const StringList& CounterDefaults::GetArmSourceNames()
{
    return NoNames();
}

} // namespace Vyr
