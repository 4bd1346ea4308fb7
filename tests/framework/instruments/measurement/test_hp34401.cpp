// The 34401A and 3446xA multimeter drivers against the scripted instrument: the configure
// line and its refused texts, the configuration read back (diode mode included), the
// settings of one or two exchanges, the closed-session answers and the screen image. The
// rows of the 34401A's operations run on both drivers.
#include "MeasurementTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/Hp34401.h"
#include "support/FailedReads.h"

#include <atomic>
#include <functional>
#include <thread>

namespace test_hp34401 {

using namespace MeasurementTest;
using namespace TestSupport;
using Vyr::DvmConfiguration;
using Vyr::Hp34401;
using Row = DriverRow<Hp34401>;

// The separators stay even when a text is empty, so a missing range or resolution shows in the
// expected string: diode mode read back is "10||", and a range without a resolution is "0|+1|".
std::string Show(const DvmConfiguration& c)
{
    return std::to_string(c.function) + "|" + c.range + "|" + c.resolution;
}

/// The configuration as Show writes it.
auto Configuration()
{
    // The read happens when the row runs, not when the table is built. On an open session it costs
    // one "CONF?" exchange, which the row must list.
    return Bytes([](Hp34401& d) { return Show(d.GetConfiguration()); });
}

/// The text of the call's refusal, cut to `prefix` when it begins with it; "<done>" when
/// the call was not refused.
template <class F> auto RefusedWith(std::string prefix, F f)
{
    // Both the prefix and the call are captured by value, since the row runs after the table that
    // made it has been filled.
    return Bytes([prefix, f](Hp34401& d) {
        try {
            f(d);
        } catch (const Vyr::Exception& e) {
            const std::string text = e.what();
            // A match returns just the prefix, so a row can give the start of a message as its
            // whole expected result. Any other text comes back uncut, and the failed comparison
            // then shows what the driver really said.
            return text.rfind(prefix, 0) == 0 ? prefix : text;
        }
        // No expected message reads like this, so a text that the driver accepts fails its row
        // instead of passing unnoticed.
        return std::string("<done>");
    });
}

// Holds one bench for each driver. GoogleTest builds the fixture anew for every test, so a driver
// that one test closes or leaves with another time-out does not reach the next test.
class Hp34401Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. Without it the rows would meet a
        // closed driver, whose getters answer fallbacks, and the failures would point at the
        // settings instead of the open.
        ASSERT_TRUE(plain.opened);
        ASSERT_TRUE(screen.opened);
    }

    /// The rows on the 34401A and on the 3446xA, which is the 34401A with a screen image.
    void RunOnBoth(const std::vector<Row>& rows)
    {
        {
            // The inner block ends this trace before the second one begins, so a failure on the
            // 3446xA is not also labelled 34401A.
            SCOPED_TRACE("34401A");
            plain.Run(rows);
        }
        SCOPED_TRACE("34465A");
        // The same rows serve here because they take a Hp34401&, which the derived driver binds
        // to. What only the 3446xA can do needs rows of its own type, as in the screen image test.
        screen.Run(rows);
    }

    DriverBench<Hp34401> plain{"34401A"};
    DriverBench<Vyr::Hp3446x> screen{"34465A"};
};

