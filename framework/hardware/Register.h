// Registers over an addressing space: plain registers, whose every read and write is one
// access of the space, and shadow registers, which keep the word in a cache for registers
// that cannot be read back or should not be touched on every use. The number and order
// of the space accesses of each operation is part of its contract: device registers may
// react to being read or written. Constructing a register never accesses the hardware.
//
//   AddressingSpace bar(mapped);
//   Register control("CONTROL", &bar, 4);
//   ShadowRegister gain("GAIN", &bar, 5, 0); // write-only: reads come from the cache
//   control.SetBit(0, true);                 // one read, then one write
//   gain.Write(0x30);                        // one write
#pragma once

#include "framework/hardware/AddressingSpace.h"

#include <cstdint>
#include <string>

namespace Vyr {

/// A register that is only read. Owns nothing.
class ReadOnlyRegister : public MemoryCell
{
public:
    ReadOnlyRegister(IAddressingSpace* space, int index) : MemoryCell(space, index) {}
    ReadOnlyRegister(const std::string& name, IAddressingSpace* space, int index)
        : MemoryCell(name, space, index)
    {
    }

    /// One read of the space.
    virtual std::uint32_t Read() { return space->Read(index, name); }

    /// One `Read`; bit numbers are taken modulo 32.
    bool GetBit(int bit) { return (Read() & (1u << (unsigned(bit) % 32))) != 0; }
    /// One `Read`.
    std::uint32_t Value() { return Read(); }
};

/// A register that is read and written.
class Register : public ReadOnlyRegister
{
public:
    using ReadOnlyRegister::ReadOnlyRegister;

    /// One write of the space.
    virtual void Write(std::uint32_t value) { space->Write(index, value, name); }

    /// One `Read`, then one `Write`, even when nothing changes.
    void SetBit(int bit, bool on)
    {
        const std::uint32_t m = 1u << (unsigned(bit) % 32);
        const std::uint32_t w = Read();
        Write(on ? (w | m) : (w & ~m));
    }
    /// One `Write`; returns the register so that assignments chain.
    Register& Assign(std::uint32_t value)
    {
        Write(value);
        return *this;
    }
};

/// A register seen through a cached copy of its word: `Read` gives the cache and makes no
/// access; `Write` stores into the cache and then `Commit`s, which decides what reaches
/// the hardware. The cache learns nothing of changes the device makes by itself.
class ShadowRegisterBase : public Register
{
public:
    ShadowRegisterBase(IAddressingSpace* space, int index, std::uint32_t initial)
        : Register(space, index), cached(initial)
    {
    }
    ShadowRegisterBase(const std::string& name, IAddressingSpace* space, int index,
                       std::uint32_t initial)
        : Register(name, space, index), cached(initial)
    {
    }

    /// The cache; no access.
    std::uint32_t Read() override { return cached; }
    /// Cache := value, then `Commit`.
    void Write(std::uint32_t value) override
    {
        cached = value;
        Commit();
    }
    /// Cache := value; no access.
    virtual void SetCached(std::uint32_t value) { cached = value; }
    /// Brings the cache to the hardware, or not, as the kind of register requires.
    virtual void Commit() = 0;

    /// One write of the cache, whatever `Commit` does.
    void Flush() { space->Write(index, cached, name); }
    /// As `Write`; returns the register.
    ShadowRegisterBase& Assign(std::uint32_t value)
    {
        Write(value);
        return *this;
    }

protected:
    std::uint32_t cached;
};

/// A write-only register: every write goes to the hardware at once (one write).
class ShadowRegister : public ShadowRegisterBase
{
public:
    using ShadowRegisterBase::ShadowRegisterBase;
    void Commit() override { space->Write(index, cached, name); }
};

/// Writes stay in the cache until `Flush`.
class CachedShadowRegister : public ShadowRegisterBase
{
public:
    using ShadowRegisterBase::ShadowRegisterBase;
    void Commit() override {}
};

/// Writes stay in the cache; `Refresh` reads the hardware into it.
class RefreshableShadowRegister : public ShadowRegisterBase
{
public:
    using ShadowRegisterBase::ShadowRegisterBase;
    void Commit() override {}
    /// One read: cache := the word.
    virtual void Refresh() { cached = space->Read(index, std::string()); }
};

/// An indirect register: one hardware word first receives a selector that chooses an
/// internal register, then the value for it.
class MultiplexedShadowRegister : public ShadowRegisterBase
{
public:
    MultiplexedShadowRegister(IAddressingSpace* space, int index, std::uint32_t initial,
                              std::uint32_t selector)
        : ShadowRegisterBase(space, index, initial), selector(selector)
    {
    }
    MultiplexedShadowRegister(const std::string& name, IAddressingSpace* space, int index,
                              std::uint32_t initial, std::uint32_t selector)
        : ShadowRegisterBase(name, space, index, initial), selector(selector)
    {
    }

    /// Two writes to the same index: the selector, then the cache.
    void Commit() override
    {
        space->Write(index, selector, name);
        space->Write(index, cached, name);
    }
    /// No access.
    void SetSelector(std::uint32_t value) { selector = value; }

private:
    std::uint32_t selector;
};

} // namespace Vyr
