#include "framework/instruments/measurement/VisaCounterBase.h"

Vyr::VisaCounterBase::~VisaCounterBase() = default;
