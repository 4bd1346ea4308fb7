/*
 * Gives a multimeter one channel and no screen image unless its driver overrides them.
 */
#include "framework/instruments/measurement/VisaDvmBase.h"

namespace Vyr {

VisaDvmBase::~VisaDvmBase() = default;

int VisaDvmBase::GetChannelCount()
{
    return 1;
}

std::string VisaDvmBase::GetScreenImage()
{
    return std::string();
}

} // namespace Vyr
