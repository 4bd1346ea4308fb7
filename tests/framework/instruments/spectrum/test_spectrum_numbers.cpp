// Numbers in and out of the analysers, for each command set: a getter whose reply holds
// no number (text, an empty line, none at all) reads 0 and names the query and what came
// back on the error output; a setter given a NaN or an infinity is refused before any line
// goes out.
#include "SpectrumTestSupport.h"
#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"
#include "framework/instruments/spectrum/HP9010.h"

#include <algorithm>
#include <limits>

namespace test_spectrum_numbers {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;
using TestSupport::DriverBench;
using TestSupport::DriverCase;
using TestSupport::WireLines;

/// A getter of a number: its call, the lines it sends before its query, and the query.
struct Getter
{
    const char* name;
    std::function<double()> call;
    WireLines before;
    std::string query;
};

/// A setter of a number.
struct Setter
{
    const char* name;
    std::function<void(double)> call;
};

/// The instrument, knowing these commands already.
inline ScriptedInstrument& Knowing(ScriptedInstrument& instrument, const Lines& commands)
{
    for (const std::string& c : commands)
        instrument.On(c);
    return instrument;
}

/// The bench of a driver with its error output recorded; `known`: the commands its open
/// and its end send.
template <class D> struct Bench
{
    explicit Bench(const std::string& model, const Lines& known = {})
        : bench(Knowing(instrument, known), model)
    {
        bench.AcceptCommands();
        bench.driver.visaErrorOutput.Connect(&recorder, &InstrumentTest::Recorder::OnError);
    }

    /// Every getter reads 0 for every reply without a number, and says so.
    void NoNumberReadsZero(const std::vector<Getter>& getters)
    {
        const struct
        {
            const char* name;
            Vyr::Loopback::Answers reply;
            int timeoutMs;
            std::string said; // after "<query>: no number in "
        } faults[] = {
            {"text", Reply::Text("junk"), TestSupport::kDriverTimeoutMs, "\"junk\""},
            {"an empty line", Reply::Text(""), TestSupport::kDriverTimeoutMs,
             "the reply (none came)"},
            {"no reply", {}, 300, "the reply (none came)"},
        };
        for (const Getter& g : getters) {
            for (const auto& fault : faults) {
                SCOPED_TRACE(std::string(g.name) + ", " + fault.name);
                WireLines lines = g.before;
                lines.emplace_back(g.query, fault.reply);
                {
                    std::lock_guard<std::mutex> l(recorder.lock);
                    recorder.errors.clear();
                }
                bench.driver.SetTimeout(fault.timeoutMs);
                bench.Run({{g.name, TestSupport::Get(g.call), lines, 0.0}});
                bench.driver.SetTimeout(TestSupport::kDriverTimeoutMs);
                const std::string said = g.query + ": no number in " + fault.said;
                EXPECT_TRUE(PumpUntil([&] {
                    const std::vector<std::string> errors = recorder.Get(recorder.errors);
                    return std::find(errors.begin(), errors.end(), said) != errors.end();
                })) << said;
            }
        }
    }

    /// Every setter refuses a NaN and both infinities and sends nothing.
    void NotANumberIsRefused(const std::vector<Setter>& setters)
    {
        std::vector<DriverCase> cases;
        for (const Setter& s : setters) {
            for (double v :
                 {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()}) {
                const auto call = s.call;
                cases.push_back({std::string(s.name) + " " + std::to_string(v),
                                 TestSupport::Refused([call, v] { call(v); }),
                                 {},
                                 std::string("<refused>")});
            }
        }
        bench.Run(cases);
    }

    InstrumentTest::Recorder recorder; // outlives the driver
    ScriptedInstrument instrument;
    DriverBench<D> bench;
};

TEST(SpectrumNumbers, N9010AGettersReadZeroForAReplyWithoutANumberAndSaySo)
{
    Bench<Vyr::HP9010> b("N9010A");
    Vyr::HP9010& d = b.bench.driver;
    b.NoNumberReadsZero({
        {"start", [&] { return d.GetStartFrequency(); }, {}, ":SENSe:FREQuency:STARt?"},
        {"stop", [&] { return d.GetStopFrequency(); }, {}, ":SENSe:FREQuency:STOP?"},
        {"centre", [&] { return d.GetCenterFrequency(); }, {}, ":SENSe:FREQuency:CENter?"},
        {"span", [&] { return d.GetSpan(); }, {}, ":SENSe:FREQuency:SPAN?"},
        {"attenuation",
         [&] { return d.GetAttenuation(); },
         {":SENSe:POWer:RF:ATTenuation:AUTO OFF"},
         ":SENSe:POWer:RF:ATTenuation?"},
        {"reference level",
         [&] { return d.GetReferenceLevel(); },
         {},
         ":DISPlay:WINDow:TRACe:Y:SCALe:RLEVel?"},
        {"resolution bandwidth",
         [&] { return d.GetResolutionBandwidth(); },
         {},
         ":SENSe:BANDwidth:RESolution?"},
        {"video bandwidth", [&] { return d.GetVideoBandwidth(); }, {}, ":SENSe:BANDwidth:VIDeo?"},
        {"sweep time", [&] { return d.GetSweepTime(); }, {}, ":SENSe:SWEep:TIME?"},
        {"average count", [&] { return double(d.GetAverageCount()); }, {}, ":SENSe:AVERage:COUNt?"},
        {"preamp state, an integer",
         [&] { return double(d.GetPreamp()); },
         {},
         ":SENSe:POWer:RF:GAIN:STATe?"},
    });
}

TEST(SpectrumNumbers, HP8560GettersReadZeroForAReplyWithoutANumberAndSaySo)
{
    Bench<Vyr::HP8560> b("HP8562E");
    Vyr::HP8560& d = b.bench.driver;
    b.NoNumberReadsZero({
        {"start", [&] { return d.GetStartFrequency(); }, {}, "FA?"},
        {"stop", [&] { return d.GetStopFrequency(); }, {}, "FB?"},
        {"centre", [&] { return d.GetCenterFrequency(); }, {}, "CF?"},
        {"span", [&] { return d.GetSpan(); }, {}, "SP?"},
        {"attenuation, an integer", [&] { return d.GetAttenuation(); }, {}, "AT?"},
        {"reference level", [&] { return d.GetReferenceLevel(); }, {}, "RL?"},
        {"resolution bandwidth", [&] { return d.GetResolutionBandwidth(); }, {}, "RB?"},
        {"video bandwidth", [&] { return d.GetVideoBandwidth(); }, {}, "VB?"},
        {"sweep time", [&] { return d.GetSweepTime(); }, {}, "ST?"},
        {"average count", [&] { return double(d.GetAverageCount()); }, {}, "VAVG?"},
        {"log scale", [&] { return double(d.GetLogScale()); }, {}, "LG?"},
    });
}

TEST(SpectrumNumbers, E4440GettersReadZeroForAReplyWithoutANumberAndSaySo)
{
    Bench<Vyr::E444x> b("E4440A", {"DISP:FSCR ON", "DISP:FSCR OFF"});
    Vyr::E444x& d = b.bench.driver;
    b.NoNumberReadsZero({
        {"start", [&] { return d.GetStartFrequency(); }, {}, "FREQ:STAR?"},
        {"stop", [&] { return d.GetStopFrequency(); }, {}, "FREQ:STOP?"},
        {"centre", [&] { return d.GetCenterFrequency(); }, {}, "FREQ:CENT?"},
        {"span", [&] { return d.GetSpan(); }, {}, "FREQ:SPAN?"},
        {"attenuation", [&] { return d.GetAttenuation(); }, {}, "POW:ATT?"},
        {"reference level", [&] { return d.GetReferenceLevel(); }, {}, "DISP:WIND:TRAC:Y:RLEV?"},
        {"scale per division",
         [&] { return d.GetScalePerDivision(); },
         {},
         "DISP:WIND:TRAC:Y:PDIV?"},
        {"resolution bandwidth", [&] { return d.GetResolutionBandwidth(); }, {}, "BWID:RES?"},
        {"video bandwidth", [&] { return d.GetVideoBandwidth(); }, {}, "BWID:VID?"},
        {"sweep time", [&] { return d.GetSweepTime(); }, {}, "SWEep:TIME?"},
        {"average count while on",
         [&] { return double(d.GetAverageCount()); },
         {{"AVER?", "1"}},
         "AVER:COUN?"},
        {"log scale", [&] { return double(d.GetLogScale()); }, {}, "LG?"},
    });
}

/// The setters of a number every command set sends.
std::vector<Setter> NumberSetters(Vyr::VisaSpectrumBase& d)
{
    return {
        {"start", [&d](double v) { d.SetStartFrequency(v); }},
        {"stop", [&d](double v) { d.SetStopFrequency(v); }},
        {"centre", [&d](double v) { d.SetCenterFrequency(v); }},
        {"span", [&d](double v) { d.SetSpan(v); }},
        {"attenuation", [&d](double v) { d.SetAttenuation(v); }},
        {"reference level", [&d](double v) { d.SetReferenceLevel(v); }},
        {"resolution bandwidth", [&d](double v) { d.SetResolutionBandwidth(v); }},
        {"video bandwidth", [&d](double v) { d.SetVideoBandwidth(v); }},
        // The N9010A's: not even the automatic sweep time goes off.
        {"sweep time", [&d](double v) { d.SetSweepTime(v); }},
    };
}

TEST(SpectrumNumbers, NaNAndInfinityAreRefusedBeforeAnyLineGoesOut)
{
    {
        SCOPED_TRACE("N9010A");
        Bench<Vyr::HP9010> b("N9010A");
        b.NotANumberIsRefused(NumberSetters(b.bench.driver));
    }
    {
        SCOPED_TRACE("HP8562E");
        Bench<Vyr::HP8560> b("HP8562E");
        b.NotANumberIsRefused(NumberSetters(b.bench.driver));
    }
    {
        SCOPED_TRACE("E4440A");
        Bench<Vyr::E444x> b("E4440A", {"DISP:FSCR ON", "DISP:FSCR OFF"});
        Vyr::E444x& d = b.bench.driver;
        std::vector<Setter> setters = NumberSetters(d);
        setters.push_back({"scale per division", [&d](double v) { d.SetScalePerDivision(v); }});
        b.NotANumberIsRefused(setters);
    }
}

} // namespace test_spectrum_numbers
