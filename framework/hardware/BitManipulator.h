// Bit manipulators: one 32-bit (or 64-bit) word seen through a whole-word read (`Get`)
// and a whole-word write (`Set`), with bit and field operations defined once on top.
// The word can be a variable, a word in memory reached by pointer, or an instrument
// status register whose read is a query and whose write is a command; the number and
// order of `Get`/`Set` calls of each operation is therefore fixed (see each operation).
#pragma once

#include <cstdint>

namespace Vyr {

namespace Detail {
template <typename Word> constexpr Word FieldMask(std::uint32_t width)
{
    constexpr std::uint32_t bits = sizeof(Word) * 8;
    if (width >= bits)
        return ~Word(0);
    return (Word(1) << width) - 1;
}
} // namespace Detail

/// Interface of a 32-bit word; owns nothing.
class IBitManipulator
{
public:
    virtual ~IBitManipulator() {}
    virtual std::uint32_t Get() = 0;
    virtual void Set(std::uint32_t word) = 0;

    /// One `Get`. Bit numbers are taken modulo 32.
    bool GetBit(std::uint32_t bit) { return (Get() & (1u << (bit % 32))) != 0; }
    /// One `Get`, then one `Set`, even when nothing changes. The read-modify-writes are
    /// virtual so that a word whose read can fail may skip the write.
    virtual void SetBit(std::uint32_t bit, bool on)
    {
        const std::uint32_t m = 1u << (bit % 32);
        const std::uint32_t w = Get();
        Set(on ? (w | m) : (w & ~m));
    }
    /// One `Get`: `width` bits from bit `shift`, moved down to bit 0.
    std::uint32_t GetField(std::uint32_t shift, std::uint32_t width)
    {
        return (Get() >> (shift % 32)) & Detail::FieldMask<std::uint32_t>(width);
    }
    /// One `Get`, then one `Set`: replaces the field by the low `width` bits of `value`;
    /// bits of the field above bit 31 are dropped.
    virtual void SetField(std::uint32_t shift, std::uint32_t width, std::uint32_t value)
    {
        const std::uint32_t s = shift % 32;
        const std::uint32_t mask = Detail::FieldMask<std::uint32_t>(width);
        const std::uint32_t w = Get();
        Set((w & ~(mask << s)) | ((value & mask) << s));
    }
    /// One `Get`, then one `Set`.
    virtual void AndMask(std::uint32_t mask) { Set(Get() & mask); }
    std::uint32_t Value() { return Get(); }
    void Assign(std::uint32_t value) { Set(value); }
};

/// A word held by the manipulator itself.
class MemoryBitManipulator : public IBitManipulator
{
public:
    explicit MemoryBitManipulator(std::uint32_t initial = 0) : word_(initial) {}
    std::uint32_t Get() override { return word_; }
    void Set(std::uint32_t word) override { word_ = word; }

private:
    std::uint32_t word_;
};

/// A word somewhere in memory; the word must outlive the manipulator.
class PtrBitManipulator : public IBitManipulator
{
public:
    explicit PtrBitManipulator(std::uint32_t* word) : word_(word) {}
    std::uint32_t Get() override { return *word_; }
    void Set(std::uint32_t word) override { *word_ = word; }

private:
    std::uint32_t* word_;
};

/// The 64-bit twin of `IBitManipulator`; bit numbers and shifts are taken modulo 64.
class IBitManipulator64
{
public:
    virtual ~IBitManipulator64() {}
    virtual std::uint64_t Get() = 0;
    virtual void Set(std::uint64_t word) = 0;

    bool GetBit(std::uint32_t bit) { return (Get() & (std::uint64_t(1) << (bit % 64))) != 0; }
    void SetBit(std::uint32_t bit, bool on)
    {
        const std::uint64_t m = std::uint64_t(1) << (bit % 64);
        const std::uint64_t w = Get();
        Set(on ? (w | m) : (w & ~m));
    }
    std::uint64_t GetField(std::uint32_t shift, std::uint32_t width)
    {
        return (Get() >> (shift % 64)) & Detail::FieldMask<std::uint64_t>(width);
    }
    void SetField(std::uint32_t shift, std::uint32_t width, std::uint64_t value)
    {
        const std::uint32_t s = shift % 64;
        const std::uint64_t mask = Detail::FieldMask<std::uint64_t>(width);
        const std::uint64_t w = Get();
        Set((w & ~(mask << s)) | ((value & mask) << s));
    }
    void AndMask(std::uint64_t mask) { Set(Get() & mask); }
    std::uint64_t Value() { return Get(); }
    void Assign(std::uint64_t value) { Set(value); }
};

class MemoryBitManipulator64 : public IBitManipulator64
{
public:
    explicit MemoryBitManipulator64(std::uint64_t initial = 0) : word_(initial) {}
    std::uint64_t Get() override { return word_; }
    void Set(std::uint64_t word) override { word_ = word; }

private:
    std::uint64_t word_;
};

class PtrBitManipulator64 : public IBitManipulator64
{
public:
    explicit PtrBitManipulator64(std::uint64_t* word) : word_(word) {}
    std::uint64_t Get() override { return *word_; }
    void Set(std::uint64_t word) override { *word_ = word; }

private:
    std::uint64_t* word_;
};

} // namespace Vyr
