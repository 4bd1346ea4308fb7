/*
 * Reads and writes 32-bit words by index from a base pointer that may be null. ReadWord and
 * WriteWord ask IsInvalid first and then fetch Base, so a derived space changes the mapping
 * through those two. When the space is invalid, a read gives 0 and a write is dropped without a
 * report. WishboneBusSpace stores no pointer but shifts the inner space's on each call, so it
 * follows a later SetBase there.
 */
#include "framework/hardware/AddressingSpace.h"

namespace Vyr {

namespace {
const std::string noName;

std::uint32_t* Offset(std::uint32_t* base, int words)
{
    // Null must stay null, since a shifted null would pass for a valid base.
    return base == nullptr ? nullptr : base + words;
}
} // namespace

std::uint32_t IAddressingSpace::ReadWord(int index, const std::string& name) const
{
    if (IsInvalid(index, name))
        return 0;
    return Base()[index];
}

void IAddressingSpace::WriteWord(int index, std::uint32_t value, const std::string& name) const
{
    if (IsInvalid(index, name))
        return;
    Base()[index] = value;
}

std::uint32_t IAddressingSpace::Read(int index, const std::string&) const
{
    return ReadWord(index, noName);
}

void IAddressingSpace::Write(int index, std::uint32_t value, const std::string&) const
{
    WriteWord(index, value, noName);
}

AddressingSpace::AddressingSpace(std::uint32_t* base) : base(base), altBase(nullptr) {}

void AddressingSpace::SetBase(std::uint32_t* newBase)
{
    base = newBase;
    altBase = newBase;
}

void AddressingSpace::CopyFrom(const IAddressingSpace& other)
{
    // A snapshot: later changes of the other space's bases are not followed.
    base = other.Base();
    altBase = other.AltBase();
}

bool AddressingSpace::IsInvalid(int, const std::string&) const
{
    return base == nullptr;
}

bool AddressingSpace::IsValid() const
{
    return base != nullptr;
}

std::uint32_t* AddressingSpace::Base() const
{
    return base;
}

std::uint32_t* AddressingSpace::AltBase() const
{
    return altBase;
}

WishboneBusSpace::WishboneBusSpace(IAddressingSpace* inner, int baseIndex)
    : inner(inner), baseIndex(baseIndex)
{
}

bool WishboneBusSpace::IsInvalid(int index, const std::string& name) const
{
    return inner->IsInvalid(index, name);
}

bool WishboneBusSpace::IsValid() const
{
    return inner->IsValid();
}

std::uint32_t* WishboneBusSpace::Base() const
{
    // With baseIndex 16, index 2 reaches word 18 of the inner space, 72 bytes from its base.
    return Offset(inner->Base(), baseIndex);
}

std::uint32_t* WishboneBusSpace::AltBase() const
{
    return Offset(inner->AltBase(), baseIndex);
}

MemoryCell::MemoryCell(IAddressingSpace* space, int index) : space(space), index(index) {}

MemoryCell::MemoryCell(const std::string& name, IAddressingSpace* space, int index)
    : space(space), index(index), name(name.empty() ? std::string() : "\t" + name)
{
}

} // namespace Vyr
