#pragma once

#include "framework/instruments/sr7265/SR7265.h"

/// The name and unit of one captured channel: the lock-in driver's curve record, so its
/// curve list passes straight to the recorders and the live plot.
using CaptureChannel = Vyr::SR7265::CurveInfo;

/// The x-axis channel of a capture: a sample count, without unit.
inline CaptureChannel defaultIndexChannel()
{
    return CaptureChannel{"Index", ""};
}