TEST_F(Hp34401Test, TheConfigurationIsOneLine)
{
    // The configuration is copied into the row, because the call is made only when the bench comes
    // to it.
    const auto configure = [](DvmConfiguration c) {
        return Do([c](Hp34401& d) { d.SetConfiguration(c); });
    };
    // Accepted texts go out letter for letter: "max" stays lower case and "+1.000000E-01" is not
    // reformatted. Keywords pass in any case, and numbers may have a sign, an exponent, or a point
    // at either end (".5", "10.").
    RunOnBoth({
        {"DC volts", configure({0, "DEF", "DEF"}), {"CONF:VOLT:DC DEF,DEF"}},
        {"ratio", configure({1, "MIN", "max"}), {"CONF:VOLT:DC:RAT MIN,max"}},
        {"AC volts", configure({2, "AUTO", "Def"}), {"CONF:VOLT:AC AUTO,Def"}},
        {"DC current",
         configure({3, "+1.000000E-01", "-3e-6"}),
         {"CONF:CURR:DC +1.000000E-01,-3e-6"}},
        {"AC current", configure({4, "1", ".5"}), {"CONF:CURR:AC 1,.5"}},
        {"resistance", configure({5, "1000", "0.001"}), {"CONF:RES 1000,0.001"}},
        {"four-wire", configure({6, "10.", "1E3"}), {"CONF:FRES 10.,1E3"}},
        {"frequency", configure({7, "DEF", "DEF"}), {"CONF:FREQ DEF,DEF"}},
        {"period", configure({8, "DEF", "DEF"}), {"CONF:PER DEF,DEF"}},
        {"continuity", configure({9, "10", "1"}), {"CONF:CONT"}},
        {"diode", configure({10, "DEF", "DEF"}), {"CONF:DIOD"}},
        {"code 12", configure({12, "DEF", "DEF"}), {"CONF:"}},
        {"code -1", configure({-1, "DEF", "DEF"}), {"CONF: DEF,DEF"}},
        // Continuity and diode take neither text, so neither is looked at.
        {"continuity with bad texts", configure({9, "x;*RST", "\n"}), {"CONF:CONT"}},
    });
}

TEST_F(Hp34401Test, ARangeOrResolutionThatIsNoNumberOrKeywordIsRefusedAndNothingSent)
{
    // Each case spoils one text and leaves the other at DEF, so the first word of the message
    // shows which of the two was refused. A ";" or a line break matters most: in SCPI it would end
    // the command and let the rest of the text run as another one.
    const struct
    {
        std::string range, resolution;
        // The start of the refusal, as far as the case cares about it. A line break in the refused
        // text appears in the message as a backslash and a letter, so the expected strings hold
        // "\\n" and not a real break.
        const char* message;
    } cases[] = {
        {"10;*RST", "DEF", "Range refused: \"10;*RST\" holds a line break or \";\""},
        {"DEF", "1\nCONF:CURR:DC", "Resolution refused: \"1\\nCONF:CURR:DC\" holds a line break"},
        {"10\r", "DEF", "Range refused: \"10\\r\" holds a line break"},
        {"abc", "DEF", "Range refused: \"abc\" is not a number or MIN, MAX, DEF or AUTO"},
        {"", "DEF", "Range refused: \"\" is not a number"},
        {"DEF", "1e", "Resolution refused: \"1e\" is not a number"},
        {".", "DEF", "Range refused: \".\" is not a number"},
        {"1.2.3", "DEF", "Range refused: \"1.2.3\" is not a number"},
        {"10 V", "DEF", "Range refused: \"10 V\" is not a number"},
        {"MINIMUM", "DEF", "Range refused: \"MINIMUM\" is not a number"},
        {"DEF", "DEF,1", "Resolution refused: \"DEF,1\" is not a number"},
        {" 1", "DEF", "Range refused: \" 1\" is not a number"},
    };
    std::vector<Row> rows;
    for (const auto& c : cases) {
        // Function 0 is used because its line carries both texts. With 9 or 10 neither is looked
        // at, and no case would be refused.
        const DvmConfiguration configuration{0, c.range, c.resolution};
        // The message serves three times: as the row's name, as the prefix to match and as the
        // expected result. The empty list of lines is the other half of the check, that nothing
        // was sent before the refusal.
        rows.push_back(
            {c.message,
             RefusedWith(c.message,
                         [configuration](Hp34401& d) { d.SetConfiguration(configuration); }),
             {},
             c.message});
    }
    RunOnBoth(rows);
}

