/*
 * Joins two 16-bit halves into one 32-bit value and splits it again, low half first in both
 * directions. The HPI variant puts a bounded wait on the status register before each half, and a
 * time-out leaves by exception.
 */
#include "framework/hardware/SplitRegister.h"

#include "framework/core/Exception.h"
#include "framework/core/Thread.h"

#include <chrono>

namespace Vyr {

SplitRegister::SplitRegister(IAddressingSpace* space, int lowIndex, int highIndex)
    : low(space, lowIndex), high(space, highIndex)
{
}

std::uint32_t SplitRegister::Read()
{
    // Separate statements fix the order of the two accesses; operands of a single expression could
    // be evaluated either way round.
    const std::uint32_t l = low.Read();
    const std::uint32_t h = high.Read();
    return l | (h << 16);
}

void SplitRegister::Write(std::uint32_t value)
{
    low.Write(value);
    high.Write(value >> 16);
}

HpiRegister::HpiRegister(IAddressingSpace* space, int lowIndex, int highIndex, int statusIndex)
    : SplitRegister(space, lowIndex, highIndex), status(space, statusIndex)
{
}

void HpiRegister::WaitReady()
{
    DelayMicroseconds(1);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ReadyTimeoutMs);
    // The clock is read after each status read, so a port that is ready is never refused,
    // however late this thread was scheduled.
    while ((status.Read() & ReadyBit) == 0) {
        if (Clock::now() >= end)
            throw Exception("HPI port not ready after " + std::to_string(ReadyTimeoutMs) +
                            " ms (status register " + std::to_string(status.Index()) + ")");
    }
}

std::uint32_t HpiRegister::Read()
{
    WaitReady();
    // Bits above 15 would otherwise be ORed into the high half. Low 0x5678 and high 0x1234 give
    // 0x12345678.
    const std::uint32_t l = low.Read() & 0xFFFFu;
    WaitReady();
    const std::uint32_t h = high.Read();
    return l | (h << 16);
}

void HpiRegister::Write(std::uint32_t value)
{
    WaitReady();
    low.Write(value & 0xFFFFu);
    WaitReady();
    high.Write(value >> 16);
}

} // namespace Vyr
