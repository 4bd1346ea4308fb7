// The U2000 power-sensor driver against the scripted instrument: each setting one line,
// each getter one query, the answers of a closed session, and no number sent or read
// silently.
#include "MeasurementTestSupport.h"
#include "framework/instruments/measurement/AgilentU2000.h"
#include "support/FailedReads.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace test_agilent_u2000 {

using namespace MeasurementTest;
using namespace TestSupport;
using Vyr::AgilentU2000;
using Row = DriverRow<AgilentU2000>;

// Runs tables of rows against a driver opened on a scripted instrument; a row holds a name, an
// action, the exchange expected on the wire, the expected value and, where needed, a preparation
// that runs before the action. The first test goes through the open session and then, on the same
// bench, the closed one. The second collects the driver's error texts in a log and builds its
// failing reads from a list of getters, each wrapped by one lambda that also checks what was said.
// Integer and bool getters are compared as doubles.
TEST(AgilentU2000, SettingsAreSingleLinesAndGettersSingleQueries)
{
    DriverBench<AgilentU2000> bench("U2049XA");
    ASSERT_TRUE(bench.opened);
    // Frequencies go out with six significant digits: 1234.5678 is rounded to 1234.57, and 50e6
    // takes the exponent form 5e+07, so further digits never reach the instrument. A count of 0
    // stands for automatic averaging, while -3 passes through unchecked. Zeroing takes two lines,
    // and the type has to precede CAL for it to apply to that run.
    bench.Run(std::vector<Row>{
        {"frequency, default notation",
         Do([](AgilentU2000& s) { s.SetFrequency(50e6); }),
         {"FREQ 5e+07"}},
        {"frequency, 6 digits",
         Do([](AgilentU2000& s) { s.SetFrequency(1234.5678); }),
         {"FREQ 1234.57"}},
        {"frequency read",
         Get([](AgilentU2000& s) { return s.GetFrequency(); }),
         {{"FREQ?", "+5.00000000E+07"}},
         50e6},
        {"frequency read, no number",
         Get([](AgilentU2000& s) { return s.GetFrequency(); }),
         {{"FREQ?", "ERR"}},
         0.0},
        {"automatic averaging",
         Do([](AgilentU2000& s) { s.SetAverageCount(0); }),
         {"AVER:COUN AUTO"}},
        {"16 averages", Do([](AgilentU2000& s) { s.SetAverageCount(16); }), {"AVER:COUN 16"}},
        {"a negative count is sent as it is",
         Do([](AgilentU2000& s) { s.SetAverageCount(-3); }),
         {"AVER:COUN -3"}},
        {"average count read",
         Get([](AgilentU2000& s) { return s.GetAverageCount(); }),
         {{"AVER:COUN?", "+1024"}},
         1024.0},
        {"average count read, no number",
         Get([](AgilentU2000& s) { return s.GetAverageCount(); }),
         {{"AVER:COUN?", "AUTO"}},
         0.0},
        {"range 1", Do([](AgilentU2000& s) { s.SetRange(true); }), {"POW:AC:RANG 1"}},
        {"range 0", Do([](AgilentU2000& s) { s.SetRange(false); }), {"POW:AC:RANG 0"}},
        {"range read 1",
         Get([](AgilentU2000& s) { return s.GetRange(); }),
         {{"POW:AC:RANG?", "1"}},
         1.0},
        {"range read 0",
         Get([](AgilentU2000& s) { return s.GetRange(); }),
         {{"POW:AC:RANG?", "+0"}},
         0.0},
        {"watts", Do([](AgilentU2000& s) { s.SetPowerUnit(true); }), {"UNIT:POW W"}},
        {"dBm", Do([](AgilentU2000& s) { s.SetPowerUnit(false); }), {"UNIT:POW dBM"}},
        {"unit read DBM",
         Get([](AgilentU2000& s) { return s.GetPowerUnit(); }),
         {{"UNIT:POW?", "DBM"}},
         0.0},
        {"unit read W",
         Get([](AgilentU2000& s) { return s.GetPowerUnit(); }),
         {{"UNIT:POW?", "W"}},
         1.0},
        {"external zeroing",
         Do([](AgilentU2000& s) { s.Zero(true); }),
         {"CAL:ZERO:TYPE EXT", "CAL"}},
        {"internal zeroing",
         Do([](AgilentU2000& s) { s.Zero(false); }),
         {"CAL:ZERO:TYPE INT", "CAL"}},
        {"one channel", Get([](AgilentU2000& s) { return s.GetChannelCount(); }), {}, 1.0},
    });

    // Closed: nothing is sent, the getters give their fallbacks (a start: the reading-cycle
    // rows, for every reading driver).
    SyncWhileOpen(bench);
    // Only the first row closes the session, in its preparation, so its own SetFrequency already
    // finds it closed. The later rows depend on that order. The unit falls back to watts, 1.0,
    // where the other getters fall back to 0.
    bench.Run(std::vector<Row>{
        {"frequency",
         Do([](AgilentU2000& s) { s.SetFrequency(1e6); }),
         {},
         {},
         [](AgilentU2000& s) { s.Close(); }},
        {"average count", Do([](AgilentU2000& s) { s.SetAverageCount(4); })},
        {"range", Do([](AgilentU2000& s) { s.SetRange(true); })},
        {"unit", Do([](AgilentU2000& s) { s.SetPowerUnit(true); })},
        {"zeroing", Do([](AgilentU2000& s) { s.Zero(true); })},
        {"frequency read", Get([](AgilentU2000& s) { return s.GetFrequency(); }), {}, 0.0},
        {"average count read", Get([](AgilentU2000& s) { return s.GetAverageCount(); }), {}, 0.0},
        {"range read", Get([](AgilentU2000& s) { return s.GetRange(); }), {}, 0.0},
        {"unit read: watts", Get([](AgilentU2000& s) { return s.GetPowerUnit(); }), {}, 1.0},
    });
}