TEST_F(Hp34401Test, TheConfigurationReadsBackFromTheInstrument)
{
    // Reads first and then sets, so a row lists "CONF?" and then the configure line. Diode and
    // continuity read back with empty texts, which function 0 would refuse as no number; they can
    // be applied again only because these two modes ignore both texts.
    const auto reapply = Do([](Hp34401& d) { d.SetConfiguration(d.GetConfiguration()); });
    // The reply is a quoted string: a name, a space, the range, a comma, the resolution. The texts
    // are kept as the instrument wrote them, so "FRES +1.000000E+02,+1.000000E-05" gives
    // 6|+1.000000E+02|+1.000000E-05. A name that is not known gives function 0 but keeps its
    // texts, and an empty reply gives "0||".
    RunOnBoth({
        {"DC volts",
         Configuration(),
         {{"CONF?", "\"VOLT +1.000000E+01,+3.000000E-06\""}},
         "0|+1.000000E+01|+3.000000E-06"},
        {"ratio",
         Configuration(),
         {{"CONF?", "\"VOLT:RAT +1.000000E+01,+3.000000E-06\""}},
         "1|+1.000000E+01|+3.000000E-06"},
        {"AC volts",
         Configuration(),
         {{"CONF?", "\"VOLT:AC +1.000000E+00,+1.000000E-06\""}},
         "2|+1.000000E+00|+1.000000E-06"},
        {"DC current",
         Configuration(),
         {{"CONF?", "\"CURR +1.000000E-01,+1.000000E-07\""}},
         "3|+1.000000E-01|+1.000000E-07"},
        {"AC current",
         Configuration(),
         {{"CONF?", "\"CURR:AC +1.000000E+00,+1.000000E-06\""}},
         "4|+1.000000E+00|+1.000000E-06"},
        {"resistance",
         Configuration(),
         {{"CONF?", "\"RES +1.000000E+03,+1.000000E-04\""}},
         "5|+1.000000E+03|+1.000000E-04"},
        {"four-wire",
         Configuration(),
         {{"CONF?", "\"FRES +1.000000E+02,+1.000000E-05\""}},
         "6|+1.000000E+02|+1.000000E-05"},
        {"frequency",
         Configuration(),
         {{"CONF?", "\"FREQ +1.000000E+01,+3.000000E-06\""}},
         "7|+1.000000E+01|+3.000000E-06"},
        {"period",
         Configuration(),
         {{"CONF?", "\"PER +1.000000E+01,+3.000000E-06\""}},
         "8|+1.000000E+01|+3.000000E-06"},
        {"continuity", Configuration(), {{"CONF?", "\"CONT\""}}, "9||"},
        // Diode mode is itself, not DC volts.
        {"diode", Configuration(), {{"CONF?", "\"DIOD\""}}, "10||"},
        // Names compare exactly.
        {"lower case", Configuration(), {{"CONF?", "\"volt +1\""}}, "0|+1|"},
        {"unknown", Configuration(), {{"CONF?", "\"TEMP +1,+2\""}}, "0|+1|+2"},
        {"empty", Configuration(), {{"CONF?", ""}}, "0||"},
        // What is read back is applied again as it was: diode mode stays diode mode.
        {"diode applied again", reapply, {{"CONF?", "\"DIOD\""}, "CONF:DIOD"}},
        {"continuity applied again", reapply, {{"CONF?", "\"CONT\""}, "CONF:CONT"}},
        {"four-wire applied again",
         reapply,
         {{"CONF?", "\"FRES +1.000000E+02,+1.000000E-05\""},
          "CONF:FRES +1.000000E+02,+1.000000E-05"}},
    });
}

