/*
 * Answers bit questions about integers and does small number theory on them. The logarithm and
 * power-of-two helpers mostly rest on two steps: filling every bit below the highest one, and
 * counting set bits. The signed gcd and lcm reduce their arguments to unsigned magnitudes and call
 * the unsigned versions. RationalApproximation alone keeps state: Approximate stores a fraction
 * that its accessors then read.
 */
#include "framework/core/Bits.h"

#include <cmath>
#include <limits>

namespace Vyr {

namespace {

// Each shift doubles the run of ones under the highest set bit, so five steps cover 32 bits: 20
// (10100) becomes 30, then 31. Zero stays zero.
std::uint32_t SpreadBelowHighest(std::uint32_t v)
{
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v;
}

std::uint32_t Magnitude(int v)
{
    const auto u = static_cast<std::uint32_t>(v);
    // Negating in unsigned arithmetic also handles the most negative int, whose magnitude 2^31
    // does not fit an int.
    return v < 0 ? 0u - u : u;
}

} // namespace

int PopCount(std::uint32_t v)
{
    // Each two-bit field now holds its own count: 11 becomes 3 - 1 = 2. The next lines add
    // neighbouring fields into four-bit and then eight-bit counts.
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    v = v + (v >> 8);
    v = v + (v >> 16);
    // The low byte holds the full sum, at most 32, which six bits can carry; the mask drops
    // partial sums left in the higher bytes.
    return static_cast<int>(v & 0x3Fu);
}

int PopCountLoop(std::uint32_t v)
{
    int count = 0;
    for (; v != 0; v &= v - 1)
        ++count;
    return count;
}

int FloorLog2(std::uint32_t v)
{
    return v == 0 ? 0 : PopCount(SpreadBelowHighest(v)) - 1;
}

int CeilLog2(std::uint32_t v)
{
    return FloorLog2(v) + ((v != 0 && !IsPowerOfTwo(v)) ? 1 : 0);
}

std::uint32_t NextPowerOfTwo(std::uint32_t v)
{
    // The value 8 fills to 15 and gives 16, not 8. With bit 31 set the fill is all ones and the
    // addition wraps to 0.
    return SpreadBelowHighest(v) + 1;
}

std::uint32_t FloorPowerOfTwo(std::uint32_t v)
{
    return 1u << FloorLog2(v);
}

bool IsPowerOfTwo(std::uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

std::uint32_t HighestSetBit(std::uint32_t v)
{
    const std::uint32_t spread = SpreadBelowHighest(v);
    return spread - (spread >> 1);
}

int LowestSetBitIndex(std::uint32_t v)
{
    // v & -v isolates the lowest set bit, and subtracting 1 turns the zeros below it into ones to
    // count: 12 gives 4, then 3, so index 2.
    return v == 0 ? 32 : PopCount((v & (0u - v)) - 1);
}

std::uint8_t ReverseBits8(std::uint8_t value)
{
    // Swaps neighbouring bits, then pairs, then halves: 0x01 moves to 0x02, 0x08 and 0x80. The
    // wider versions add one swap for each doubling of the width.
    std::uint32_t v = value;
    v = ((v >> 1) & 0x55u) | ((v & 0x55u) << 1);
    v = ((v >> 2) & 0x33u) | ((v & 0x33u) << 2);
    v = ((v >> 4) & 0x0Fu) | ((v & 0x0Fu) << 4);
    return static_cast<std::uint8_t>(v);
}

std::uint16_t ReverseBits16(std::uint16_t value)
{
    std::uint32_t v = value;
    v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
    v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
    v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
    v = ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
    return static_cast<std::uint16_t>(v);
}

std::uint32_t ReverseBits32(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

double LogBase(double base, double x)
{
    if (x <= 0)
        return -std::numeric_limits<double>::max();
    return std::log(x) / std::log(std::fabs(base));
}

std::uint32_t Gcd(std::uint32_t a, std::uint32_t b)
{
    // The binary method needs b > 0; gcd(a, 0) is a.
    if (b == 0)
        return a;
    std::uint32_t k = 1;
    // Shared factors of two collect in k. Afterwards at least one of a and b is odd, so halving
    // the even one below loses no common factor. For 12 and 18, k is 2 and the odd part ends at 3,
    // giving 6.
    while (((a | b) & 1u) == 0) {
        a >>= 1;
        b >>= 1;
        k <<= 1;
    }
    while (a > 0) {
        if ((a & 1u) == 0) {
            a >>= 1;
        } else if ((b & 1u) == 0) {
            b >>= 1;
        } else if (a >= b) {
            // Equal odd values must clear a, not b: a cleared b would be halved for ever.
            a = (a - b) >> 1;
        } else {
            // Both are odd and b is larger, so the difference is even and at least 2; b therefore
            // never reaches 0.
            b = (b - a) >> 1;
        }
    }
    return k * b;
}

int Gcd(int a, int b)
{
    return static_cast<int>(Gcd(Magnitude(a), Magnitude(b)));
}

std::uint32_t Lcm(std::uint32_t a, std::uint32_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // Dividing first keeps the intermediate value small: 12 and 18 give 18 * 2 = 36 without
    // forming 216.
    return b * (a / Gcd(a, b));
}

int Lcm(int a, int b)
{
    return static_cast<int>(Lcm(Magnitude(a), Magnitude(b)));
}

bool IsCoprime(int a, int b)
{
    return Gcd(a, b) == 1;
}

void RationalApproximation::Approximate(double x, unsigned bits)
{
    if (bits < 1)
        bits = 1;
    if (bits > 31)
        bits = 31;
    // The clamp to 31 bits keeps this shift at 2^30 or less, within an int.
    bound = 1 << (bits - 1);
    nextNumerator = nextDenominator = nextValue = 0;
    if (std::isnan(x)) {
        numerator = 0;
        denominator = 0;
        return;
    }
    const bool negative = x < 0;
    x = std::fabs(x);
    // Expanding the reciprocal keeps the working value in 0..1; numerator and denominator trade
    // places at the end. For pi and 8 bits the convergents are 0/1, 1/3 and 7/22; 106/333 passes
    // the bound of 128, so the result is 22/7.
    const bool swap = x > 1;
    if (swap)
        x = 1 / x;

    // Convergents p/q: (p0, q0) the one before the previous, (p1, q1) the previous.
    double p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double y = x, z = 1;
    for (bool onY = true;; onY = !onY) {
        const double quotient = onY ? y / z : z / y;
        // A quotient beyond 32 bits is the floating-point residue of an ended expansion
        // (or a term whose convergent passes any bound): stop before converting it.
        if (!(quotient < 2147483648.0)) {
            nextNumerator = p0 + quotient * p1;
            nextDenominator = q0 + quotient * q1;
            nextValue = nextNumerator / nextDenominator;
            break;
        }
        const double t = static_cast<int>(quotient);
        const double p = p0 + t * p1;
        const double q = q0 + t * q1;
        if (p > bound || q > bound) {
            nextNumerator = p;
            nextDenominator = q;
            nextValue = p / q;
            break;
        }
        p0 = p1;
        q0 = q1;
        p1 = p;
        q1 = q;
        const double remainder = onY ? y - t * z : z - t * y;
        (onY ? y : z) = remainder;
        // A zero remainder means the expansion is complete, and going on would divide by zero.
        if (remainder == 0)
            break;
    }
    numerator = swap ? q1 : p1;
    denominator = swap ? p1 : q1;
    if (negative)
        numerator = -numerator;
}

int RationalApproximation::Numerator() const
{
    return static_cast<int>(std::floor(numerator + 0.5));
}

int RationalApproximation::Denominator() const
{
    return static_cast<int>(std::floor(denominator + 0.5));
}

double RationalApproximation::Value() const
{
    const int d = Denominator();
    const int n = Numerator();
    // A zero denominator arises from NaN input, stored as 0/0, or from a magnitude too large for
    // the bound, stored as 1/0 or -1/0.
    if (d == 0)
        return n == 0 ? std::numeric_limits<double>::quiet_NaN()
                      : (n > 0 ? std::numeric_limits<double>::infinity()
                               : -std::numeric_limits<double>::infinity());
    return static_cast<double>(n) / d;
}

} // namespace Vyr
