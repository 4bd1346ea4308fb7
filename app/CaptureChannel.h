#pragma once

#include <string>

/// The name and unit of one captured channel, as the lock-in driver lists its curves
/// (Vyr::SR7265::CurveInfo); the recorders and the live plot take their channels in it.
struct CaptureChannel
{
    std::string name;
    std::string unit;
};

/// The x-axis channel of a capture: a sample count, without unit.
inline CaptureChannel defaultIndexChannel()
{
    return CaptureChannel{"Index", ""};
}