TEST_F(Hp34401Test, SettingsAndTheirReplies)
{
    // Aperture and integration time depend on the function being measured, so their setters and
    // getters ask "CONF?" first. These replies choose the branch that a row takes.
    const std::string resistance = "\"RES +1.000000E+03,+1.000000E-04\"";
    const std::string frequency = "\"FREQ +1.000000E+01,+3.000000E-06\"";
    const std::string period = "\"PER +1.000000E+01,+3.000000E-06\"";
    // The three limit settings share a code: 0 is MIN, 1 is MAX, and 2 is the setting's own number
    // (bandwidth 20, aperture .1, integration 10). Codes beyond differ: bandwidth 3 sends nothing,
    // aperture 3 stops after "CONF?", and integration 5 still sends 10. Setting the aperture does
    // nothing beyond "CONF?" when measuring resistance, while reading it then asks the frequency
    // aperture. Integration uses the DC volts node for frequency, ratio and diode.
    RunOnBoth({
        {"trigger immediate", Do([](Hp34401& d) { d.SetTriggerSource(0); }), {"TRIG:SOUR IMM"}},
        {"trigger external", Do([](Hp34401& d) { d.SetTriggerSource(1); }), {"TRIG:SOUR EXT"}},
        {"trigger bus", Do([](Hp34401& d) { d.SetTriggerSource(2); }), {"TRIG:SOUR BUS"}},
        {"trigger 3 sends nothing", Do([](Hp34401& d) { d.SetTriggerSource(3); })},
        {"trigger read BUS",
         Get([](Hp34401& d) { return d.GetTriggerSource(); }),
         {{"TRIG:SOUR?", "BUS"}},
         2.0},
        {"trigger read IMM",
         Get([](Hp34401& d) { return d.GetTriggerSource(); }),
         {{"TRIG:SOUR?", "IMM"}},
         0.0},
        {"trigger read EXT",
         Get([](Hp34401& d) { return d.GetTriggerSource(); }),
         {{"TRIG:SOUR?", "EXT"}},
         1.0},
        {"auto impedance on",
         Do([](Hp34401& d) { d.SetAutoImpedance(true); }),
         {"INP:IMP:AUTO ON"}},
        {"auto impedance off",
         Do([](Hp34401& d) { d.SetAutoImpedance(false); }),
         {"INP:IMP:AUTO OFF"}},
        {"auto impedance read",
         Get([](Hp34401& d) { return d.GetAutoImpedance(); }),
         {{"INP:IMP:AUTO?", "ON"}},
         1.0},
        {"auto impedance read 0",
         Get([](Hp34401& d) { return d.GetAutoImpedance(); }),
         {{"INP:IMP:AUTO?", "0"}},
         0.0},
        {"auto zero on", Do([](Hp34401& d) { d.SetAutoZero(true); }), {"SENS:ZERO:AUTO ON"}},
        {"auto zero off", Do([](Hp34401& d) { d.SetAutoZero(false); }), {"SENS:ZERO:AUTO OFF"}},
        {"auto zero read",
         Get([](Hp34401& d) { return d.GetAutoZero(); }),
         {{"SENS:ZERO:AUTO?", "ONCE"}},
         1.0},
        {"bandwidth minimum",
         Do([](Hp34401& d) { d.SetDetectorBandwidth(0); }),
         {"SENS:DET:BAND MIN"}},
        {"bandwidth maximum",
         Do([](Hp34401& d) { d.SetDetectorBandwidth(1); }),
         {"SENS:DET:BAND MAX"}},
        {"bandwidth 20", Do([](Hp34401& d) { d.SetDetectorBandwidth(2); }), {"SENS:DET:BAND 20"}},
        {"bandwidth 3 sends nothing", Do([](Hp34401& d) { d.SetDetectorBandwidth(3); })},
        {"bandwidth read MIN",
         Get([](Hp34401& d) { return d.GetDetectorBandwidth(); }),
         {{"SENS:DET:BAND?", "MIN"}},
         0.0},
        {"bandwidth read MAX",
         Get([](Hp34401& d) { return d.GetDetectorBandwidth(); }),
         {{"SENS:DET:BAND?", "MAX"}},
         1.0},
        {"bandwidth read a number",
         Get([](Hp34401& d) { return d.GetDetectorBandwidth(); }),
         {{"SENS:DET:BAND?", "+2.00000000E+01"}},
         2.0},
        {"aperture measuring resistance",
         Do([](Hp34401& d) { d.SetAperture(1); }),
         {{"CONF?", resistance}}},
        {"aperture measuring frequency",
         Do([](Hp34401& d) { d.SetAperture(1); }),
         {{"CONF?", frequency}, "SENS:FREQ:APER MAX"}},
        {"aperture .1 measuring period",
         Do([](Hp34401& d) { d.SetAperture(2); }),
         {{"CONF?", period}, "SENS:PER:APER .1"}},
        {"aperture minimum",
         Do([](Hp34401& d) { d.SetAperture(0); }),
         {{"CONF?", frequency}, "SENS:FREQ:APER MIN"}},
        {"aperture 3", Do([](Hp34401& d) { d.SetAperture(3); }), {{"CONF?", frequency}}},
        {"aperture read period",
         Get([](Hp34401& d) { return d.GetAperture(); }),
         {{"CONF?", period}, {"SENS:PER:APER?", "MIN"}},
         0.0},
        {"aperture read otherwise",
         Get([](Hp34401& d) { return d.GetAperture(); }),
         {{"CONF?", resistance}, {"SENS:FREQ:APER?", "+1.0E-01"}},
         2.0},
        {"integration 10 measuring resistance",
         Do([](Hp34401& d) { d.SetNplc(5); }),
         {{"CONF?", resistance}, "SENS:RES:NPLC 10"}},
        {"integration 10 measuring frequency",
         Do([](Hp34401& d) { d.SetNplc(5); }),
         {{"CONF?", frequency}, "SENS:VOLT:DC:NPLC 10"}},
        {"integration minimum, AC volts",
         Do([](Hp34401& d) { d.SetNplc(0); }),
         {{"CONF?", "\"VOLT:AC +1,+1\""}, "SENS:VOLT:AC:NPLC MIN"}},
        {"integration maximum, DC current",
         Do([](Hp34401& d) { d.SetNplc(1); }),
         {{"CONF?", "\"CURR +1,+1\""}, "SENS:CURR:DC:NPLC MAX"}},
        {"integration, AC current",
         Do([](Hp34401& d) { d.SetNplc(2); }),
         {{"CONF?", "\"CURR:AC +1,+1\""}, "SENS:CURR:AC:NPLC 10"}},
        {"integration, four-wire",
         Do([](Hp34401& d) { d.SetNplc(2); }),
         {{"CONF?", "\"FRES +1,+1\""}, "SENS:FRES:NPLC 10"}},
        {"integration, diode",
         Do([](Hp34401& d) { d.SetNplc(0); }),
         {{"CONF?", "\"DIOD\""}, "SENS:VOLT:DC:NPLC MIN"}},
        {"integration read",
         Get([](Hp34401& d) { return d.GetNplc(); }),
         {{"CONF?", resistance}, {"SENS:RES:NPLC?", "MAX"}},
         1.0},
        {"integration read a number",
         Get([](Hp34401& d) { return d.GetNplc(); }),
         {{"CONF?", "\"VOLT:RAT +1,+1\""}, {"SENS:VOLT:DC:NPLC?", "+1.0E+01"}},
         2.0},
        {"one channel", Get([](Hp34401& d) { return d.GetChannelCount(); }), {}, 1.0},
    });
}

