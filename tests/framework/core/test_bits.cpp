/*
 * Checks bit counting, integer logarithms, bit reversal, GCD and LCM, and rational approximation
 * against tables of worked values. The tables lean towards the edges: zero, powers of two, words
 * with the top bit set, negative operands and numbers too large or too small for a fraction. The
 * population count is also compared with a loop version over random words from a fixed seed, so a
 * mismatch there can be repeated.
 */
#include "framework/core/Bits.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace test_bits {

using namespace Vyr;

TEST(Bits, CountsAndLogarithmsOfWords)
{
    struct Case
    {
        std::uint32_t v;
        int pop, floorLog, ceilLog, lowest;
        std::uint32_t next, floorPow, highest;
        bool isPow;
    };
    // Zero has defined results too: both logarithms are 0, the lowest index is 32, one past the
    // last bit, and the floor power is 1 although the highest set bit is 0. The next power is
    // strictly greater than the input, so 8 gives 16, and it becomes 0 once the top bit is set
    // because 2^32 does not fit.
    const Case cases[] = {
        {0, 0, 0, 0, 32, 1, 1, 0, false},
        {1, 1, 0, 0, 0, 2, 1, 1, true},
        {5, 2, 2, 3, 0, 8, 4, 4, false},
        {8, 1, 3, 3, 3, 16, 8, 8, true},
        {1000, 6, 9, 10, 3, 1024, 512, 512, false},
        {0x0000C0F0u, 6, 15, 16, 4, 0x10000u, 0x8000u, 0x8000u, false},
        {0x80000000u, 1, 31, 31, 31, 0, 0x80000000u, 0x80000000u, true},
        {0x80000001u, 2, 31, 32, 0, 0, 0x80000000u, 0x80000000u, false},
        {0xFFFFFFFFu, 32, 31, 32, 0, 0, 0x80000000u, 0x80000000u, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pop, PopCount(c.v)) << c.v;
        EXPECT_EQ(c.floorLog, FloorLog2(c.v)) << c.v;
        EXPECT_EQ(c.ceilLog, CeilLog2(c.v)) << c.v;
        EXPECT_EQ(c.lowest, LowestSetBitIndex(c.v)) << c.v;
        EXPECT_EQ(c.next, NextPowerOfTwo(c.v)) << c.v;
        EXPECT_EQ(c.floorPow, FloorPowerOfTwo(c.v)) << c.v;
        EXPECT_EQ(c.highest, HighestSetBit(c.v)) << c.v;
        EXPECT_EQ(c.isPow, IsPowerOfTwo(c.v)) << c.v;
    }
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t v = random();
        ASSERT_EQ(PopCountLoop(v), PopCount(v)) << v;
    }
}

TEST(Bits, Reversal)
{
    EXPECT_EQ(0x80, ReverseBits8(0x01));
    EXPECT_EQ(0xF0, ReverseBits8(0x0F));
    EXPECT_EQ(0x4D, ReverseBits8(0xB2));
    EXPECT_EQ(0x8000, ReverseBits16(0x0001));
    // 0x5A and 0x3C each read the same backwards in binary, so the correct result is a plain byte
    // swap. Reversing within the bytes alone would return the input.
    EXPECT_EQ(0x3C5A, ReverseBits16(0x5A3C));
    EXPECT_EQ(0x80000000u, ReverseBits32(1));
    EXPECT_EQ(0x0F0F0F0Fu, ReverseBits32(0xF0F0F0F0u));
    EXPECT_EQ(0x12345678u, ReverseBits32(ReverseBits32(0x12345678u)));
}

TEST(Bits, LogarithmToAnyBase)
{
    EXPECT_DOUBLE_EQ(3.0, LogBase(2, 8));
    EXPECT_DOUBLE_EQ(3.0, LogBase(-2, 8));
    EXPECT_DOUBLE_EQ(2.0, LogBase(10, 100));
    // The logarithm of zero or of a negative number is the lowest finite double, not minus
    // infinity or NaN.
    EXPECT_EQ(-1.7976931348623157e308, LogBase(10, 0));
    EXPECT_EQ(-1.7976931348623157e308, LogBase(10, -5));
}

