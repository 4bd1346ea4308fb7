// A 32-bit quantity exposed by a device as two 16-bit registers at two word indexes, and
// the host-port interface (HPI) flavour of it, where every transfer through the 16-bit
// port waits for the port's status register to report ready. A split transfer is two
// separate accesses, not an atomic one.
#pragma once

#include "framework/hardware/Register.h"

#include <cstdint>

namespace Vyr {

/// Low half and high half as two unnamed registers over one space (not owned). The low
/// register's word is used whole in both directions; the device keeps its 16 bits.
class SplitRegister
{
public:
    SplitRegister(IAddressingSpace* space, int lowIndex, int highIndex);
    virtual ~SplitRegister() {}

    /// Read low, read high: low word OR (high word shifted left by 16).
    virtual std::uint32_t Read();
    /// Write low (the whole value), write high (value shifted right by 16).
    virtual void Write(std::uint32_t value);

    std::uint32_t Value() { return Read(); }
    SplitRegister& Assign(std::uint32_t value)
    {
        Write(value);
        return *this;
    }

protected:
    Register low;
    Register high;
};

/// A split register behind a host-port interface. Each half's transfer comes after a
/// ready wait: a 1 microsecond delay, then status reads back to back until bit 3 is set.
/// The wait is bounded: a port that stays busy for `ReadyTimeoutMs` (on the monotonic
/// clock) makes the access throw `Vyr::Exception` before the half it guards is touched.
class HpiRegister : public SplitRegister
{
public:
    static constexpr int ReadyTimeoutMs = 1000;
    static constexpr std::uint32_t ReadyBit = 0x8;

    HpiRegister(IAddressingSpace* space, int lowIndex, int highIndex, int statusIndex);

    /// Throws `Vyr::Exception` when the port is not ready in time, and the stop watch's
    /// exception when the machine has no performance counter.
    void WaitReady();
    /// Wait, read low, wait, read high: (low AND 0xFFFF) OR (high shifted left by 16).
    std::uint32_t Read() override;
    /// Wait, write low (value AND 0xFFFF), wait, write high (value shifted right by 16).
    /// A time-out of the second wait leaves the low half written.
    void Write(std::uint32_t value) override;

protected:
    Register status;
};

} // namespace Vyr
