// Fixed tables of the simulated 726x amplifier: full-scale sensitivities, time constants,
// noise bandwidths, and the number forms its replies use.
#pragma once

#include <cstdint>
#include <string>

namespace Vyr::Sim7265 {

constexpr int kSensitivityCount = 27; // settings 1..27
constexpr int kTimeConstantCount = 30;

/// Full scale of sensitivity setting `setting` (1..27) for input mode `imode`
/// (0 voltage, 1 current wide bandwidth, 2 current low noise), in volts or amperes.
double FullScale(int setting, int imode);

/// Lowest sensitivity setting the input mode offers (low-noise current starts at 7).
int MinimumSensitivity(int imode);

/// The curve-buffer code of a sensitivity: setting in bits 0..4, input mode in bits 5..6.
int SensitivityCode(int setting, int imode);

/// Time constant of index 0..29 in seconds.
double TimeConstantSeconds(int index);

/// Equivalent noise bandwidth in Hz of a time constant and slope index (0..3: 6..24 dB/oct).
double NoiseBandwidth(double tcSeconds, int slope);

/// Reply forms: "1.23457E-03" style scientific with 6 significant digits, and fixed
/// notation with the given number of decimals.
std::string Sci(double v);
std::string Fixed(double v, int decimals);

/// Clamps a rounded value to the signed 16-bit range of a curve-buffer word.
std::int16_t Word(double v);

} // namespace Vyr::Sim7265
