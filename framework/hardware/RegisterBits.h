// Named fields and single bits of a register. They work through the register's own
// `Read` and `Write`, so over a shadow register they change the cache (and whatever its
// `Commit` sends on): a field of a write-only register changes without a hardware read.
// None of them owns its register, which must outlive it.
//
//   Register status(&bar, 2);
//   RegisterBitGroup mode(&status, 4, 3); // bits 4 to 6
//   mode.Set(5);                          // one read, one write
//   RegisterBit reset(&status, 31);
//   reset.Pulse();                        // the bit changes and changes back
#pragma once

#include "framework/hardware/Register.h"

#include <cstdint>

namespace Vyr {

namespace Detail {
inline std::uint32_t GroupMask(int width)
{
    return unsigned(width) >= 32 ? ~0u : (1u << unsigned(width)) - 1;
}
} // namespace Detail

/// A field of `width` bits from bit `shift` (modulo 32) of a writable register. Masks are
/// computed once; a group of width 32 replaces the whole word when set.
class RegisterBitGroup
{
public:
    RegisterBitGroup(Register* reg, int shift, int width)
        : reg(reg), shift(int(unsigned(shift) % 32)), width(width), mask(Detail::GroupMask(width)),
          inverseMask(width == 32 ? 0u : ~(mask << this->shift))
    {
    }
    virtual ~RegisterBitGroup() {}

    /// One `Read`, one `Write` of the register: the field := low bits of value.
    virtual void Set(std::uint32_t value)
    {
        const std::uint32_t w = reg->Read();
        reg->Write((w & inverseMask) | ((value & mask) << shift));
    }
    /// One `Read`: the field moved down to bit 0.
    virtual std::uint32_t Get() { return (reg->Read() >> shift) & mask; }

    /// Bit of the field's value (modulo 32); through `Get`.
    bool GetBit(int bit) { return (Get() & (1u << (unsigned(bit) % 32))) != 0; }
    /// Through `Get`, then `Set`.
    void SetBit(int bit, bool on)
    {
        const std::uint32_t m = 1u << (unsigned(bit) % 32);
        const std::uint32_t v = Get();
        Set(on ? (v | m) : (v & ~m));
    }
    RegisterBitGroup& Assign(std::uint32_t value)
    {
        Set(value);
        return *this;
    }
    std::uint32_t Value() { return Get(); }

private:
    Register* reg;
    int shift;
    [[maybe_unused]] int width;
    std::uint32_t mask;
    std::uint32_t inverseMask;
};

/// A field of a register that is only read.
class ReadOnlyRegisterBitGroup
{
public:
    ReadOnlyRegisterBitGroup(ReadOnlyRegister* reg, int shift, int width)
        : reg(reg), shift(int(unsigned(shift) % 32)), width(width), mask(Detail::GroupMask(width)),
          inverseMask(~(mask << this->shift))
    {
    }
    virtual ~ReadOnlyRegisterBitGroup() {}

    /// One `Read`.
    virtual std::uint32_t Get() { return (reg->Read() >> shift) & mask; }
    bool GetBit(int bit) { return (Get() & (1u << (unsigned(bit) % 32))) != 0; }
    std::uint32_t Value() { return Get(); }

private:
    ReadOnlyRegister* reg;
    int shift;
    [[maybe_unused]] int width;
    std::uint32_t mask;
    [[maybe_unused]] std::uint32_t inverseMask;
};

/// One bit of a writable register.
class RegisterBit
{
public:
    RegisterBit(Register* reg, int bit) : reg(reg), bit(bit) {}
    RegisterBit(const RegisterBit&) = default;
    /// `bit = other` would read as copying the bit's value; rebinding is not offered.
    RegisterBit& operator=(const RegisterBit&) = delete;

    /// One `Read`, one `Write`.
    void Set() { reg->SetBit(bit, true); }
    void Clear() { reg->SetBit(bit, false); }
    void Assign(bool on) { reg->SetBit(bit, on); }
    RegisterBit& operator=(bool on)
    {
        reg->SetBit(bit, on);
        return *this;
    }
    /// One `Read`.
    bool Get() { return reg->GetBit(bit); }
    operator bool() { return Get(); }
    /// Two `Read`s, one `Write`: learns the bit, then sets its opposite.
    void Toggle() { reg->SetBit(bit, !reg->GetBit(bit)); }
    /// Four `Read`s, two `Write`s: the bit changes and changes back.
    void Pulse()
    {
        Toggle();
        Toggle();
    }

private:
    Register* reg;
    int bit;
};

/// One bit of a register that is only read.
class ReadOnlyRegisterBit
{
public:
    ReadOnlyRegisterBit(ReadOnlyRegister* reg, int bit) : reg(reg), bit(bit) {}

    /// One `Read`.
    bool Get() { return reg->GetBit(bit); }
    operator bool() { return Get(); }

private:
    ReadOnlyRegister* reg;
    int bit;
};

} // namespace Vyr
