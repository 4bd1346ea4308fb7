// Numbers in and out of the analysers, for each command set: a getter whose reply holds
// no number (text, an empty line, none at all) reads 0 and names the query and what came
// back on the error output; a setter given a NaN or an infinity is refused before any line
// goes out.
#include "SpectrumCommands.h"
#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"
#include "framework/instruments/spectrum/HP9010.h"
#include "support/FailedReads.h"

#include <algorithm>
#include <limits>

namespace test_spectrum_numbers {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;
using TestSupport::DriverBench;
using TestSupport::WireLines;
using B = Vyr::VisaSpectrumBase;

/// A getter of a number on drivers of `Base`: its call, the lines it sends before its
/// query, and the query.
template <class Base> struct Getter
{
    const char* name;
    std::function<double(Base&)> call;
    WireLines before;
    std::string query;
};

/// The interface's getters of a number, in the command set's texts.
std::vector<Getter<B>> NumberGetters(const CommandSet& c)
{
    std::vector<Getter<B>> getters;
    for (const NumberSetting& s : NumberSettings())
        getters.push_back({s.name, s.get, (c.*s.form).before, (c.*s.form).query});
    return getters;
}

/// A setter of a number.
struct Setter
{
    const char* name;
    std::function<void(B&, double)> call;
};

/// The interface's setters of a number every command set sends (the N9010A's sweep time
/// refuses before even the automatic sweep time goes off), and `more`.
std::vector<Setter> NumberSetters(std::vector<Setter> more = {})
{
    std::vector<Setter> setters;
    for (const NumberSetting& s : NumberSettings()) {
        if (s.set)
            setters.push_back({s.name, s.set});
    }
    setters.insert(setters.end(), more.begin(), more.end());
    return setters;
}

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
    template <class Base> void NoNumberReadsZero(const std::vector<Getter<Base>>& getters)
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
        for (const Getter<Base>& g : getters) {
            for (const auto& fault : faults) {
                SCOPED_TRACE(std::string(g.name) + ", " + fault.name);
                WireLines lines = g.before;
                lines.emplace_back(g.query, fault.reply);
                {
                    std::lock_guard<std::mutex> l(recorder.lock);
                    recorder.errors.clear();
                }
                bench.driver.SetTimeout(fault.timeoutMs);
                bench.Run(std::vector<TestSupport::DriverRow<Base>>{
                    {g.name, TestSupport::Get(g.call), lines, 0.0}});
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
        std::vector<SpectrumRow> rows;
        for (const Setter& s : setters) {
            for (double v :
                 {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()}) {
                const auto call = s.call;
                rows.push_back({std::string(s.name) + " " + std::to_string(v),
                                TestSupport::Refused([call, v](B& d) { call(d, v); }),
                                {},
                                std::string("<refused>")});
            }
        }
        bench.Run(rows);
    }

    InstrumentTest::Recorder recorder; // outlives the driver
    ScriptedInstrument instrument;
    DriverBench<D> bench;
};

TEST(SpectrumNumbers, N9010AGettersReadZeroForAReplyWithoutANumberAndSaySo)
{
    Bench<Vyr::HP9010> b("N9010A");
    b.NoNumberReadsZero(NumberGetters(N9010ACommands()));
    b.NoNumberReadsZero(std::vector<Getter<Vyr::HP9010>>{
        {"preamp state, an integer",
         [](Vyr::HP9010& d) { return double(d.GetPreamp()); },
         {},
         ":SENSe:POWer:RF:GAIN:STATe?"},
    });
}

TEST(SpectrumNumbers, HP8560GettersReadZeroForAReplyWithoutANumberAndSaySo)
{
    Bench<Vyr::HP8560> b("HP8562E");
    b.NoNumberReadsZero(NumberGetters(HP8560Commands()));
    b.NoNumberReadsZero(std::vector<Getter<Vyr::HP8560>>{
        {"log scale", [](Vyr::HP8560& d) { return double(d.GetLogScale()); }, {}, "LG?"},
    });
}

TEST(SpectrumNumbers, E4440GettersReadZeroForAReplyWithoutANumberAndSaySo)
{
    Bench<Vyr::E444x> b("E4440A", {"DISP:FSCR ON", "DISP:FSCR OFF"});
    b.NoNumberReadsZero(NumberGetters(E4440Commands()));
    b.NoNumberReadsZero(std::vector<Getter<Vyr::E444x>>{
        {"scale per division",
         [](Vyr::E444x& d) { return d.GetScalePerDivision(); },
         {},
         "DISP:WIND:TRAC:Y:PDIV?"},
        {"log scale", [](Vyr::E444x& d) { return double(d.GetLogScale()); }, {}, "LG?"},
    });
}

TEST(SpectrumNumbers, NaNAndInfinityAreRefusedBeforeAnyLineGoesOut)
{
    {
        SCOPED_TRACE("N9010A");
        Bench<Vyr::HP9010> b("N9010A");
        b.NotANumberIsRefused(NumberSetters());
    }
    {
        SCOPED_TRACE("HP8562E");
        Bench<Vyr::HP8560> b("HP8562E");
        b.NotANumberIsRefused(NumberSetters());
    }
    {
        SCOPED_TRACE("E4440A");
        Bench<Vyr::E444x> b("E4440A", {"DISP:FSCR ON", "DISP:FSCR OFF"});
        b.NotANumberIsRefused(NumberSetters(
            {{"scale per division", [](B& d, double v) { d.SetScalePerDivision(v); }}}));
    }
}

/// A driver on its own scripted instrument, its errors recorded, for the code getters.
template <class D> struct CodeBench
{
    explicit CodeBench(const std::string& model) : bench(model), errors(bench.driver) {}

    /// The trigger source: a reply naming no source reads immediate (0) and is said; each
    /// of `known` reads its code and is not.
    void TriggerSource(const std::string& query,
                       const std::vector<std::pair<const char*, int>>& known)
    {
        const auto get = TestSupport::Get([this] { return bench.driver.GetTriggerSource(); });
        bench.Run(TestSupport::FailedReadCases(bench.driver, bench.instrument, errors,
                                               {{"trigger source?", get, query}}));
        std::vector<TestSupport::DriverCase> rows;
        for (const auto& k : known)
            rows.push_back(TestSupport::ReadCase(errors, std::string("trigger ") + k.first, get,
                                                 {{query, k.first}}, double(k.second), query,
                                                 false));
        bench.Run(rows);
    }

    DriverBench<D> bench;
    TestSupport::ErrorLog errors;
};

// The trigger source is a code the analyser names: a reply that names none reads immediate,
// as the analysers' Parts give it, and is said; each family's own names read their codes
// without a word (the N9010A's line trigger reads immediate, as it has no code there).
TEST(SpectrumNumbers, ATriggerReplyNamingNoSourceReadsImmediateAndIsSaid)
{
    const std::vector<std::pair<const char*, int>> x = {
        {"IMM", 0}, {"EXT1", 1}, {"VID", 4}, {"LINE", 0}};
    CodeBench<Vyr::HP9010>("N9010A").TriggerSource(":TRIGger:SEQuence:SOURce?", x);
    CodeBench<Vyr::HP9320>("N9320B").TriggerSource(":TRIGger:SEQuence:SOURce?", x);
    CodeBench<Vyr::HP8560>("HP8562E").TriggerSource(
        "TM?", {{"FREE", 0}, {"EXT", 1}, {"LINE", 3}, {"VID", 4}});
    const std::vector<std::pair<const char*, int>> e = {
        {"IMM", 0}, {"EXT1", 1}, {"LINE", 3}, {"VID", 4}};
    CodeBench<Vyr::E444x>("E4440A").TriggerSource("TRIG:SOUR?", e);
    CodeBench<Vyr::E440x>("E4401B").TriggerSource("TRIG:SOUR?", e);
}

/// The averaging state of an E4400 or E4440 family driver: a reply that is neither "1" nor
/// "0" reads off (a count of 0), no count is asked, and it is said.
template <class D> void AveragingState(const std::string& model)
{
    SCOPED_TRACE(model);
    CodeBench<D> b(model);
    D& d = b.bench.driver;
    const auto count = TestSupport::Get([&d] { return d.GetAverageCount(); });
    b.bench.Run(TestSupport::FailedReadCases(d, b.bench.instrument, b.errors,
                                             {{"average count?", count, "AVER?"}}));
    b.bench.Run({
        TestSupport::ReadCase(b.errors, "averaging off", count, {{"AVER?", "0"}}, 0.0, "AVER?",
                              false),
        TestSupport::ReadCase(b.errors, "averaging on", count,
                              {{"AVER?", "1"}, {"AVER:COUN?", "16"}}, 16.0, "AVER?", false),
    });
}

TEST(SpectrumNumbers, AnAveragingStateThatIsNeitherOnNorOffReadsZeroAndIsSaid)
{
    AveragingState<Vyr::E444x>("E4440A");
    AveragingState<Vyr::E440x>("E4401B");
}

} // namespace test_spectrum_numbers