// The trigger source and the three limit settings are codes read from the reply: one that
// names none (nor, for a limit, holds the instrument's number) reads the fallback the
// getter gives, and is said.
TEST_F(Hp34401Test, ACodeReplyNamingNothingReadsItsFallbackAndIsSaid)
{
    Hp34401& d = plain.driver;
    // The log listens to one driver, so this test runs on the 34401A's bench alone and its calls
    // capture that driver instead of taking it as an argument.
    ErrorLog errors(d);
    const auto trigger = Get([&] { return d.GetTriggerSource(); });
    const auto bandwidth = Get([&] { return d.GetDetectorBandwidth(); });
    // The fallbacks are also real codes: 1 is the external trigger and 2 is the setting's own
    // number. The value alone cannot tell a failed read from a good one, so what is said on the
    // error output has to be checked with it.
    plain.Run(FailedReadCases(d, plain.instrument, errors,
                              {
                                  {"trigger source?", trigger, "TRIG:SOUR?", {}, 1.0},
                                  {"bandwidth?", bandwidth, "SENS:DET:BAND?", {}, 2.0},
                              }));
    // With resistance configured, the aperture is asked at the FREQ node and the integration time
    // at the RES node.
    const std::string resistance = "\"RES +1.000000E+03,+1.000000E-04\"";
    const auto aperture = Get([&] { return d.GetAperture(); });
    const auto nplc = Get([&] { return d.GetNplc(); });
    // The last argument tells whether an error is expected. "EXT" and "junk" make the point: the
    // first reads 1 and the second reads 2, both ordinary codes, but only the second must be said.
    plain.Run({
        ReadCase(errors, "trigger EXT", trigger, {{"TRIG:SOUR?", "EXT"}}, 1.0, "TRIG:SOUR?", false),
        ReadCase(errors, "bandwidth a number", bandwidth, {{"SENS:DET:BAND?", "+2.00000000E+01"}},
                 2.0, "SENS:DET:BAND?", false),
        ReadCase(errors, "aperture MAX", aperture,
                 {{"CONF?", resistance}, {"SENS:FREQ:APER?", "MAX"}}, 1.0, "SENS:FREQ:APER?",
                 false),
        ReadCase(errors, "aperture no number", aperture,
                 {{"CONF?", resistance}, {"SENS:FREQ:APER?", "junk"}}, 2.0, "SENS:FREQ:APER?",
                 true),
        ReadCase(errors, "integration an empty line", nplc,
                 {{"CONF?", resistance}, {"SENS:RES:NPLC?", ""}}, 2.0, "SENS:RES:NPLC?", true),
    });
}

