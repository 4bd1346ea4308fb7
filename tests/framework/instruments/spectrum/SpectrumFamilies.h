// The four end-of-sweep signals as test rows: for each analyser family a scripted analyser
// that knows its commands, its driver opened on it, and the lines of its acquisitions (the
// N9010A's and the E4440's service request, the N9320B's poll, the HP 8560's request mask).
#pragma once

#include "DialectSupport.h"
#include "SpectrumCommands.h"
#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <functional>
#include <memory>
#include <string>

namespace SpectrumTest {

struct Family
{
    const char* model;
    std::function<std::unique_ptr<ScriptedAnalyser>()> analyser;
    std::function<std::unique_ptr<Vyr::SpectrumDriver>(ScriptedInstrument&, const char*)> open;
    int trace;            // the trace index acquired
    const char* sweep;    // the operation one sweep runs
    Dialect lines;        // its acquisition's lines
    bool firstStopForOne; // the first segment's stop goes out for one segment too
    bool readsEnables;    // its sweep start reads the enable registers ("*SRE?")

    std::string TraceQuery() const { return lines.traceQuery(trace); }
};

template <class D>
std::unique_ptr<Vyr::SpectrumDriver> OpenFamily(ScriptedInstrument& sa, const char* model)
{
    return OpenOn<D>(sa, model);
}

/// The acquisition's lines in a command set's texts, with its sweep's own lines.
inline Dialect DialectOf(const CommandSet& c, Lines afterSingle, Lines sweepStart, Lines sweepEnd,
                         std::string (*traceQuery)(int))
{
    return {c.single,
            c.continuous,
            std::move(afterSingle),
            c.start.query,
            c.stop.query,
            [&c](const std::string& v) { return c.start.Line(v); },
            [&c](const std::string& v) { return c.stop.Line(v); },
            std::move(sweepStart),
            std::move(sweepEnd),
            traceQuery};
}

inline const Family& N9010AFamily()
{
    static const Family f{"N9010A",
                          [] { return std::make_unique<ScriptedAnalyser>("N9010A", 1001); },
                          &OpenFamily<Vyr::HP9010>,
                          0,
                          ":INIT:IMM",
                          LongForm(N9010),
                          true,
                          true};
    return f;
}

inline const Family& N9320BFamily()
{
    static const Family f{"N9320B",
                          [] { return std::make_unique<ScriptedAnalyser>("N9320B", 461); },
                          &OpenFamily<Vyr::HP9320>,
                          0,
                          ":INIT:IMM",
                          LongForm(N9320),
                          true,
                          false};
    return f;
}

inline const Family& HP8562EFamily()
{
    static const Family f{"HP8562E",
                          [] {
                              auto sa = std::make_unique<ScriptedAnalyser>(
                                  "HP8562E", 601, "TR([AB])\\?", AnalyserHeaders{"FA", "FB", ""});
                              sa->instrument.UseRequestMask("RQS", 0x04);
                              for (const char* line : {"SNGLS;", "CONTS;", "TDF P;"})
                                  sa->instrument.On(line);
                              return sa;
                          },
                          &OpenFamily<Vyr::HP8560>,
                          0,
                          "TS",
                          DialectOf(HP8560Commands(), {}, {"TDF P;", "TS;RQS 4;"}, {"RQS 0;"},
                                    &Vyr::HP8560::TraceQuery),
                          false,
                          false};
    return f;
}

inline const Family& E4440AFamily()
{
    static const Family f{
        "E4440A",
        [] {
            auto sa = std::make_unique<ScriptedAnalyser>(
                "E4440A", 2048, "TRAC:DATA\\? TRACE(-?[0-9]+)",
                AnalyserHeaders{"FREQ:STARt", "FREQ:STOP", "INIT:CONT"});
            for (const char* line : {"DISP:FSCR ON", "DISP:FSCR OFF", "SWE:POIN 2048"})
                sa->instrument.On(line);
            sa->instrument.On("FREQ:STAR?", "1e9");
            return sa;
        },
        &OpenFamily<Vyr::E444x>,
        1,
        "INIT:RESTart",
        DialectOf(E4440Commands(), {"SWE:POIN 2048"},
                  {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT:RESTart", "*OPC"},
                  {"*SRE?", "*SRE 0", "*ESR?"}, &Vyr::E444x::TraceQuery),
        false,
        true};
    return f;
}

/// Every family, in one table.
inline std::vector<const Family*> Families()
{
    return {&N9010AFamily(), &N9320BFamily(), &HP8562EFamily(), &E4440AFamily()};
}

} // namespace SpectrumTest
