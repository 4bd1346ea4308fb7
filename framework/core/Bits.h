// Bit and number helpers: branch-free operations on 32-bit words, a logarithm to any
// base, gcd and lcm, and the continued-fraction approximation of a real number by a
// fraction with bounded numerator and denominator. The 726x driver counts the curves of
// a curve mask with PopCount. Pure functions.
#pragma once

#include <cstdint>

namespace Vyr {

/// Number of set bits, by the parallel bit-sum method.
int PopCount(std::uint32_t value);
/// The same count, clearing the lowest set bit until none is left.
int PopCountLoop(std::uint32_t value);
/// Index of the highest set bit; 0 for 0 and 1.
int FloorLog2(std::uint32_t value);
/// FloorLog2, plus 1 when the value is neither 0 nor a power of two.
int CeilLog2(std::uint32_t value);
/// The smallest power of two strictly above the value; 0 from 2^31 on.
std::uint32_t NextPowerOfTwo(std::uint32_t value);
/// 1 << FloorLog2(value) (1 for 0).
std::uint32_t FloorPowerOfTwo(std::uint32_t value);
bool IsPowerOfTwo(std::uint32_t value);
/// Only the highest set bit kept; 0 for 0.
std::uint32_t HighestSetBit(std::uint32_t value);
/// Number of trailing zero bits; 32 for 0.
int LowestSetBitIndex(std::uint32_t value);
std::uint8_t ReverseBits8(std::uint8_t value);
std::uint16_t ReverseBits16(std::uint16_t value);
std::uint32_t ReverseBits32(std::uint32_t value);

/// ln x / ln |base|; the most negative finite double for x <= 0.
double LogBase(double base, double x);

/// Binary gcd of the magnitudes; Gcd(a, 0) is |a| and Gcd(0, 0) is 0.
int Gcd(int a, int b);
std::uint32_t Gcd(std::uint32_t a, std::uint32_t b);
/// |b| x (|a| / Gcd) in 32-bit arithmetic; 0 when either is 0.
int Lcm(int a, int b);
std::uint32_t Lcm(std::uint32_t a, std::uint32_t b);
bool IsCoprime(int a, int b);

/// The last convergent of the continued fraction of x whose numerator and denominator
/// both stay within 2^(bits - 1): pi with 8 bits gives 22/7, with 16 bits 355/113.
/// Negative x gives the negated fraction of |x|; bits are clamped to 1..31.
class RationalApproximation
{
public:
    void Approximate(double x, unsigned bits);
    /// Rounded half up.
    int Numerator() const;
    int Denominator() const;
    /// Numerator() / Denominator(); infinite when the denominator is 0 (x beyond bound).
    double Value() const;

private:
    double numerator = 0;
    double nextNumerator = 0;
    double denominator = 1;
    double nextDenominator = 0;
    double nextValue = 0;
    int bound = 0;
};

} // namespace Vyr