// A frequency that is not finite is refused before anything is sent; a getter whose reply
// holds no number gives 0 as before and says so on the error output, naming the query and
// what came back.
TEST(AgilentU2000, NoNumberIsSentOrReadSilently)
{
    DriverBench<AgilentU2000> bench("U2049XA");
    ASSERT_TRUE(bench.opened);
    // Attached before the first table, so that the check after it covers the refusals too.
    ErrorLog errors(bench.driver);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The finite row comes last to show that three refusals leave the driver able to send: 1e9
    // still goes out as 1e+09.
    bench.Run(std::vector<Row>{
        {"frequency NaN", Refused([=](AgilentU2000& s) { s.SetFrequency(nan); }), {}, "<refused>"},
        {"frequency inf", Refused([=](AgilentU2000& s) { s.SetFrequency(inf); }), {}, "<refused>"},
        {"frequency -inf",
         Refused([=](AgilentU2000& s) { s.SetFrequency(-inf); }),
         {},
         "<refused>"},
        {"a finite one after them",
         Do([](AgilentU2000& s) { s.SetFrequency(1e9); }),
         {"FREQ 1e+09"}},
    });
    // A refusal is told to the caller alone; nothing of it may appear on the error output.
    EXPECT_TRUE(errors.texts.empty());

    /// The getter's value, once the error output has said `error`; `drop`: the reply
    /// never comes (a short time-out).
    const auto says = [&](std::function<double(AgilentU2000&)> get, std::string error, bool drop) {
        // The log and the bench outlive the rows and are captured by reference. The getter, the
        // text and the flag are parameters that are gone when the row finally runs, so they must
        // be copied.
        return Get([&errors, &bench, get, error, drop](AgilentU2000& s) {
            // Cleared for each row, because the empty and the dropped reply expect the same text:
            // one left from the row before would satisfy the search below.
            errors.Clear();
            if (drop) {
                // Both settings must precede the query: the drop applies to the next reply, and
                // the shorter time-out keeps the wait for it brief.
                bench.instrument.Transport().DropReplies(1);
                s.SetTimeout(500);
            }
            const double value = get(s);
            // The rows share one driver, so the short time-out must not carry over into the next.
            s.SetTimeout(kDriverTimeoutMs);
            // The text may arrive only after the getter has returned, so events are pumped until
            // it does. The whole log is searched, since a time-out can bring other messages as
            // well.
            EXPECT_TRUE(InstrumentTest::PumpUntil([&] {
                return std::find(errors.texts.begin(), errors.texts.end(), error) !=
                       errors.texts.end();
            })) << error;
            return value;
        });
    };
    const struct
    {
        const char* query;
        // One signature for getters that return double, int and bool; the casts below turn a false
        // range into 0.0.
        std::function<double(AgilentU2000&)> get;
    } getters[] = {
        {"FREQ?", [](AgilentU2000& s) { return s.GetFrequency(); }},
        {"AVER:COUN?", [](AgilentU2000& s) { return double(s.GetAverageCount()); }},
        {"POW:AC:RANG?", [](AgilentU2000& s) { return double(s.GetRange()); }},
    };
    std::vector<Row> rows;
    for (const auto& g : getters) {
        const std::string q = g.query;
        // An empty reply and one that never came are reported alike; only a reply with some
        // content is quoted, as in the garbage row.
        const std::string none = q + ": no number in the reply (none came)";
        rows.push_back({q + " garbage",
                        says(g.get, q + ": no number in \"junk\"", false),
                        {{q, "junk"}},
                        0.0});
        rows.push_back({q + " empty", says(g.get, none, false), {{q, ""}}, 0.0});
        // The scripted reply is a valid 1, so a result of 0.0 shows that it really was dropped.
        rows.push_back({q + " dropped", says(g.get, none, true), {{q, "+1.00000000E+00"}}, 0.0});
    }
    bench.Run(rows);
}

} // namespace test_agilent_u2000