TEST(Bits, GcdAndLcmEndForEveryInput)
{
    struct Case
    {
        int a, b, gcd, lcm;
    };
    // Results are never negative, and zero with zero gives zero. In the last row the product would
    // be 2^50, beyond an int, so the LCM has to avoid it, for instance by dividing first: 2^30 /
    // 2^20 * 2^20 = 2^30.
    const Case cases[] = {{12, 18, 6, 36},    {0, 5, 5, 0},
                          {5, 0, 5, 0},       {0, 0, 0, 0},
                          {100, 75, 25, 300}, {4, 6, 2, 12},
                          {-12, 18, 6, 36},   {12, -18, 6, 36},
                          {7, 5, 1, 35},      {1 << 30, 1 << 20, 1 << 20, 1 << 30}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.gcd, Gcd(c.a, c.b)) << c.a << ", " << c.b;
        EXPECT_EQ(c.lcm, Lcm(c.a, c.b)) << c.a << ", " << c.b;
    }
    EXPECT_EQ(6u, Gcd(12u, 18u));
    EXPECT_EQ(4000000000u, Gcd(4000000000u, 0u));
    EXPECT_EQ(1u, Gcd(4294967295u, 4294967294u));
    EXPECT_EQ(12u, Lcm(4u, 6u));
    EXPECT_TRUE(IsCoprime(7, 5));
    EXPECT_FALSE(IsCoprime(6, 4));
    EXPECT_FALSE(IsCoprime(3, 0));
    EXPECT_TRUE(IsCoprime(1, 0));
}

TEST(RationalApproximation, ConvergentsWithinTheBound)
{
    struct Case
    {
        double x;
        unsigned bits;
        int n, d;
    };
    const double pi = 3.14159265358979323846;
    // After 22/7 the next convergent of pi is 333/106, too large for 8 bits. With 10 bits the
    // square root of 2 stops at 239/169 although 577/408 is below 1024, so the limit is tighter
    // than 2^bits. Values too large for the bound give 1/0, tiny ones 0/1, and the sign sits in
    // the numerator.
    const Case cases[] = {
        {pi, 8, 22, 7},        {pi, 16, 355, 113},    {std::sqrt(2.0), 10, 239, 169},
        {0.5, 8, 1, 2},        {0.75, 8, 3, 4},       {0.25, 8, 1, 4},
        {2.0 / 3.0, 31, 2, 3}, {3.0 / 5.0, 31, 3, 5}, {1.0 / 3.0, 31, 1, 3},
        {0.0, 8, 0, 1},        {1.0, 8, 1, 1},        {1e9, 8, 1, 0},
        {1e300, 31, 1, 0},     {1e-300, 31, 0, 1},    {-0.75, 8, -3, 4},
        {-pi, 8, -22, 7},      {7.0, 8, 7, 1},        {pi, 0, 1, 0},
    };
    for (const auto& c : cases) {
        RationalApproximation r;
        r.Approximate(c.x, c.bits);
        EXPECT_EQ(c.n, r.Numerator()) << c.x << " bits " << c.bits;
        EXPECT_EQ(c.d, r.Denominator()) << c.x << " bits " << c.bits;
    }
    // One object is used for several inputs, so each call must fully replace the earlier result,
    // including the 1/0 that reads as infinity.
    RationalApproximation r;
    r.Approximate(1e9, 8);
    EXPECT_TRUE(std::isinf(r.Value()));
    r.Approximate(pi, 16);
    EXPECT_DOUBLE_EQ(355.0 / 113.0, r.Value());
    r.Approximate(std::numeric_limits<double>::quiet_NaN(), 8);
    EXPECT_TRUE(std::isnan(r.Value()));
    r.Approximate(std::numeric_limits<double>::infinity(), 8);
    EXPECT_EQ(0, r.Denominator());
}

} // namespace test_bits
