// A recording addressing space for the register tests: plain words whose validity check
// runs once per access, so it logs every access with the word it saw. An access is told
// apart by its effect: "r<i>=<word>" when the word stayed as it was, "w<i>=<word>" when it
// changed to that word (a write of the value already there logs as a read; the count of
// accesses stays exact), "x<i>" when the space refused it. A run of equal entries is
// logged once with "*<n>" behind it.
#pragma once

#include "framework/hardware/AddressingSpace.h"

#include <cstdint>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace HardwareTest {

class RecordingSpace : public Vyr::AddressingSpace
{
public:
    explicit RecordingSpace(std::size_t n = 16) : Vyr::AddressingSpace(nullptr), words(n, 0)
    {
        SetBase(words.data());
    }

    bool IsInvalid(int index, const std::string& name) const override
    {
        Settle();
        if (recordNames)
            names.push_back(name);
        if (beforeAccess)
            beforeAccess(index);
        if (Vyr::AddressingSpace::IsInvalid(index, name)) {
            Add("x" + std::to_string(index));
            return true;
        }
        pending = true;
        pendingIndex = index;
        before = words[std::size_t(watchOffset + index)];
        return false;
    }

    /// The entries so far.
    std::vector<std::string> Log() const
    {
        Settle();
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.second == 1 ? e.first : e.first + "*" + std::to_string(e.second));
        return out;
    }
    void ClearLog() const
    {
        Settle();
        entries.clear();
        names.clear();
    }

    std::vector<std::uint32_t> words;
    /// Word watched for index i: words[watchOffset + i] (for a space seen through an offset).
    int watchOffset = 0;
    /// Runs before each check, so a test can play the device (e.g. a status turning ready).
    std::function<void(int index)> beforeAccess;
    /// The names the check was given, while recordNames is set.
    bool recordNames = false;
    mutable std::vector<std::string> names;

private:
    static std::string Hex(std::uint32_t w)
    {
        std::ostringstream s;
        s << "0x" << std::uppercase << std::hex << w;
        return s.str();
    }
    void Add(const std::string& entry) const
    {
        if (!entries.empty() && entries.back().first == entry)
            ++entries.back().second;
        else
            entries.emplace_back(entry, 1);
    }
    void Settle() const
    {
        if (!pending)
            return;
        pending = false;
        const std::uint32_t after = words[std::size_t(watchOffset + pendingIndex)];
        Add((after == before ? "r" : "w") + std::to_string(pendingIndex) + "=" + Hex(after));
    }

    mutable bool pending = false;
    mutable int pendingIndex = 0;
    mutable std::uint32_t before = 0;
    mutable std::vector<std::pair<std::string, int>> entries;
};

using Log = std::vector<std::string>;

} // namespace HardwareTest
