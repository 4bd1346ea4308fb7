// The analysers' command sets as data, and the rows every command set shares, written once
// over the interface (DriverRow<Vyr::VisaSpectrumBase>): the numbers in and out, the
// lines without a value, the sweep mode, the power unit, the trigger source and the trace
// points. A driver's test runs them on its bench beside its own rows:
//
//     DriverBench<Vyr::HP8560> bench(sa, "HP8562E");
//     bench.Run(CommandRows(HP8560Commands()));   // its texts in the shared rows
//     bench.Run(InterfaceDefaultRows());          // what it lacks: nothing sent
//     bench.Run(NoPreampRows());
#pragma once

#include "SpectrumTestSupport.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace SpectrumTest {

using SpectrumRow = TestSupport::DriverRow<Vyr::VisaSpectrumBase>;
using SpectrumRows = std::vector<SpectrumRow>;

/// One number setting of a command set: its line is header + value + suffix; its query,
/// and what a read sends before the query.
struct NumberForm
{
    std::string header;
    std::string suffix;
    std::string query;
    TestSupport::WireLines before = {};

    std::string Line(const std::string& value) const { return header + value + suffix; }
};

/// A command set's texts for what every analyser does through the interface, in this
/// order (each family's set below is one initializer).
struct CommandSet
{
    // Numbers: start, stop, centre and span with every digit, the others with six. Each
    // family reads the attenuation its own way (the shared rows only set it) and sets the
    // sweep time and the average count its own way (only their queries are here).
    NumberForm start, stop, centre, span, attenuation, referenceLevel, resolutionBandwidth,
        videoBandwidth, sweepTime, averageCount;
    // The lines without a value.
    std::string fullSpan, attenuationAuto, resolutionAuto, videoAuto, sweepTimeAuto;
    // The sweep mode: its two lines, its query and the replies that mean continuous and
    // single sweep.
    std::string continuous, single, sweepModeQuery, continuousReply, singleReply;
    // The power unit's command (the name follows it) and query.
    std::string unit, unitQuery;
    // The lines of trigger codes 0 to 4, the query, and replies with the codes they read.
    std::vector<std::string> triggers;
    std::string triggerQuery;
    std::vector<std::pair<std::string, int>> triggerReplies;
    int tracePoints;
};

/// The long forms; the centre query has its own spelling, and line triggering (3) no form.
inline const CommandSet& N9010ACommands()
{
    static const CommandSet c{
        {":SENSe:FREQuency:STARt ", "", ":SENSe:FREQuency:STARt?"},
        {":SENSe:FREQuency:STOP ", "", ":SENSe:FREQuency:STOP?"},
        {":SENSe:FREQuency:CENTer ", "", ":SENSe:FREQuency:CENter?"},
        {":SENSe:FREQuency:SPAN ", "", ":SENSe:FREQuency:SPAN?"},
        {":SENSe:POWer:RF:ATTenuation ",
         "",
         ":SENSe:POWer:RF:ATTenuation?",
         {":SENSe:POWer:RF:ATTenuation:AUTO OFF"}},
        {":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel ", "", ":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel?"},
        {":SENSe:BANDwidth:RESolution ", "", ":SENSe:BANDwidth:RESolution?"},
        {":SENSe:BANDwidth:VIDeo ", "", ":SENSe:BANDwidth:VIDeo?"},
        {"", "", ":SENSe:SWEep:TIME?"},
        {"", "", ":SENSe:AVERage:COUNt?"},
        ":SENSe:FREQuency:SPAN:FULL",
        ":SENSe:POWer:RF:ATTenuation:AUTO ON",
        ":SENSe:BANDwidth:RESolution:AUTO ON",
        ":SENSe:BANDwidth:VIDeo:AUTO ON",
        ":SENSe:SWEep:TIME:AUTO ON",
        ":INITiate:CONTinuous ON",
        ":INITiate:CONTinuous OFF",
        ":INITiate:CONTinuous?",
        "1",
        "0",
        ":UNIT:POW ",
        ":UNIT:POW?",
        {":TRIGger:SEQuence:SOURce IMM", ":TRIGger:SEQuence:SOURce EXT",
         ":TRIGger:SEQuence:SOURce IMM", ":TRIGger:SEQuence:SOURce IMM",
         ":TRIGger:SEQuence:SOURce VID"},
        ":TRIGger:SEQuence:SOURce?",
        {{"EXT1", 1}, {"LINE", 0}, {"VID", 4}, {"IMM", 0}},
        1001};
    return c;
}

