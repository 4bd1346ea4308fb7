/*
 * Gives both attenuator interfaces their out-of-line virtual destructors, which do nothing extra.
 */
#include "framework/instruments/measurement/VisaAttenuatorBase.h"

Vyr::VisaAttenuatorBase::~VisaAttenuatorBase() = default;

Vyr::AttenuatorDefaults::~AttenuatorDefaults() = default;
