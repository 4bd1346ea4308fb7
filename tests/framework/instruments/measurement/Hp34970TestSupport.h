// Shared pieces of the 34970A's tests: a scripted mainframe with empty slots and the bench
// of a driver opened on it, the lines of a configuration and of a scan, a recorder of the
// scan ends and error texts the driver raises, and the readings and a scan's end written
// as text for rows.
#pragma once

#include "framework/instruments/CommandShapes.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "framework/instruments/measurement/Hp34970.h"
#include "support/DriverCase.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace Hp34970Test {

using TestSupport::WireLines;

/// The driver's commands (lines without a reply).
constexpr const char* kCommands =
    "(CONF|INP|SENS|CALC|ROUT|ROUt|RES|UNIT|TRIG|FORM|SOUR|SYST|ABOR)[^?]*";

/// Teaches the instrument a 34970A with three empty slots and the driver's commands.
inline Vyr::Loopback::ScriptedInstrument& KnowMainframe(Vyr::Loopback::ScriptedInstrument& unit)
{
    unit.SetIdentity("HEWLETT-PACKARD", "34970A", "0", "13-2-2");
    unit.OnPattern(kCommands, Vyr::Loopback::Answers());
    for (const char* slot : {"100", "200", "300"})
        unit.On(std::string("SYSTem:CTYPe? ") + slot, "0,0,0,0");
    unit.On("DIAGnostic:DMM:CYCLes?", "0");
    return unit;
}

inline WireLines Join(std::initializer_list<WireLines> parts)
{
    WireLines all;
    for (const WireLines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

/// The lines' texts, for an exchange check of a test body.
inline std::vector<std::string> Texts(const WireLines& lines)
{
    std::vector<std::string> texts;
    for (const auto& l : lines)
        texts.push_back(l.text);
    return texts;
}

/// A scan's start in the common order, and its completion up to the fetch.
const WireLines kArming = {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT", "*OPC"};
const WireLines kCompletion = {"*SRE?", "*SRE 0", "*ESR?", "FETCh?"};

/// A scan's lines, its "FETCh?" answered with the reply.
inline WireLines ScanLines(const Vyr::Loopback::Answers& fetch)
{
    return Join({kArming, {"*SRE?", "*SRE 0", "*ESR?", {"FETCh?", fetch}}});
}

/// What a configuration begins with: its completion disarmed.
const WireLines kDisarm = {"*SRE?", "*SRE 0", "*ESR?"};
/// The trigger and format lines of a fresh driver.
const WireLines kImmediateOnce = {"TRIGger:SOURce IMM", "TRIGger:COUNt 1"};
const WireLines kFormatOff = {"FORMat:READing:TIME:TYPE RELative", "FORMat:READing:TIME OFF",
                              "FORMat:READing:CHANnel OFF", "FORMat:READing:UNIT OFF"};
/// Channel 101 configured at its defaults.
const WireLines kChannel101 = {"CONFigure:VOLTage:DC AUTO,DEF,(@101)", "INP:IMP:AUTO OFF,(@101)",
                               "SENSe:VOLTage:DC:NPLC 20,(@101)",
                               "CALCulate:SCALe:STATe OFF,(@101)",
                               "ROUte:CHANnel:DELay 0.1,(@101)"};

/// Configure's lines: the disarming, the channels' block, the scan list, then the trigger
/// and the format, each block followed by "*OPC?".
inline WireLines Configured(const WireLines& channels, const std::string& scanList,
                            const WireLines& trigger = kImmediateOnce,
                            const WireLines& format = kFormatOff)
{
    return Join({kDisarm, channels, {"*OPC?", scanList, "*OPC?"}, trigger, format, {"*OPC?"}});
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
    /// How the scans heard so far ended and what the driver said meanwhile, then cleared:
    /// "done" for the status byte of a request (its event summary bit set), else the code;
    /// "said: <text>" for each text ("code -1; said: FETCh?: ...").
    std::string Ends()
    {
        std::string text;
        for (const int code : codes)
            text += std::string(text.empty() ? "" : "; ") + (code >= 0 && (code & 0x20) != 0
                                                                 ? std::string("done")
                                                                 : "code " + std::to_string(code));
        for (const std::string& s : Said())
            text += (text.empty() ? "said: " : "; said: ") + s;
        Clear();
        return text;
    }
};

/// A mainframe with empty slots and the driver opened on it, with a recorder for the scan
/// ends and texts of the driver (attached by the tests that want it).
struct MainframeBench
{
    Vyr::Loopback::ScriptedInstrument unit;
    TestSupport::DriverBench<Vyr::Hp34970> bench{KnowMainframe(unit), "34970A"};
    Vyr::Hp34970& daq = bench.driver;
    ScanSink sink;
};

/// The values filed under the channel ("1,3"; a NaN as "NaN").
inline std::string Values(const Vyr::Hp34970& daq, int channel)
{
    std::string text;
    for (const auto& r : daq.channels.at(channel).readings)
        text += (text.empty() ? "" : ",") +
                (std::isnan(r.value) ? std::string("NaN") : Vyr::StreamNumber(r.value));
    return text;
}

/// Every channel's values ("101: 1,3; 102: 2,4").
inline std::string Filed(const Vyr::Hp34970& daq)
{
    std::string text;
    for (const auto& entry : daq.channels)
        text += (text.empty() ? "" : "; ") + std::to_string(entry.first) + ": " +
                Values(daq, entry.first);
    return text;
}

/// Starts one scan (its readings cleared first) and runs the GUI thread until it ends:
/// what every channel holds then, and how it ended ("101: 1; 102: 2 | done").
inline std::string ScanOnce(Vyr::Hp34970& daq, ScanSink& sink)
{
    sink.Clear();
    daq.StartScan(true);
    InstrumentTest::PumpUntil([&] { return !sink.codes.empty(); }, 20000);
    return Filed(daq) + " | " + sink.Ends();
}

} // namespace Hp34970Test