/// The N9010A's commands, 461 points.
inline const CommandSet& N9320BCommands()
{
    static const CommandSet c = [] {
        CommandSet s = N9010ACommands();
        s.tracePoints = 461;
        return s;
    }();
    return c;
}

/// Mnemonics with a blank before the value, most lines closed by ";" (the unit's not).
inline const CommandSet& HP8560Commands()
{
    static const CommandSet c{{"FA ", ";", "FA?"},
                              {"FB ", ";", "FB?"},
                              {"CF ", ";", "CF?"},
                              {"SP ", ";", "SP?"},
                              {"AT ", ";", "AT?"},
                              {"RL ", ";", "RL?"},
                              {"RB ", ";", "RB?"},
                              {"VB ", ";", "VB?"},
                              {"", "", "ST?"},
                              {"", "", "VAVG?"},
                              "SP FULL;",
                              "AT AUTO;",
                              "RB AUTO;",
                              "VB AUTO;",
                              "ST AUTO;",
                              "CONTS;",
                              "SNGLS;",
                              "MEAS?",
                              "CONTS",
                              "SNGLS",
                              "AUNITS ",
                              "AUNITS?",
                              {"TM FREE;", "TM EXT;", "TM FREE;", "TM LINE;", "TM VID;"},
                              "TM?",
                              {{"EXT", 1}, {"LINE", 3}, {"VID", 4}, {"FREE", 0}},
                              601};
    return c;
}

/// Short forms with units after some values; the start query has its own spelling, and
/// the average count is asked only while averaging is on. The E4400 family's are the same.
inline const CommandSet& E4440Commands()
{
    static const CommandSet c{
        {"FREQ:STARt ", "", "FREQ:STAR?"},
        {"FREQ:STOP ", "", "FREQ:STOP?"},
        {"FREQ:CENT ", "", "FREQ:CENT?"},
        {"FREQ:SPAN ", "", "FREQ:SPAN?"},
        {"POW:ATT ", "", "POW:ATT?"},
        {"DISP:WIND:TRAC:Y:RLEV ", " dBm", "DISP:WIND:TRAC:Y:RLEV?"},
        {"BWID:RES ", " Hz", "BWID:RES?"},
        {"BWID:VID ", " Hz", "BWID:VID?"},
        {"", "", "SWEep:TIME?"},
        {"", "", "AVER:COUN?", {{"AVER?", "1"}}},
        "FREQ:SPAN:FULL",
        "POW:ATT:AUTO ON",
        "BWID:RES:AUTO ON",
        "BWID:VID:AUTO ON",
        "SWEep:TIME:AUTO ON",
        "INIT:CONT ON",
        "INIT:CONT OFF",
        "INIT:CONT?",
        "1",
        "0",
        "AUNITS ",
        "AUNITS?",
        {"TRIG:SOUR IMM", "TRIG:SOUR EXT1", "TRIG:SOUR IMM", "TRIG:SOUR LINE", "TRIG:SOUR VID"},
        "TRIG:SOUR?",
        {{"EXT1", 1}, {"LINE", 3}, {"VID", 4}, {"IMM", 0}},
        2048};
    return c;
}

/// A value a setter is given and the text it goes out as.
struct SentNumber
{
    double value;
    const char* text;
};

/// A reply a getter is given and what it reads.
struct ReadNumber
{
    const char* reply;
    double value;
};

/// A number setting of the interface: its form in a command set, its setter (none: it
/// takes no number) and getter, and the values sent and replies read in every command set.
struct NumberSetting
{
    const char* name;
    NumberForm CommandSet::*form;
    std::function<void(Vyr::VisaSpectrumBase&, double)> set;
    std::function<double(Vyr::VisaSpectrumBase&)> get;
    std::vector<SentNumber> sent = {};
    std::vector<ReadNumber> read = {};
};

