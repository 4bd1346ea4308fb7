// The U2000 power-sensor driver against the scripted instrument: each setting one line,
// each getter one query, and the answers of a closed session.
#include "MeasurementTestSupport.h"
#include "framework/instruments/measurement/AgilentU2000.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace test_agilent_u2000 {

using namespace MeasurementTest;
using namespace TestSupport;

namespace {

TEST(AgilentU2000, SettingsAreSingleLinesAndGettersSingleQueries)
{
    auto instrument = StartInstrument("U2049XA");
    instrument->OnPattern("(FREQ|AVER:COUN|POW:AC:RANG|UNIT:POW|CAL:ZERO:TYPE) .*", {});
    instrument->On("CAL");
    DriverBench<Vyr::AgilentU2000> bench(*instrument, "U2049XA", "S1");
    Vyr::AgilentU2000& sensor = bench.driver;
    auto& s = sensor;
    const std::vector<DriverCase> cases = {
        {"frequency, default notation", Do([&] { s.SetFrequency(50e6); }), {"FREQ 5e+07"}},
        {"frequency, 6 digits", Do([&] { s.SetFrequency(1234.5678); }), {"FREQ 1234.57"}},
        {"frequency read",
         Get([&] { return s.GetFrequency(); }),
         {{"FREQ?", "+5.00000000E+07"}},
         50e6},
        {"frequency read, no number",
         Get([&] { return s.GetFrequency(); }),
         {{"FREQ?", "ERR"}},
         0.0},
        {"automatic averaging", Do([&] { s.SetAverageCount(0); }), {"AVER:COUN AUTO"}},
        {"16 averages", Do([&] { s.SetAverageCount(16); }), {"AVER:COUN 16"}},
        {"a negative count is sent as it is", Do([&] { s.SetAverageCount(-3); }), {"AVER:COUN -3"}},
        {"average count read",
         Get([&] { return double(s.GetAverageCount()); }),
         {{"AVER:COUN?", "+1024"}},
         1024.0},
        {"average count read, no number",
         Get([&] { return double(s.GetAverageCount()); }),
         {{"AVER:COUN?", "AUTO"}},
         0.0},
        {"range 1", Do([&] { s.SetRange(true); }), {"POW:AC:RANG 1"}},
        {"range 0", Do([&] { s.SetRange(false); }), {"POW:AC:RANG 0"}},
        {"range read 1", Get([&] { return double(s.GetRange()); }), {{"POW:AC:RANG?", "1"}}, 1.0},
        {"range read 0", Get([&] { return double(s.GetRange()); }), {{"POW:AC:RANG?", "+0"}}, 0.0},
        {"watts", Do([&] { s.SetPowerUnit(true); }), {"UNIT:POW W"}},
        {"dBm", Do([&] { s.SetPowerUnit(false); }), {"UNIT:POW dBM"}},
        {"unit read DBM",
         Get([&] { return double(s.GetPowerUnit()); }),
         {{"UNIT:POW?", "DBM"}},
         0.0},
        {"unit read W", Get([&] { return double(s.GetPowerUnit()); }), {{"UNIT:POW?", "W"}}, 1.0},
        {"external zeroing", Do([&] { s.Zero(true); }), {"CAL:ZERO:TYPE EXT", "CAL"}},
        {"internal zeroing", Do([&] { s.Zero(false); }), {"CAL:ZERO:TYPE INT", "CAL"}},
        {"one channel", Get([&] { return double(s.GetChannelCount()); }), {}, 1.0},
    };
    bench.Run(cases);
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(sensor));

    // Closed: nothing is sent, the getters give their fallbacks.
    sensor.Close();
    sensor.SetFrequency(1e6);
    sensor.SetAverageCount(4);
    sensor.SetRange(true);
    sensor.SetPowerUnit(true);
    sensor.Zero(true);
    sensor.StartMeasurement();
    EXPECT_EQ(0.0, sensor.GetFrequency());
    EXPECT_EQ(0, sensor.GetAverageCount());
    EXPECT_FALSE(sensor.GetRange());
    EXPECT_TRUE(sensor.GetPowerUnit());
    EXPECT_FALSE(sensor.reading.IsArmed());
    EXPECT_TRUE(check.Received({}));
}

// A frequency that is not finite is refused before anything is sent; a getter whose reply
// holds no number gives 0 as before and says so on the error output, naming the query and
// what came back.
TEST(AgilentU2000, NoNumberIsSentOrReadSilently)
{
    auto instrument = StartInstrument("U2049XA");
    instrument->OnPattern("FREQ .*", {});
    DriverBench<Vyr::AgilentU2000> bench(*instrument, "U2049XA", "S1");
    Vyr::AgilentU2000& s = bench.driver;
    InstrumentTest::Recorder recorder;
    s.visaErrorOutput.Connect(&recorder, &InstrumentTest::Recorder::OnError);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    bench.Run({
        {"frequency NaN", Refused([&] { s.SetFrequency(nan); }), {}, "<refused>"},
        {"frequency inf", Refused([&] { s.SetFrequency(inf); }), {}, "<refused>"},
        {"frequency -inf", Refused([&] { s.SetFrequency(-inf); }), {}, "<refused>"},
        {"a finite one after them", Do([&] { s.SetFrequency(1e9); }), {"FREQ 1e+09"}},
    });
    EXPECT_TRUE(recorder.Get(recorder.errors).empty());

    const struct
    {
        const char* query;
        std::function<double()> get;
    } getters[] = {
        {"FREQ?", [&] { return s.GetFrequency(); }},
        {"AVER:COUN?", [&] { return double(s.GetAverageCount()); }},
        {"POW:AC:RANG?", [&] { return double(s.GetRange()); }},
    };
    for (const auto& g : getters) {
        const std::string q = g.query;
        const std::string none = q + ": no number in the reply (none came)";
        const struct
        {
            const char* name;
            DriverCase row;
            std::string error;
        } rows[] = {
            {"garbage", {"garbage", Get(g.get), {{q, "junk"}}, 0.0}, q + ": no number in \"junk\""},
            {"empty", {"empty", Get(g.get), {{q, ""}}, 0.0}, none},
            {"dropped",
             {"dropped", TimedOut(s, *instrument, g.get), {{q, "+1.00000000E+00"}}, 0.0},
             none},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(q + ", " + r.name);
            const std::size_t before = recorder.Get(recorder.errors).size();
            bench.Run({r.row});
            EXPECT_TRUE(InstrumentTest::PumpUntil([&] {
                const auto all = recorder.Get(recorder.errors);
                return std::find(all.begin() + before, all.end(), r.error) != all.end();
            })) << r.error;
        }
    }
}

} // namespace

} // namespace test_agilent_u2000