// An operation of two exchanges keeps the session: another thread's line waits until both
// are done.
TEST_F(Hp34401Test, TwoExchangesOfOneOperationAreOneLockedStep)
{
    auto& instrument = screen.instrument;
    Vyr::Hp3446x& dmm = screen.driver;
    // These standing answers serve the calls below, which are made directly and not as rows.
    // Frequency is configured, so the aperture goes to its FREQ node and the integration time to
    // the DC volts node.
    instrument.On("CONF?", "\"FREQ +1.000000E+01,+3.000000E-06\"");
    instrument.On("SENS:FREQ:APER?", "MAX");
    instrument.On("SENS:VOLT:DC:NPLC?", "MIN");
    const struct
    {
        const char* name;
        std::function<void()> call;
        // The line that the operation sends after its "CONF?". Setters send a command here and
        // getters a second query, so both kinds of second exchange are covered.
        const char* second;
    } cases[] = {
        {"set aperture", [&] { dmm.SetAperture(0); }, "SENS:FREQ:APER MIN"},
        {"get aperture", [&] { dmm.GetAperture(); }, "SENS:FREQ:APER?"},
        {"set integration time", [&] { dmm.SetNplc(1); }, "SENS:VOLT:DC:NPLC MAX"},
        {"get integration time", [&] { dmm.GetNplc(); }, "SENS:VOLT:DC:NPLC?"},
    };
    auto& server = instrument.Transport();
    ExchangeCheck& check = *screen.check;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check.Mark();
        // Must come before the thread starts. With its reply held back, the operation is stopped
        // inside its first exchange; otherwise both exchanges could be over before the other
        // thread tries to send.
        server.WithholdReplies(true);
        std::thread first(c.call);
        // Not ASSERT: the thread must still be joined.
        EXPECT_TRUE(server.WaitForText("line CONF?", 10000));
        // Raised just before the Send and not after it, because Send may block until the first
        // operation is done and could not report back until then.
        std::atomic<bool> other{false};
        std::thread second([&] {
            other = true;
            dmm.Send("*CLS");
        });
        while (!other)
            std::this_thread::yield();
        // Withholding is turned off before the held reply is let go. In the other order the
        // getters' second query could have its own reply held back, with nothing left to release
        // it.
        server.WithholdReplies(false);
        server.ReleaseWithheld();
        // Both threads are joined before the lines are compared, and before the next pass reuses
        // the driver and the instrument.
        first.join();
        second.join();
        // The order is the proof. If the operation gave up the session between its exchanges,
        // "*CLS" could slip in ahead of the second line.
        EXPECT_TRUE(check.Received({"CONF?", c.second, "*CLS"}));
        // Without this the next pass would find the "CONF?" of this one in the log, and its wait
        // would end before its own operation had begun.
        server.ClearLog();
    }
}