inline const std::vector<NumberSetting>& NumberSettings()
{
    using B = Vyr::VisaSpectrumBase;
    static const std::vector<NumberSetting> settings = {
        {"start",
         &CommandSet::start,
         [](B& d, double v) { d.SetStartFrequency(v); },
         [](B& d) { return d.GetStartFrequency(); },
         {{1.5e9, "1.5e+09"}, {2.0 / 3.0, "0.6666666666666666"}},
         {{"+1.5E+09", 1.5e9}, {"1.5E+09", 1.5e9}, {"?", 0.0}}},
        {"stop",
         &CommandSet::stop,
         [](B& d, double v) { d.SetStopFrequency(v); },
         [](B& d) { return d.GetStopFrequency(); },
         {{1234567890.0, "1.23456789e+09"}},
         {{"3.0E+09", 3e9},
          {"2.9E+09", 2.9e9},
          {"+3.00000000E+009", 3e9},
          {"OFF", 0.0},
          {"ERR", 0.0}}},
        {"centre",
         &CommandSet::centre,
         [](B& d, double v) { d.SetCenterFrequency(v); },
         [](B& d) { return d.GetCenterFrequency(); },
         {{2.5e6, "2.5e+06"}},
         {{"2.5E+06", 2.5e6}}},
        {"span",
         &CommandSet::span,
         [](B& d, double v) { d.SetSpan(v); },
         [](B& d) { return d.GetSpan(); },
         {{100, "100"}, {2.0 / 3.0, "0.6666666666666666"}},
         {{"1E+06", 1e6}, {"1.0E+06", 1e6}}},
        {"attenuation",
         &CommandSet::attenuation,
         [](B& d, double v) { d.SetAttenuation(v); },
         [](B& d) { return d.GetAttenuation(); },
         {{10, "10"}}},
        {"reference level",
         &CommandSet::referenceLevel,
         [](B& d, double v) { d.SetReferenceLevel(v); },
         [](B& d) { return d.GetReferenceLevel(); },
         {{-20.5, "-20.5"}},
         {{"-1.0E+01", -10.0}, {"-10", -10.0}}},
        {"resolution bandwidth",
         &CommandSet::resolutionBandwidth,
         [](B& d, double v) { d.SetResolutionBandwidth(v); },
         [](B& d) { return d.GetResolutionBandwidth(); },
         {{0.001, "0.001"}, {3e3, "3000"}},
         {{"3.0E+03", 3000.0}, {"1E+05", 1e5}}},
        {"video bandwidth",
         &CommandSet::videoBandwidth,
         [](B& d, double v) { d.SetVideoBandwidth(v); },
         [](B& d) { return d.GetVideoBandwidth(); },
         {{3e3, "3000"}, {1e-5, "1e-05"}},
         {{"1E+02", 100.0}, {"300", 300.0}}},
        // Milliseconds on some families, seconds on others: the lines are each family's.
        {"sweep time", &CommandSet::sweepTime, [](B& d, double v) { d.SetSweepTime(v); },
         [](B& d) { return d.GetSweepTime(); }},
        {"average count", &CommandSet::averageCount, nullptr,
         [](B& d) { return double(d.GetAverageCount()); }},
    };
    return settings;
}

