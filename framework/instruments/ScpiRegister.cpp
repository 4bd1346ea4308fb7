/*
 * Reads and writes status registers as text exchanges through the owning session. Each read goes
 * through one reply parser, whose verdict decides whether a changed word may be written back. The
 * methods that change part of a word hold the session's I/O lock from query to write, and the
 * session's events held meanwhile are raised only after the lock is released.
 */
#include "framework/instruments/ScpiRegister.h"

#include "framework/core/NumberText.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/ScpiBase.h"

#include <cctype>

namespace Vyr {

bool ParseRegisterReply(const std::string& reply, std::int64_t& value)
{
    value = 0;
    const std::string text = Trim(reply);
    // An empty text reads as 0 without failure in the parsers; for a register it is a
    // missing reply. A number must start the text (after an optional sign).
    std::size_t first = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // A lone sign is refused here, as is text such as "ON"; the cast keeps a negative char out of
    // isdigit, where it would be undefined behaviour.
    if (first >= text.size() || !std::isdigit(static_cast<unsigned char>(text[first])))
        return false;
    bool ok = true;
    const std::int64_t v = ParseInt64(text, &ok);
    if (!ok)
        return false;
    value = v;
    return true;
}

ScpiReadOnlyRegister::ScpiReadOnlyRegister(ScpiBase* owner, const std::string& query)
    : owner(owner), query(query)
{
}

bool ScpiReadOnlyRegister::TryRead(std::int32_t& value)
{
    std::int64_t v = 0;
    const bool ok = ParseRegisterReply(owner->Query(query), v);
    // Keeps the low 32 bits, so a reply of 4294967295 reads as -1.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return ok;
}

std::int32_t ScpiReadOnlyRegister::Read()
{
    std::int32_t v = 0;
    TryRead(v);
    return v;
}

bool ScpiReadOnlyRegister::TestBit(std::uint32_t bit)
{
    // The modulo keeps the shift defined: bit 33 tests bit 1. A failed read counts as 0 and gives
    // false.
    return (static_cast<std::uint32_t>(Read()) & (1u << (bit % 32))) != 0;
}

std::uint32_t ScpiReadOnlyRegister::ReadBits(std::uint32_t shift, std::uint32_t width)
{
    return (static_cast<std::uint32_t>(Read()) >> (shift % 32)) &
           Detail::FieldMask<std::uint32_t>(width);
}

ScpiRegister::ScpiRegister(ScpiBase* owner, const std::string& name) : owner(owner), name(name) {}

bool ScpiRegister::TryGet(std::uint32_t& word)
{
    std::int64_t v = 0;
    const bool ok = ParseRegisterReply(owner->Query(name + "?"), v);
    word = static_cast<std::uint32_t>(v);
    return ok;
}

std::uint32_t ScpiRegister::Get()
{
    std::uint32_t word = 0;
    TryGet(word);
    return word;
}

void ScpiRegister::Set(std::uint32_t word)
{
    TextStream s;
    s << name << ' ' << word;
    owner->Send(s.str());
}

void ScpiRegister::SetBit(std::uint32_t bit, bool on)
{
    TrySetBit(bit, on);
}

bool ScpiRegister::TrySetBit(std::uint32_t bit, bool on)
{
    // The query and its write are one step: no other exchange falls between them.
    ScpiBase::IoLock lock(*owner);
    std::uint32_t w = 0;
    if (!TryGet(w))
        return false; // its 0 is not the register's value
    const std::uint32_t m = 1u << (bit % 32);
    Set(on ? (w | m) : (w & ~m));
    return true;
}

void ScpiRegister::SetField(std::uint32_t shift, std::uint32_t width, std::uint32_t value)
{
    ScpiBase::IoLock lock(*owner);
    std::uint32_t w = 0;
    // A closed session answers "", which fails here, so nothing is sent.
    if (!TryGet(w))
        return;
    const std::uint32_t s = shift % 32;
    const std::uint32_t mask = Detail::FieldMask<std::uint32_t>(width);
    // The field is cleared, then filled; value bits beyond the mask are dropped. With w 0xFF, s 4,
    // mask 3 and value 1: 0xCF | 0x10 = 0xDF.
    Set((w & ~(mask << s)) | ((value & mask) << s));
}

void ScpiRegister::AndMask(std::uint32_t mask)
{
    ScpiBase::IoLock lock(*owner);
    std::uint32_t w = 0;
    if (!TryGet(w))
        return;
    // Can clear bits but not set them: 7 with mask 5 becomes 5.
    Set(w & mask);
}

} // namespace Vyr
