// Every number getter of every generator driver on a reply that holds no number and on
// a reply that never comes: the getter gives 0 (a dBm level the conversion of 0 V) and the
// driver's error output names the query and what came back. A unit read back as a code
// gives dBm for a reply naming no unit, said the same way. On a closed session a getter
// asks nothing and says nothing.
#include "framework/instruments/generators/DS360.h"
#include "framework/instruments/generators/Hp33120.h"
#include "framework/instruments/generators/HpESG1000A.h"
#include "framework/instruments/generators/HpESG1000A_LF.h"
#include "framework/instruments/generators/RigolDG1022.h"
#include "framework/instruments/generators/RigolDG9xx.h"
#include "framework/instruments/generators/RsSml.h"
#include "framework/instruments/generators/RsSml_LF.h"
#include "framework/instruments/generators/Sdg5000.h"
#include "support/FailedReads.h"

#include <limits>

namespace test_generator_failed_reads {

using namespace TestSupport;

// Puts the number getters of the generator drivers through reads that fail, and checks both the
// value returned and the error reported. A table names each getter with the query it sends; Bench
// turns the table into cases and runs them on a driver whose errors are logged. Other tests cover
// the opposite side, where a good reply or a closed session must leave the log empty. Minus
// infinity is what 0 V becomes in dBm, the logarithm of zero, so it is expected wherever the
// driver itself converts a failed voltage reading.
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

/// The driver on its own scripted instrument, with its errors recorded.
template <class Driver> struct Bench
{
    // The log attaches to the driver inside the bench, so the bench has to be constructed before
    // it.
    explicit Bench(const char* model) : bench(model), errors(bench.driver) {}
    void Run(const std::vector<FailedRead>& reads)
    {
        // Each read is expanded into driver cases for the failures, which then run like any other
        // table, with the log at hand to check what was said.
        bench.Run(FailedReadCases(bench.driver, bench.instrument, errors, reads));
    }
    // Declaration order matters here: d and errors both refer to the driver in this member.
    // Destruction runs the other way, so the log goes while the driver still exists.
    DriverBench<Driver> bench;
    Driver& d = bench.driver;
    ErrorLog errors;
};

/// The getters both models share.
std::vector<FailedRead> Hp33120Reads(Vyr::Hp33120& d)
{
    // The closures outlive this call, but they refer to the caller's driver and not to the
    // parameter, so they stay valid as long as the caller's bench does. Taking the base type lets
    // the 33220 driver use the same table.
    return {
        {"frequency?", Get([&d] { return d.GetFrequency(); }), "SOUR:FREQ?"},
        {"duty?", Get([&d] { return d.GetDutyCycle(); }), "SOUR:PULS:DCYC?"},
        {"amplitude?", Get([&d] { return d.GetAmplitude(); }), "SOUR:VOLT?"},
        {"offset?", Get([&d] { return d.GetOffset(); }), "SOUR:VOLT:OFFS?"},
        // A code: the Part's dBm for a reply naming no unit, said.
        {"unit?", Get([&d] { return d.GetAmplitudeUnit(); }), "VOLT:UNIT?", {}, 2.0},
    };
}

/// The units a reply names read without a word.
template <class Driver> void UnitsNamed(Bench<Driver>& b, const std::string& query)
{
    // Captures the bench by reference, which is enough because the rows are run before this
    // function returns.
    const auto unit = Get([&b] { return b.d.GetAmplitudeUnit(); });
    std::vector<DriverCase> rows;
    // Each text serves as both the row's name and the scripted reply. DBM gives 2, the same value
    // as the fallback for an unreadable unit, so for that row only the silent error log tells a
    // real reading from a failed one.
    const std::pair<const char*, double> named[] = {{"VPP", 0.0}, {"VRMS", 1.0}, {"DBM", 2.0}};
    for (const auto& n : named)
        rows.push_back(
            ReadCase(b.errors, n.first, unit, {{query, n.first}}, n.second, query, false));
    b.bench.Run(rows);
}

TEST(GeneratorFailedReads, Hp33120AndHp33220)
{
    Bench<Vyr::Hp33120> hp33120("33120A");
    hp33120.Run(Hp33120Reads(hp33120.d));
    UnitsNamed(hp33120, "VOLT:UNIT?");
    // A bench of its own, so that neither the unit nor the logged errors of the first model carry
    // over.
    Bench<Vyr::Hp33220> hp33220("33220A");
    hp33220.Run(Hp33120Reads(hp33220.d));
    UnitsNamed(hp33220, "VOLT:UNIT?");
}

TEST(GeneratorFailedReads, DS360)
{
    Bench<Vyr::DS360> b("DS360");
    Vyr::DS360& d = b.d;
    // The dBm row expects 0 and not minus infinity: this driver asks for the level in dBm with
    // AMPL?DM, so there is no voltage to convert. Duty cycle and unit have no rows because their
    // getters send no query.
    b.Run({
        {"frequency?", Get([&] { return d.GetFrequency(); }), "FREQ?"},
        {"amplitude? Vpp", Get([&] { return d.GetAmplitude(); }), "AMPL?VP"},
        {"amplitude? dBm",
         Get([&] { return d.GetAmplitude(); }),
         "AMPL?DM",
         {},
         0.0,
         [&] { d.SetAmplitudeUnit(Vyr::Dbm); }},
        {"offset?", Get([&] { return d.GetOffset(); }), "OFFS?"},
    });
}

TEST(GeneratorFailedReads, HpESG1000AAndItsLfOutput)
{
    Bench<Vyr::HpESG1000A> rf("ESG-4000A");
    // The unit decides which query is sent: a new driver asks :POW? for dBm, and a volt unit
    // switches to the long form. Both give a plain 0 on failure, since the number is taken in the
    // unit asked for.
    rf.Run({
        {"frequency?", Get([&] { return rf.d.GetFrequency(); }), ":SOUR:FREQ:CW?"},
        {"level? dBm", Get([&] { return rf.d.GetAmplitude(); }), ":POW?"},
        {"level? volts",
         Get([&] { return rf.d.GetAmplitude(); }),
         ":SOUR:POW:LEV:IMM:AMPL?",
         {},
         0.0,
         [&] { rf.d.SetAmplitudeUnit(Vyr::Vpp); }},
    });
    Bench<Vyr::HpESG1000A_LF> lf("ESG-4000A");
    lf.Run({
        {"frequency?", Get([&] { return lf.d.GetFrequency(); }), ":LFO:FUNC:FREQ?"},
        {"amplitude?", Get([&] { return lf.d.GetAmplitude(); }), ":LFO:AMPL?"},
    });
}

TEST(GeneratorFailedReads, RigolDG1022)
{
    Bench<Vyr::RigolDG1022> b("DG1022");
    Vyr::RigolDG1022& d = b.d;
    // Channels count from zero, so SetChannel(1) is the second one and adds :CH2 to the query.
    // That row is last because the channel stays selected after it.
    b.Run({
        {"frequency?", Get([&] { return d.GetFrequency(); }), "FREQ?"},
        {"duty?", Get([&] { return d.GetDutyCycle(); }), "PULS:DCYC?"},
        {"amplitude?", Get([&] { return d.GetAmplitude(); }), "VOLT?"},
        {"offset?", Get([&] { return d.GetOffset(); }), "VOLT:OFFS?"},
        {"phase?", Get([&] { return d.GetPhase(); }), "VOLT:PHAS?"},
        {"unit?", Get([&] { return d.GetAmplitudeUnit(); }), "VOLT:UNIT?", {}, 2.0},
        {"second channel",
         Get([&] { return d.GetFrequency(); }),
         "FREQ:CH2?",
         {},
         0.0,
         [&] { d.SetChannel(1); }},
    });
    // Back to the first channel: UnitsNamed scripts the unit query in its form without a channel
    // suffix, which the second channel would not send.
    d.SetChannel(0);
    UnitsNamed(b, "VOLT:UNIT?");
}

TEST(GeneratorFailedReads, RigolDG9xx)
{
    Bench<Vyr::RigolDG9xx> b("DG992");
    Vyr::RigolDG9xx& d = b.d;
    // An amplitude read takes two queries, so its rows also script the load; without that reply
    // the second query would fail too and blur which one the error is about. In dBm the failed
    // level counts as 0 V, which gives minus infinity even with the load reported as INF.
    b.Run({
        {"frequency?", Get([&] { return d.GetFrequency(); }), ":SOURce1:FREQ?"},
        {"duty?", Get([&] { return d.GetDutyCycle(); }), ":SOURce1:FUNCtion:SQUare:DCYCle?"},
        {"offset?", Get([&] { return d.GetOffset(); }), ":SOURce1:VOLTage:OFFset?"},
        {"width?", Get([&] { return d.GetPulseWidth(); }), ":SOURce1:FUNCtion:PULSe:WIDTh?"},
        {"phase?", Get([&] { return d.GetPhase(); }), ":SOURce1:PHASe:ADJust?"},
        // The load is asked after the level, whatever the level's reply.
        {"amplitude? Vpp",
         Get([&] { return d.GetAmplitude(); }),
         ":SOURce1:VOLTage?",
         {{"OUTP:LOAD?", "50"}}},
        {"amplitude? dBm: the conversion of 0 V",
         Get([&] { return d.GetAmplitude(); }),
         ":SOURce2:VOLTage?",
         {{"OUTP:LOAD?", "INF"}},
         kMinusInf,
         [&] {
             // This selects the second channel, which is why the row expects :SOURce2. Both
             // settings persist, so the row stands last.
             d.SetChannel(1);
             d.SetAmplitudeUnit(Vyr::Dbm);
         }},
    });
}

TEST(GeneratorFailedReads, RsSmlAndItsLfOutput)
{
    Bench<Vyr::RsSml> rf("SML03");
    rf.Run({
        {"frequency?", Get([&] { return rf.d.GetFrequency(); }), ":SOUR:FREQ:CW?"},
        {"level? dBm", Get([&] { return rf.d.GetAmplitude(); }), ":POW?"},
        {"level? volts",
         Get([&] { return rf.d.GetAmplitude(); }),
         ":SOUR:POW:LEV:IMM:AMPL?",
         {},
         0.0,
         [&] { rf.d.SetAmplitudeUnit(Vyr::Vrms); }},
    });
    Bench<Vyr::RsSml_LF> lf("SML01");
    // Unlike the RF output, this one sends the same voltage query for both units and converts
    // afterwards. A failed read is therefore 0 in Vpp but minus infinity in dBm.
    lf.Run({
        {"frequency?", Get([&] { return lf.d.GetFrequency(); }), ":SOUR2:FREQ:CW?"},
        {"amplitude? Vpp", Get([&] { return lf.d.GetAmplitude(); }), ":OUTP2:VOLT?"},
        {"amplitude? dBm",
         Get([&] { return lf.d.GetAmplitude(); }),
         ":OUTP2:VOLT?",
         {},
         kMinusInf,
         [&] { lf.d.SetAmplitudeUnit(Vyr::Dbm); }},
    });
}

// The SDG's numbers are fields of its basic-wave reply: "garbage" holds no key at all.
TEST(GeneratorFailedReads, Sdg5000EveryParameter)
{
    Bench<Vyr::Sdg5000> b("SDG5082");
    Vyr::Sdg5000& d = b.d;
    // All rows of a channel expect the same query, because each getter fetches the whole reply and
    // picks out its own field. Only the amplitude is converted for dBm: the level, offset and mean
    // rows that follow still expect 0 although the unit stays dBm.
    b.Run({
        {"frequency?", Get([&] { return d.GetFrequency(); }), "C1:BSWV?"},
        {"duty?", Get([&] { return d.GetDutyCycle(); }), "C1:BSWV?"},
        {"amplitude?", Get([&] { return d.GetAmplitude(); }), "C1:BSWV?"},
        {"amplitude? dBm",
         Get([&] { return d.GetAmplitude(); }),
         "C1:BSWV?",
         {},
         kMinusInf,
         [&] { d.SetAmplitudeUnit(Vyr::Dbm); }},
        {"offset?", Get([&] { return d.GetOffset(); }), "C1:BSWV?"},
        {"width?", Get([&] { return d.GetPulseWidth(); }), "C1:BSWV?"},
        {"phase?", Get([&] { return d.GetPhase(); }), "C1:BSWV?"},
        {"high level?", Get([&] { return d.GetHighLevel(); }), "C1:BSWV?"},
        {"low level?", Get([&] { return d.GetLowLevel(); }), "C1:BSWV?"},
        {"period?", Get([&] { return d.GetPeriod(); }), "C1:BSWV?"},
        {"symmetry?", Get([&] { return d.GetSymmetry(); }), "C1:BSWV?"},
        {"rise?", Get([&] { return d.GetRiseTime(); }), "C1:BSWV?"},
        {"fall?", Get([&] { return d.GetFallTime(); }), "C1:BSWV?"},
        {"delay?", Get([&] { return d.GetDelay(); }), "C1:BSWV?"},
        {"mean?", Get([&] { return d.GetMean(); }), "C1:BSWV?"},
        {"deviation?", Get([&] { return d.GetStandardDeviation(); }), "C1:BSWV?"},
        {"second channel",
         Get([&] { return d.GetPeriod(); }),
         "C2:BSWV?",
         {},
         0.0,
         [&] { d.SetChannel(1); }},
    });
}

// Within a reply that holds other fields: the key missing, or its value no number, is a
// failed read and says which key; a value read says nothing.
TEST(GeneratorFailedReads, Sdg5000NamesTheKeyItFoundNoNumberFor)
{
    Bench<Vyr::Sdg5000> b("SDG5082");
    Vyr::Sdg5000& d = b.d;
    // The first two rows belong together. With PERI present the period is 0.001; without it the
    // result is 0, although FRQ,1000HZ would allow the same 0.001 to be worked out, so the period
    // is never derived from the frequency. In the third row the field after FRQ is just HZ, with
    // no digits, and in the last one nothing follows AMP at all.
    const struct
    {
        const char* name;
        const char* reply;
        std::function<double()> get;
        double result;
        const char* error; // nullptr: none
    } cases[] = {
        {"read", "C1:BSWV WVTP,SINE,FRQ,1000HZ,PERI,0.001S", [&] { return d.GetPeriod(); }, 0.001,
         nullptr},
        {"key missing", "C1:BSWV WVTP,SINE,FRQ,1000HZ", [&] { return d.GetPeriod(); }, 0.0,
         "C1:BSWV?: no number for PERI in \"C1:BSWV WVTP,SINE,FRQ,1000HZ\""},
        {"value no number", "C1:BSWV WVTP,SINE,FRQ,HZ,AMP,4V", [&] { return d.GetFrequency(); },
         0.0, "C1:BSWV?: no number for FRQ in \"C1:BSWV WVTP,SINE,FRQ,HZ,AMP,4V\""},
        {"key last", "C1:BSWV WVTP,SINE,AMP", [&] { return d.GetAmplitude(); }, 0.0,
         "C1:BSWV?: no number for AMP in \"C1:BSWV WVTP,SINE,AMP\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b.bench.instrument.On("C1:BSWV?", c.reply);
        // Drops what the previous row logged, as the comparison below is with the whole list.
        b.errors.Clear();
        EXPECT_DOUBLE_EQ(c.result, c.get());
        if (c.error) {
            EXPECT_TRUE(b.errors.Named("C1:BSWV?"));
            // Comparing the full list also catches a second message for the same failed read,
            // which a search for the query alone would let through.
            EXPECT_EQ(std::vector<std::string>{c.error}, b.errors.texts);
        } else {
            EXPECT_TRUE(b.errors.None("C1:BSWV?"));
        }
    }
}

// A screen dump that holds no image is an empty image, and said.
TEST(GeneratorFailedReads, AScreenDumpWithoutAnImageIsEmptyAndSaid)
{
    Bench<Vyr::Sdg5000> sdg("SDG5082");
    sdg.Run({{"SDG image", Bytes([&] { return sdg.d.GetScreenImage(); }), "SCDP", {}, ""}});
    Bench<Vyr::RigolDG9xx> dg("DG992");
    // The last list names a line sent besides the query: the driver selects the PNG format before
    // it asks for the data.
    dg.Run({{"DG image",
             Bytes([&] { return dg.d.GetScreenImage(); }),
             ":HCOPy:SDUMp:DATA?",
             {},
             "",
             {},
             {":HCOP:SDUM:DATA:FORM PNG"}}});
    // An image says nothing.
    sdg.bench.Run({{"SDG block",
                    Bytes([&] {
                        // The log still holds the errors of the failed dumps above, so it is
                        // emptied just before the good read.
                        sdg.errors.Clear();
                        // The reply is a definite-length block: after the # the 1 says that one
                        // length digit follows, the 5 is the length, and the five bytes ABCDE are
                        // the image. The header must not be part of the result.
                        const std::string image = sdg.d.GetScreenImage();
                        // Checked inside the getter because the row itself compares only the
                        // exchange and the bytes returned.
                        EXPECT_TRUE(sdg.errors.None("SCDP"));
                        return image;
                    }),
                    {{"SCDP", Vyr::Loopback::Reply::Raw("#15ABCDE")}},
                    "ABCDE"}});
}

// Closed, nothing is asked, so nothing failed: a getter gives its closed value (0, a dBm
// level the conversion of 0 V, an empty image) and says nothing.
TEST(GeneratorFailedReads, AClosedGetterSaysNothing)
{
    Vyr::Sdg5000 sdg;
    Vyr::RigolDG9xx dg;
    Vyr::Hp33120 hp;
    // Declared after the drivers they listen to, so they are destroyed before them.
    ErrorLog sdgErrors(sdg), dgErrors(dg), hpErrors(hp);
    // The rows share the three drivers and nothing resets a unit between them, so the DG992
    // amplitude in its initial unit has to be read before the row that switches to dBm.
    const struct
    {
        const char* name;
        std::function<void()> setup;
        std::function<Value()> get;
        Value result;
        // A reference to the log of the driver this row reads, so that the loop clears and checks
        // the right one.
        ErrorLog& errors;
    } cases[] = {
        {"SDG5082 period", {}, Get([&] { return sdg.GetPeriod(); }), 0.0, sdgErrors},
        {"SDG5082 frequency", {}, Get([&] { return sdg.GetFrequency(); }), 0.0, sdgErrors},
        {"SDG5082 amplitude in dBm", [&] { sdg.SetAmplitudeUnit(Vyr::Dbm); },
         Get([&] { return sdg.GetAmplitude(); }), kMinusInf, sdgErrors},
        {"SDG5082 screen image", {}, Bytes([&] { return sdg.GetScreenImage(); }), "", sdgErrors},
        {"DG992 amplitude", {}, Get([&] { return dg.GetAmplitude(); }), 0.0, dgErrors},
        {"DG992 amplitude in dBm", [&] { dg.SetAmplitudeUnit(Vyr::Dbm); },
         Get([&] { return dg.GetAmplitude(); }), kMinusInf, dgErrors},
        {"DG992 screen image", {}, Bytes([&] { return dg.GetScreenImage(); }), "", dgErrors},
        {"33120A frequency", {}, Get([&] { return hp.GetFrequency(); }), 0.0, hpErrors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup)
            c.setup();
        // Clearing after the set-up limits the check to what the getter itself reports.
        c.errors.Clear();
        EXPECT_TRUE(Same(c.result, c.get()));
        // Listeners are called from the event loop, so a queued error has to be delivered before
        // the log is read; without this the empty list would prove nothing.
        QCoreApplication::processEvents();
        EXPECT_EQ(std::vector<std::string>{}, c.errors.texts);
    }
}

} // namespace test_generator_failed_reads