/// The rows of the command set's texts: every number sent and read (NumberSettings), the
/// lines without a value, the sweep mode, the power unit, the trigger source and the trace
/// points.
inline SpectrumRows CommandRows(const CommandSet& c)
{
    using B = Vyr::VisaSpectrumBase;
    using TestSupport::Do;
    using TestSupport::Get;
    SpectrumRows rows;
    for (const NumberSetting& s : NumberSettings()) {
        const NumberForm& form = c.*s.form;
        for (const SentNumber& n : s.sent) {
            const auto set = s.set;
            const double v = n.value;
            rows.push_back({std::string(s.name) + " " + n.text,
                            Do([set, v](B& d) { set(d, v); }),
                            {form.Line(n.text)}});
        }
        for (const ReadNumber& r : s.read) {
            TestSupport::WireLines lines = form.before;
            lines.emplace_back(form.query, r.reply);
            rows.push_back(
                {std::string(s.name) + " read \"" + r.reply + "\"", Get(s.get), lines, r.value});
        }
    }
    const struct
    {
        const char* name;
        std::function<void(B&)> call;
        std::string CommandSet::*line;
    } fixed[] = {
        {"full span", [](B& d) { d.SetFullSpan(); }, &CommandSet::fullSpan},
        {"attenuation auto", [](B& d) { d.SetAttenuationAuto(); }, &CommandSet::attenuationAuto},
        {"resolution bandwidth auto", [](B& d) { d.SetResolutionBandwidthAuto(); },
         &CommandSet::resolutionAuto},
        {"video bandwidth auto", [](B& d) { d.SetVideoBandwidthAuto(); }, &CommandSet::videoAuto},
        {"sweep time auto", [](B& d) { d.SetSweepTimeAuto(); }, &CommandSet::sweepTimeAuto},
    };
    for (const auto& f : fixed)
        rows.push_back({f.name, Do(f.call), {c.*f.line}});

    const auto continuous = [](B& d) { return d.IsContinuous(); };
    rows.push_back({"continuous", Do([](B& d) { d.SetContinuous(true); }), {c.continuous}});
    rows.push_back({"single sweep", Do([](B& d) { d.SetContinuous(false); }), {c.single}});
    rows.push_back(
        {"continuous read", Get(continuous), {{c.sweepModeQuery, c.continuousReply}}, 1.0});
    rows.push_back({"single read", Get(continuous), {{c.sweepModeQuery, c.singleReply}}, 0.0});

    // A code outside 0..7 sends the command with an empty name; a reply is the code of the
    // name it equals (case and blanks aside), -1 for none.
    const std::pair<int, const char*> units[] = {{0, "DBM"}, {1, "DBMV"}, {2, "DBUV"},
                                                 {7, "DM"},  {8, ""},     {-1, ""}};
    for (const auto& u : units) {
        const int code = u.first;
        rows.push_back({"power unit " + std::to_string(code),
                        Do([code](B& d) { d.SetPowerUnit(code); }),
                        {c.unit + u.second}});
    }
    const ReadNumber unitReplies[] = {{"  dbmv ", 1}, {"DBMV", 1}, {" dbuv", 2}, {"w", 5},
                                      {"DM", 7},      {"DB", -1},  {"DBX", -1},  {"", -1}};
    for (const ReadNumber& u : unitReplies)
        rows.push_back({std::string("unit \"") + u.reply + "\"",
                        Get([](B& d) { return d.GetPowerUnit(); }),
                        {{c.unitQuery, u.reply}},
                        u.value});

    // Codes 0 immediate, 1 external, 3 line, 4 video; 2 and every other code immediate.
    for (int code = 0; code < static_cast<int>(c.triggers.size()); ++code)
        rows.push_back({"trigger " + std::to_string(code),
                        Do([code](B& d) { d.SetTriggerSource(code); }),
                        {c.triggers[code]}});
    for (const auto& t : c.triggerReplies)
        rows.push_back({"trigger read " + t.first,
                        Get([](B& d) { return d.GetTriggerSource(); }),
                        {{c.triggerQuery, t.first}},
                        double(t.second)});

    rows.push_back(
        {"trace points", Get([](B& d) { return d.GetTracePoints(); }), {}, double(c.tracePoints)});
    return rows;
}

/// The interface's defaults, for an analyser without the commands: nothing sent, the fixed
/// value read.
inline const SpectrumRows& InterfaceDefaultRows()
{
    using B = Vyr::VisaSpectrumBase;
    using TestSupport::Do;
    using TestSupport::Get;
    static const SpectrumRows rows = {
        {"scale per division sends nothing", Do([](B& d) { d.SetScalePerDivision(5); })},
        {"scale per division reads 10",
         Get([](B& d) { return d.GetScalePerDivision(); }),
         {},
         10.0},
        {"marker track sends nothing", Do([](B& d) { d.SetMarkerTrack(1, true); })},
        {"marker track reads false", Get([](B& d) { return d.IsMarkerTrack(1); }), {}, 0.0},
        {"marker to peak sends nothing", Do([](B& d) { d.MarkerToPeak(1); })},
        {"reference source sends nothing", Do([](B& d) { d.SetReferenceSource(true); })},
        {"reference source reads internal",
         Get([](B& d) { return d.GetReferenceSource(); }),
         {},
         0.0},
        {"screen image is empty", Get([](B& d) { return d.GetScreenImage().size(); }), {}, 0.0},
    };
    return rows;
}

/// An analyser without a preamplifier: nothing sent, false read.
inline const SpectrumRows& NoPreampRows()
{
    using B = Vyr::VisaSpectrumBase;
    static const SpectrumRows rows = {
        {"preamp sends nothing", TestSupport::Do([](B& d) { d.SetPreamp(true); })},
        {"preamp reads false", TestSupport::Get([](B& d) { return d.GetPreamp(); }), {}, 0.0},
    };
    return rows;
}

} // namespace SpectrumTest
