// The U2000 power-sensor driver against the scripted instrument: each setting one line,
// each getter one query, and the answers of a closed session.
#include "MeasurementTestSupport.h"
#include "framework/instruments/measurement/AgilentU2000.h"

#include <functional>

using namespace MeasurementTest;

namespace {

TEST(AgilentU2000, SettingsAreSingleLinesAndGettersSingleQueries)
{
    auto instrument = StartInstrument("U2049XA");
    instrument->OnPattern("(FREQ|AVER:COUN|POW:AC:RANG|UNIT:POW|CAL:ZERO:TYPE) .*", {});
    instrument->On("CAL");
    Vyr::AgilentU2000 sensor;
    Point(sensor, *instrument, "U2049XA");
    sensor.Open();
    ASSERT_TRUE(sensor.IsOpen());
    auto& s = sensor;
    const std::vector<Exchange<double>> cases = {
        {"frequency, default notation",
         {},
         [&] { return s.SetFrequency(50e6), 0.0; },
         {"FREQ 5e+07"},
         0},
        {"frequency, 6 digits",
         {},
         [&] { return s.SetFrequency(1234.5678), 0.0; },
         {"FREQ 1234.57"},
         0},
        {"frequency read",
         {{"FREQ?", "+5.00000000E+07"}},
         [&] { return s.GetFrequency(); },
         {"FREQ?"},
         50e6},
        {"frequency read, no number",
         {{"FREQ?", "ERR"}},
         [&] { return s.GetFrequency(); },
         {"FREQ?"},
         0},
        {"automatic averaging",
         {},
         [&] { return s.SetAverageCount(0), 0.0; },
         {"AVER:COUN AUTO"},
         0},
        {"16 averages", {}, [&] { return s.SetAverageCount(16), 0.0; }, {"AVER:COUN 16"}, 0},
        {"a negative count is sent as it is",
         {},
         [&] { return s.SetAverageCount(-3), 0.0; },
         {"AVER:COUN -3"},
         0},
        {"average count read",
         {{"AVER:COUN?", "+1024"}},
         [&] { return double(s.GetAverageCount()); },
         {"AVER:COUN?"},
         1024},
        {"average count read, no number",
         {{"AVER:COUN?", "AUTO"}},
         [&] { return double(s.GetAverageCount()); },
         {"AVER:COUN?"},
         0},
        {"range 1", {}, [&] { return s.SetRange(true), 0.0; }, {"POW:AC:RANG 1"}, 0},
        {"range 0", {}, [&] { return s.SetRange(false), 0.0; }, {"POW:AC:RANG 0"}, 0},
        {"range read 1",
         {{"POW:AC:RANG?", "1"}},
         [&] { return double(s.GetRange()); },
         {"POW:AC:RANG?"},
         1},
        {"range read 0",
         {{"POW:AC:RANG?", "+0"}},
         [&] { return double(s.GetRange()); },
         {"POW:AC:RANG?"},
         0},
        {"watts", {}, [&] { return s.SetPowerUnit(true), 0.0; }, {"UNIT:POW W"}, 0},
        {"dBm", {}, [&] { return s.SetPowerUnit(false), 0.0; }, {"UNIT:POW dBM"}, 0},
        {"unit read DBM",
         {{"UNIT:POW?", "DBM"}},
         [&] { return double(s.GetPowerUnit()); },
         {"UNIT:POW?"},
         0},
        {"unit read W",
         {{"UNIT:POW?", "W"}},
         [&] { return double(s.GetPowerUnit()); },
         {"UNIT:POW?"},
         1},
        {"external zeroing",
         {},
         [&] { return s.Zero(true), 0.0; },
         {"CAL:ZERO:TYPE EXT", "CAL"},
         0},
        {"internal zeroing",
         {},
         [&] { return s.Zero(false), 0.0; },
         {"CAL:ZERO:TYPE INT", "CAL"},
         0},
        {"one channel", {}, [&] { return double(s.GetChannelCount()); }, {}, 1},
    };
    RunExchanges(*instrument, sensor, cases);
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

} // namespace
