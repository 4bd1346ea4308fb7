// SCPI and IEEE 488.2 status registers as small objects that read (query) and write
// (command) themselves through the session that owns them. Replies are decimal integers;
// a reply that is empty or not a number is a failed read.
#pragma once

#include "framework/hardware/BitManipulator.h"

#include <cstdint>
#include <string>

namespace Vyr {

class ScpiBase;

/// Parses a register reply (SCPI integers are decimal, "+5" and "-1" included). False for
/// an empty reply or one that does not start with a number; the value is then 0.
bool ParseRegisterReply(const std::string& reply, std::int64_t& value);

/// A register that can only be queried ("*STB?", "*ESR?"...). Owns nothing.
class ScpiReadOnlyRegister
{
public:
    ScpiReadOnlyRegister(ScpiBase* owner, const std::string& query);
    virtual ~ScpiReadOnlyRegister() = default;

    /// One query; 0 when it fails.
    std::int32_t Read();
    /// One query; false (value 0) when it fails.
    bool TryRead(std::int32_t& value);
    bool TestBit(std::uint32_t bit);
    std::uint32_t ReadBits(std::uint32_t shift, std::uint32_t width);

    const std::string& QueryText() const { return query; }

private:
    ScpiBase* owner;
    std::string query;
};

/// A read/write register ("*ESE", "*SRE"...): `Get` queries the name followed by "?",
/// `Set` sends the name, a blank and the word in unsigned decimal.
///
/// A read-modify-write (SetBit, SetField, AndMask, also through the IBitManipulator
/// interface) never writes 0 over the register after a failed read: it skips the write.
/// Get and Set are independent: a failed Get leaves the next Set (or Assign) alone.
class ScpiRegister : public IBitManipulator
{
public:
    ScpiRegister(ScpiBase* owner, const std::string& name);

    std::uint32_t Get() override;
    void Set(std::uint32_t word) override;

    /// One query; false when it failed (value 0).
    bool TryGet(std::uint32_t& word);

    // One query, then one write when the query succeeded, under the owner's I/O lock.
    void SetBit(std::uint32_t bit, bool on) override;
    void SetField(std::uint32_t shift, std::uint32_t width, std::uint32_t value) override;
    void AndMask(std::uint32_t mask) override;
    /// SetBit that tells whether the read succeeded (and the write went).
    bool TrySetBit(std::uint32_t bit, bool on);

    const std::string& Name() const { return name; }

private:
    ScpiBase* owner;
    std::string name;
};

} // namespace Vyr
