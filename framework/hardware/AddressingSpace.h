// Addressing spaces and memory cells: a device is a map of 32-bit registers at word
// indexes inside a window of memory. A space is such a window and decides, in one place,
// whether an access happens at all; a cell names one word of a space by index (and, for
// diagnostics, by name). Every register access goes through `Read` or `Write` here.
#pragma once

#include <cstdint>
#include <string>

namespace Vyr {

/// A window of 32-bit words. Each access is one load or store at `Base` plus index words,
/// made after `IsInvalid` and with `Base` asked anew every time, so a space whose base
/// changes is followed at once by every cell over it. A refused access is silent: a read
/// gives 0 and a write is dropped. Indexes are not checked against the window's extent.
class IAddressingSpace
{
public:
    virtual ~IAddressingSpace() {}
    /// True refuses the access.
    virtual bool IsInvalid(int index, const std::string& name) const = 0;
    /// The space can be accessed at all.
    virtual bool IsValid() const = 0;
    /// First word of the window.
    virtual std::uint32_t* Base() const = 0;
    /// A second base of the same window; kept, offset and copied, never accessed here.
    virtual std::uint32_t* AltBase() const = 0;

    std::uint32_t ReadWord(int index, const std::string& name) const;
    void WriteWord(int index, std::uint32_t value, const std::string& name) const;
    /// The registers' entry points: the cell's name stops here (the check sees "").
    std::uint32_t Read(int index, const std::string& name) const;
    void Write(int index, std::uint32_t value, const std::string& name) const;
};

/// A window over memory given by a pointer (a mapped device or plain memory), not owned.
/// Refuses every access while its base is null.
class AddressingSpace : public IAddressingSpace
{
public:
    /// Alternate base null.
    explicit AddressingSpace(std::uint32_t* base);

    /// Base and alternate base both become the pointer.
    void SetBase(std::uint32_t* base);
    /// Takes the other space's base and alternate base.
    void CopyFrom(const IAddressingSpace& other);

    bool IsInvalid(int index, const std::string& name) const override;
    bool IsValid() const override;
    std::uint32_t* Base() const override;
    std::uint32_t* AltBase() const override;

private:
    std::uint32_t* base;
    std::uint32_t* altBase;
};

/// A device at a word offset inside another space, as on a Wishbone bus behind a larger
/// window. The validity check is the inner space's, with the index passed on unchanged;
/// the bases are the inner ones plus the (signed) base index. The inner space is not
/// owned, must not be null and must outlive this one.
class WishboneBusSpace : public IAddressingSpace
{
public:
    WishboneBusSpace(IAddressingSpace* inner, int baseIndex);

    bool IsInvalid(int index, const std::string& name) const override;
    bool IsValid() const override;
    /// Null while the inner base is null (no offset is applied to a null pointer).
    std::uint32_t* Base() const override;
    std::uint32_t* AltBase() const override;

private:
    IAddressingSpace* inner;
    int baseIndex;
};

/// One word of a space, by index. The space is not owned and must outlive the cell.
class MemoryCell
{
public:
    /// Name empty.
    MemoryCell(IAddressingSpace* space, int index);
    /// A non-empty name is stored behind a tab character; an empty one stays empty.
    MemoryCell(const std::string& name, IAddressingSpace* space, int index);
    virtual ~MemoryCell() {}

    IAddressingSpace* Space() const { return space; }
    int Index() const { return index; }
    const std::string& Name() const { return name; }

protected:
    IAddressingSpace* space;
    int index;
    std::string name;
};

} // namespace Vyr
