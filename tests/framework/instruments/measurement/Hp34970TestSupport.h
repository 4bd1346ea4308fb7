// Shared pieces of the 34970A's scan tests: a scripted mainframe with empty slots, and a
// recorder of the scan ends and error texts the driver raises.
#pragma once

#include "framework/instruments/measurement/Hp34970.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <string>
#include <vector>

namespace Hp34970Test {

/// The driver's commands (lines without a reply).
constexpr const char* kCommands =
    "(CONF|INP|SENS|CALC|ROUT|ROUt|RES|UNIT|TRIG|FORM|SOUR|SYST|ABOR)[^?]*";

/// Teaches the instrument a 34970A with three empty slots and the driver's commands.
inline void KnowMainframe(Vyr::Loopback::ScriptedInstrument& unit)
{
    unit.SetIdentity("HEWLETT-PACKARD", "34970A", "0", "13-2-2");
    unit.OnPattern(kCommands, Vyr::Loopback::Answers());
    for (const char* slot : {"100", "200", "300"})
        unit.On(std::string("SYSTem:CTYPe? ") + slot, "0,0,0,0");
    unit.On("DIAGnostic:DMM:CYCLes?", "0");
}

/// The codes of scanDoneOutput and the texts of visaErrorOutput, in order.
struct ScanSink
{
    std::vector<int> codes;
    std::vector<std::string> errors;

    void Attach(Vyr::Hp34970& daq)
    {
        daq.scanDoneOutput.Connect(this, &ScanSink::OnDone);
        daq.visaErrorOutput.Connect(this, &ScanSink::OnError);
    }
    void OnDone(const Vyr::ProcessCompletionEvent& e) { codes.push_back(e.code); }
    void OnError(const Vyr::ProcessStatusEvent& e) { errors.push_back(e.text); }
    /// The driver's own texts, without the VISA errors the session reports for a read
    /// that timed out (posted from a VISA thread, so they may come late).
    std::vector<std::string> Said() const
    {
        std::vector<std::string> said;
        for (const std::string& e : errors)
            if (e.rfind("Session ", 0) != 0)
                said.push_back(e);
        return said;
    }
    void Clear()
    {
        codes.clear();
        errors.clear();
    }
};

} // namespace Hp34970Test