// A start on a closed session is a row of the reading-cycle tests, for every reading driver.
TEST_F(Hp34401Test, AClosedSessionSendsNothingAndAnswersTheFallbacks)
{
    // Both calls come ahead of the rows, since the first row closes the driver.
    SyncWhileOpen(plain);
    SyncWhileOpen(screen);
    // The first row closes the driver in its preparation step and the others rely on it staying
    // closed, so that row must remain first. The answers match those of a failed read: "0||" for
    // the configuration, 1 for the trigger source and 2 for the limit settings.
    RunOnBoth({
        {"configuration", Configuration(), {}, "0||", [](Hp34401& d) { d.Close(); }},
        {"aperture", Get([](Hp34401& d) { return d.GetAperture(); }), {}, 2.0},
        {"integration time", Get([](Hp34401& d) { return d.GetNplc(); }), {}, 2.0},
        {"bandwidth", Get([](Hp34401& d) { return d.GetDetectorBandwidth(); }), {}, 2.0},
        {"trigger source", Get([](Hp34401& d) { return d.GetTriggerSource(); }), {}, 1.0},
        {"auto impedance", Get([](Hp34401& d) { return d.GetAutoImpedance(); }), {}, 0.0},
        {"auto zero", Get([](Hp34401& d) { return d.GetAutoZero(); }), {}, 0.0},
        {"screen image", Bytes([](Hp34401& d) { return d.GetScreenImage(); }), {}, ""},
        {"configure", Do([](Hp34401& d) {
             // These texts are valid, so that nothing is sent because the session is closed and
             // not because the driver refused them.
             d.SetConfiguration({5, "1000", "0.001"});
         })},
        {"set aperture", Do([](Hp34401& d) { d.SetAperture(1); })},
        {"set integration time", Do([](Hp34401& d) { d.SetNplc(1); })},
        {"set trigger source", Do([](Hp34401& d) { d.SetTriggerSource(0); })},
    });
}

TEST_F(Hp34401Test, TheScreenImageIsTheBlockCutToItsLength)
{
    // A BMP-like payload with line feeds and NULs inside.
    std::string bmp = "BM" + std::string("\n\0\r\n", 4);
    // Fills the payload to exactly 100 bytes, the length that the "#3100" headers announce.
    // Changing the size means changing those headers too.
    while (bmp.size() < 100)
        bmp += static_cast<char>('a' + bmp.size() % 26);
    const struct
    {
        const char* name;
        // A definite block starts with "#", the count of length digits, then the length: "#3010"
        // has three digits and announces 10 bytes, so "tail" is dropped. "#0" gives no length and
        // the block runs to the end of the message, which the line feeds inside the payload must
        // not cut short. "#9" followed by a line feed promises nine digits and has none.
        std::string reply;
        std::string image;
        std::string error; // start of the reason; "" for a whole block
        int timeoutMs;     // a short block waits it out
    } cases[] = {
        {"definite length, terminator after it", "#3100" + bmp + "\n", bmp, "", 5000},
        {"more after the block", "#3010" + bmp.substr(0, 10) + "tail\n", bmp.substr(0, 10), "",
         5000},
        {"indefinite length", "#0" + bmp + "\n", bmp, "", 5000},
        {"short block", "#3100" + bmp.substr(0, 10) + "\n", "", "Block is short", 1000},
        {"no header", bmp + "\n", "", "Reply is not a block", 5000},
        {"header cut short", "#9\n", "", "Block header", 5000},
        // A header is not believed past what a screen image may hold.
        {"a header announcing a gigabyte", "#9999999999" + bmp + "\n", "", "Block too long", 5000},
    };
    // Typed on the 3446xA, since the reason for a missing image is asked through
    // GetScreenImageError on that driver.
    std::vector<DriverRow<Vyr::Hp3446x>> rows;
    for (const auto& c : cases) {
        const std::string error = c.error;
        const int timeoutMs = c.timeoutMs;
        rows.push_back({c.name,
                        Bytes([error](Vyr::Hp3446x& d) {
                            const std::string image = d.GetScreenImage();
                            // Asked after the image, because it gives the reason for the read just
                            // made.
                            const std::string why = d.GetScreenImageError();
                            EXPECT_EQ(0u, why.rfind(error, 0)) << why;
                            // The prefix check above passes for any reason when the expected one
                            // is empty. This line closes that gap: an image must come without a
                            // reason, and an empty result must have one.
                            EXPECT_EQ(image.empty(), !why.empty());
                            return image;
                        }),
                        {":HCOP:SDUM:DATA:FORM BMP", {":HCOPy:SDUMp:DATA?", Raw(c.reply)}},
                        c.image,
                        [timeoutMs](Vyr::Hp3446x& d) { d.SetTimeout(timeoutMs); }});
    }
    screen.Run(rows);

    // The 34401A has no screen image: nothing is asked.
    plain.Run(std::vector<Row>{
        {"no screen image", Bytes([](Hp34401& d) { return d.GetScreenImage(); }), {}, ""},
    });
}

} // namespace test_hp34401
