// The DG800/DG900 driver against a scripted instrument, line by line: the channel's
// subsystem number, the engineering numbers, the amplitude conversion at the reported
// load, the shapes, and the PNG screen image as a checked block. The two-exchange
// operations are one step for other users of the session.
#include "framework/instruments/generators/RigolDG9xx.h"
#include "support/DriverCase.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace test_rigol_dg9xx {

using namespace TestSupport;
using Vyr::Loopback::Answers;
using Vyr::Loopback::Reply;

namespace {

// Checks the DG800/DG900 driver's wire text, its unit conversions and its screen image against a
// scripted instrument, mostly through tables of cases run in order on one driver. On() prepares a
// case by storing a channel and a unit in the driver; the channel then picks the number in the
// header, and the unit decides how SetAmplitude and GetAmplitude convert. The load the instrument
// last reported is also kept in the driver and carries over from row to row, so the order of rows
// matters. One test drops the tables and runs two threads on the same driver, then examines the
// log of lines sent.
class RigolDG9xxTest : public ::testing::Test
{
protected:
    /// Selects the channel and gives it the unit (both stay in the driver).
    std::function<void()> On(int channel, int unit = Vyr::Vpp)
    {
        return [this, channel, unit] {
            // The channel goes first because the unit is stored for the channel selected at that
            // moment; swapped, the unit would land on the previous channel. With the default
            // argument the step also puts that channel back to Vpp, whatever an earlier row left
            // there.
            d.SetChannel(channel);
            d.SetAmplitudeUnit(unit);
        };
    }
    DriverBench<Vyr::RigolDG9xx> bench{"DG992"};
    // Refers into bench, which therefore has to be declared, and so constructed, before it.
    Vyr::RigolDG9xx& d = bench.driver;
};

TEST_F(RigolDG9xxTest, ChannelsAndNumbers)
{
    // Most numbers travel in engineering form, with an exponent that is a multiple of 3 and 8
    // significant digits: 1500 is 1.5000000e3, 0.25 is 250.00000e-3 and 0.000125 is 125.00000e-6.
    // Exactly 1000 comes out with a ninth digit, and its row pins that. The duty cycle is the
    // exception, with 6 plain digits and limits of 1 and 100. Load, burst and reference carry no
    // channel number. The reference is set under one header and read under another.
    bench.Run({
        {"new: first output", Do([&] { d.SetFrequency(1500); }), {":SOURce1:FREQ 1.5000000e3"}},
        {"after 7: second output",
         Do([&] { d.SetFrequency(1500); }),
         {":SOURce2:FREQ 1.5000000e3"},
         {},
         On(7)},
        {"frequency 0.25",
         Do([&] { d.SetFrequency(0.25); }),
         {":SOURce1:FREQ 250.00000e-3"},
         {},
         On(0)},
        {"frequency 0", Do([&] { d.SetFrequency(0); }), {":SOURce1:FREQ 0.0000000e0"}, {}, On(0)},
        {"frequency 1000: one more digit",
         Do([&] { d.SetFrequency(1000); }),
         {":SOURce1:FREQ 1.00000000e3"},
         {},
         On(0)},
        {"frequency NaN: refused, not sent as text",
         Refused([&] { d.SetFrequency(std::numeric_limits<double>::quiet_NaN()); }),
         {},
         "<refused>",
         On(0)},
        {"frequency?",
         Get([&] { return d.GetFrequency(); }),
         {{":SOURce2:FREQ?", "1.000000E+03"}},
         1000.0,
         On(1)},
        {"duty above 100",
         Do([&] { d.SetDutyCycle(150); }),
         {":SOURce1:FUNCtion:SQUare:DCYCle 100"},
         {},
         On(0)},
        {"duty below 1",
         Do([&] { d.SetDutyCycle(0.2); }),
         {":SOURce1:FUNCtion:SQUare:DCYCle 1"},
         {},
         On(0)},
        {"duty, 6 digits",
         Do([&] { d.SetDutyCycle(12.3456789); }),
         {":SOURce2:FUNCtion:SQUare:DCYCle 12.3457"},
         {},
         On(1)},
        {"duty?",
         Get([&] { return d.GetDutyCycle(); }),
         {{":SOURce1:FUNCtion:SQUare:DCYCle?", "25"}},
         25.0,
         On(0)},
        {"offset",
         Do([&] { d.SetOffset(-0.25); }),
         {":SOURce1:VOLTage:OFFset -250.00000e-3"},
         {},
         On(0)},
        {"offset?",
         Get([&] { return d.GetOffset(); }),
         {{":SOURce2:VOLTage:OFFset?", "-0.25"}},
         -0.25,
         On(1)},
        {"pulse width",
         Do([&] { d.SetPulseWidth(0.000125); }),
         {":SOURce1:FUNCtion:PULSe:WIDTh 125.00000e-6"},
         {},
         On(0)},
        {"pulse width?",
         Get([&] { return d.GetPulseWidth(); }),
         {{":SOURce1:FUNCtion:PULSe:WIDTh?", "1.25E-04"}},
         0.000125,
         On(0)},
        {"phase", Do([&] { d.SetPhase(90); }), {":SOURce2:PHASe:ADJust 90.000000e0"}, {}, On(1)},
        {"phase?",
         Get([&] { return d.GetPhase(); }),
         {{":SOURce1:PHASe:ADJust?", "45"}},
         45.0,
         On(0)},
        {"output on", Do([&] { d.SetOutputEnabled(true); }), {"OUTP1:STATe ON"}, {}, On(0)},
        {"output off", Do([&] { d.SetOutputEnabled(false); }), {"OUTP2:STATe OFF"}, {}, On(1)},
        {"output? ON",
         Get([&] { return d.IsOutputEnabled(); }),
         {{"OUTP1:STATe?", "ON"}},
         1.0,
         On(0)},
        {"output? OFF",
         Get([&] { return d.IsOutputEnabled(); }),
         {{"OUTP1:STATe?", "OFF"}},
         0.0,
         On(0)},
        {"output? 1 is no ON",
         Get([&] { return d.IsOutputEnabled(); }),
         {{"OUTP1:STATe?", "1"}},
         0.0,
         On(0)},
        {"load 50, any channel",
         Do([&] { d.SetHighImpedanceLoad(false); }),
         {"OUTP:LOAD 50"},
         {},
         On(1)},
        {"load high", Do([&] { d.SetHighImpedanceLoad(true); }), {"OUTP:LOAD INF"}, {}, On(0)},
        {"load? INF",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"OUTP:LOAD?", "INF"}},
         1.0,
         On(0)},
        {"load? 50",
         Get([&] { return d.IsHighImpedanceLoad(); }),
         {{"OUTP:LOAD?", "50"}},
         0.0,
         On(0)},
        // The one driver that keeps the interface's own spare flag; ArbDefaults' is false.
        {"spare flag: base",
         Get([&] {
             // False is given because the getter is expected to read true: had true been given,
             // the row could not tell an ignored value from a stored one.
             d.SetSpareFlag(false);
             return d.GetSpareFlag();
         }),
         {},
         1.0},
        {"reference external",
         Do([&] { d.SetReferenceSource(true); }),
         {"ROSC:Source EXT"},
         {},
         On(0)},
        {"reference internal",
         Do([&] { d.SetReferenceSource(false); }),
         {"ROSC:Source INT"},
         {},
         On(1)},
        {"reference?",
         Get([&] { return d.GetReferenceSource(); }),
         {{":ROSCillator:SOURce:CURRent?", "EXT"}},
         1.0,
         On(1)},
        {"burst, any channel", Do([&] { d.SetBurstMode(true); }), {"BM:STAT ON"}, {}, On(1)},
        {"burst?", Get([&] { return d.IsBurstMode(); }), {{"BM:STAT?", "OFF"}}, 0.0, On(0)},
        {"sync", Do([&] { d.SetSyncOutput(true); }), {"OUTP1:SYNC ON"}, {}, On(0)},
        {"sync second", Do([&] { d.SetSyncOutput(false); }), {"OUTP2:SYNC OFF"}, {}, On(1)},
        {"sync?", Get([&] { return d.IsSyncOutput(); }), {{"OUTP2:SYNC?", "ON"}}, 1.0, On(1)},
    });
}

TEST_F(RigolDG9xxTest, AmplitudesTravelAsVppAtTheReportedLoad)
{
    // Peak-to-peak volts per rms volt of a sine, 2 times the square root of 2.
    const double factor = 2.8284271247461903;
    // The first four rows depend on each other and on a new driver. In the dBm rows 10 dBm is 0.01
    // W: at 50 ohm that is sqrt(0.01 * 50) = 0.7071 V rms, or 2 Vpp; a load of INF is reckoned as
    // 200 ohm, which gives 4 Vpp. Back the other way, 2 Vpp at 200 ohm is 2.5 mW, hence 10 *
    // log10(2.5). An unreadable voltage counts as 0 V, whose level is minus infinity. With an
    // unknown unit a set sends nothing, not even the load query, while a read returns the volts
    // unconverted.
    bench.Run({
        {"new: Vpp", Get([&] { return d.GetAmplitudeUnit(); }), {}, 0.0},
        {"units per channel: the second stays Vpp",
         Get([&] { return d.GetAmplitudeUnit(); }),
         {},
         0.0,
         [&] {
             // The first channel gets Vrms and the second is left alone, then selected for the
             // reading. A unit shared by both channels would read 1 here instead of 0. The next
             // row goes back to the first channel and relies on the Vrms stored here.
             d.SetChannel(0);
             d.SetAmplitudeUnit(Vyr::Vrms);
             d.SetChannel(1);
         }},
        {"the other channel's unit stays",
         Get([&] { return d.GetAmplitudeUnit(); }),
         {},
         1.0,
         [&] { d.SetChannel(0); }},
        {"unit: sends nothing",
         Get([&] {
             // The unit is set inside the action, not in the step before it, so that the empty
             // line list covers the setter too.
             d.SetAmplitudeUnit(Vyr::Dbm);
             return d.GetAmplitudeUnit();
         }),
         {},
         2.0,
         [&] { d.SetChannel(1); }},
        {"Vpp",
         Do([&] { d.SetAmplitude(2.5); }),
         {{"OUTP:LOAD?", "50"}, ":SOURce1:VOLTage 2.5000000e0"},
         {},
         On(0, Vyr::Vpp)},
        {"Vrms",
         Do([&] { d.SetAmplitude(1); }),
         {{"OUTP:LOAD?", "50"}, ":SOURce1:VOLTage 2.8284271e0"},
         {},
         On(0, Vyr::Vrms)},
        {"dBm at 50 ohm",
         Do([&] { d.SetAmplitude(10); }),
         {{"OUTP:LOAD?", "50"}, ":SOURce1:VOLTage 2.0000000e0"},
         {},
         On(0, Vyr::Dbm)},
        {"dBm at a high-impedance load: 200 ohm",
         Do([&] { d.SetAmplitude(10); }),
         {{"OUTP:LOAD?", "INF"}, ":SOURce1:VOLTage 4.0000000e0"},
         {},
         On(0, Vyr::Dbm)},
        {"dBm, second channel",
         Do([&] { d.SetAmplitude(10); }),
         {{"OUTP:LOAD?", "50"}, ":SOURce2:VOLTage 2.0000000e0"},
         {},
         On(1, Vyr::Dbm)},
        {"unit 5: nothing", Do([&] { d.SetAmplitude(1); }), {}, {}, On(0, 5)},
        {"unit -1: nothing", Do([&] { d.SetAmplitude(1); }), {}, {}, On(0, -1)},
        {"Vpp?",
         Get([&] { return d.GetAmplitude(); }),
         {{":SOURce1:VOLTage?", "2"}, {"OUTP:LOAD?", "50"}},
         2.0,
         On(0, Vyr::Vpp)},
        {"Vrms?",
         Get([&] { return d.GetAmplitude(); }),
         {{":SOURce1:VOLTage?", "2"}, {"OUTP:LOAD?", "50"}},
         2.0 / factor,
         On(0, Vyr::Vrms)},
        {"dBm? at 50 ohm",
         Get([&] { return d.GetAmplitude(); }),
         {{":SOURce1:VOLTage?", "2"}, {"OUTP:LOAD?", "50"}},
         10.0,
         On(0, Vyr::Dbm)},
        {"dBm? at 200 ohm",
         Get([&] { return d.GetAmplitude(); }),
         {{":SOURce1:VOLTage?", "2"}, {"OUTP:LOAD?", "INF"}},
         10.0 * std::log10(2.5),
         On(0, Vyr::Dbm)},
        {"dBm? of 0 V",
         Get([&] { return d.GetAmplitude(); }),
         {{":SOURce1:VOLTage?", "junk"}, {"OUTP:LOAD?", "50"}},
         -std::numeric_limits<double>::infinity(),
         On(0, Vyr::Dbm)},
        {"unit 5?: as read",
         Get([&] { return d.GetAmplitude(); }),
         {{":SOURce1:VOLTage?", "2"}, {"OUTP:LOAD?", "50"}},
         2.0,
         On(0, 5)},
    });
}

// A load query that fails says nothing about the load: the last one reported holds, and
// a dBm level is not guessed while none is known (Vpp and Vrms need no load).
TEST_F(RigolDG9xxTest, AFailedLoadQueryKeepsTheLastReportedLoad)
{
    // The load query goes unanswered: it times out after a short time-out.
    const auto shortly = [&](auto f) {
        // Holds a copy of f and nothing else from the enclosing call, because the row runs it
        // later, inside the bench. f must return a double, which becomes the row's reading.
        return [this, f] {
            d.SetTimeout(500);
            const double result = f();
            // Put back at once, so the rows that do get an answer run with the usual time-out.
            d.SetTimeout(kDriverTimeoutMs);
            return Value(result);
        };
    };
    const auto set = [&](double value) {
        return shortly([this, value] {
            d.SetAmplitude(value);
            // A placeholder, since the wrapper needs a double from whatever it runs; noResult
            // discards it again.
            return 0.0;
        });
    };
    // Makes a wrapped setter look like a plain action, whose empty Value matches the {} in the
    // row. The rows then follow one driver's memory of the load. Before any load is known, 0 dBm
    // sends only the query. After INF it is sqrt(0.001 * 200) = 0.4472 V rms, or 1.2649 Vpp, and
    // it stays so through silence and the reply "Err". A reply of 5.000000E+01 replaces the load,
    // giving 0.6325 Vpp.
    const auto noResult = [](std::function<Value()> f) {
        return [f] {
            f();
            return Value{};
        };
    };
    // ":SOURce1:VOLTage 1.2649111e0": 0 dBm at 200 ohm.
    bench.Run({
        {"none known: dBm is refused",
         noResult(set(0)),
         {{"OUTP:LOAD?", Answers()}},
         {},
         On(0, Vyr::Dbm)},
        {"none known: Vrms needs none",
         noResult(set(1)),
         {{"OUTP:LOAD?", Answers()}, ":SOURce1:VOLTage 2.8284271e0"},
         {},
         On(0, Vyr::Vrms)},
        {"reported high",
         Do([&] { d.SetAmplitude(0); }),
         {{"OUTP:LOAD?", "INF"}, ":SOURce1:VOLTage 1.2649111e0"},
         {},
         On(0, Vyr::Dbm)},
        {"unanswered: the high load holds",
         noResult(set(0)),
         {{"OUTP:LOAD?", Answers()}, ":SOURce1:VOLTage 1.2649111e0"},
         {},
         On(0, Vyr::Dbm)},
        {"a reply naming no load: the high load holds",
         Do([&] { d.SetAmplitude(0); }),
         {{"OUTP:LOAD?", "Err"}, ":SOURce1:VOLTage 1.2649111e0"},
         {},
         On(0, Vyr::Dbm)},
        {"dBm? unanswered: at the high load",
         shortly([&] { return d.GetAmplitude(); }),
         {{":SOURce1:VOLTage?", "2"}, {"OUTP:LOAD?", Answers()}},
         10.0 * std::log10(2.5),
         On(0, Vyr::Dbm)},
        {"reported 50 ohm",
         Do([&] { d.SetAmplitude(0); }),
         {{"OUTP:LOAD?", "5.000000E+01"}, ":SOURce1:VOLTage 632.45553e-3"},
         {},
         On(0, Vyr::Dbm)},
    });
}

TEST_F(RigolDG9xxTest, NonFiniteNumbersAreRefusedAndNothingIsSent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last row is finite on input and overflows only in the conversion: 1e4 dBm is 10 to the
    // power 1000 in milliwatts, while a double ends near 1.8e308. It is the one row that lists a
    // line, because the conversion needs the load first; the voltage itself must still not be
    // sent.
    bench.Run({
        {"frequency NaN", Refused([&] { d.SetFrequency(nan); }), {}, "<refused>", On(0)},
        {"frequency inf", Refused([&] { d.SetFrequency(inf); }), {}, "<refused>", On(1)},
        {"offset -inf", Refused([&] { d.SetOffset(-inf); }), {}, "<refused>", On(0)},
        {"pulse width NaN", Refused([&] { d.SetPulseWidth(nan); }), {}, "<refused>", On(0)},
        {"phase inf", Refused([&] { d.SetPhase(inf); }), {}, "<refused>", On(0)},
        {"duty NaN", Refused([&] { d.SetDutyCycle(nan); }), {}, "<refused>", On(0)},
        // Refused before the limits: an infinity is no request for 100 or 1 %.
        {"duty inf", Refused([&] { d.SetDutyCycle(inf); }), {}, "<refused>", On(0)},
        {"duty -inf", Refused([&] { d.SetDutyCycle(-inf); }), {}, "<refused>", On(1)},
        // Refused before the load is asked.
        {"amplitude NaN", Refused([&] { d.SetAmplitude(nan); }), {}, "<refused>", On(0, Vyr::Vpp)},
        {"amplitude inf dBm",
         Refused([&] { d.SetAmplitude(inf); }),
         {},
         "<refused>",
         On(0, Vyr::Dbm)},
        {"a dBm level beyond a double",
         Refused([&] { d.SetAmplitude(1e4); }),
         {{"OUTP:LOAD?", "50"}},
         "<refused>",
         On(0, Vyr::Dbm)},
    });
}

TEST_F(RigolDG9xxTest, ShapesAreSentAndReadByMnemonic)
{
    struct Shape
    {
        int code;
        // Serves as the expected line and as the name of the case.
        const char* line;
    };
    // The instrument's names are shifted against the codes: Triangle is sent as RAMP, and Ramp as
    // TRAPEZIA. Codes outside the known ones still send the header, with a space and no shape
    // after it, so the trailing space in those two strings matters.
    const Shape sent[] = {
        {Vyr::Sine, ":SOURce1:FUNC:SHAPe SIN"},
        {Vyr::Square, ":SOURce1:FUNC:SHAPe SQU"},
        {Vyr::Triangle, ":SOURce1:FUNC:SHAPe RAMP"},
        {Vyr::Ramp, ":SOURce1:FUNC:SHAPe TRAPEZIA"},
        {Vyr::Pulse, ":SOURce1:FUNC:SHAPe PULS"},
        {Vyr::Noise, ":SOURce1:FUNC:SHAPe NOIS"},
        {Vyr::Dc, ":SOURce1:FUNC:SHAPe DC"},
        {Vyr::Arbitrary, ":SOURce1:FUNC:SHAPe USER"},
        {8, ":SOURce1:FUNC:SHAPe "},
        {-1, ":SOURce1:FUNC:SHAPe "},
    };
    std::vector<DriverCase> cases;
    // No step selects a channel, so these rows rely on a new driver starting on the first one.
    // They have to be added before the reading rows, which move to the second channel.
    for (const Shape& s : sent)
        cases.push_back({s.line, Do([this, s] { d.SetWaveform(s.code); }), {s.line}});
    const struct
    {
        const char* reply;
        // The codes undo the shift of the sent names, so RAMP reads as 2 and TRAPEZIA as 3. SINC
        // counts as a sine, while HARM and an empty reply fall to 7, the same as USER.
        double code;
    } read[] = {{"SIN", 0},  {"SINC", 0}, {"SQU", 1},  {"RAMP", 2}, {"TRAPEZIA", 3}, {"PULS", 4},
                {"NOIS", 5}, {"DC", 6},   {"USER", 7}, {"HARM", 7}, {"", 7}};
    for (const auto& r : read)
        cases.push_back({r.reply,
                         Get([this] { return d.GetWaveform(); }),
                         {{":SOURce2:FUNC:SHAPe?", r.reply}},
                         r.code,
                         On(1)});
    bench.Run(cases);
}

TEST_F(RigolDG9xxTest, ScreenImageIsThePngBlockCutToItsLength)
{
    // Turns a failed block into "<error>", so a row can tell a failure from an image that is
    // merely empty. It also checks that a failed block hands over no partial data.
    const auto checked = Bytes([&] {
        const Vyr::BlockData block = d.ReadScreenImage();
        EXPECT_TRUE(block.Ok() || block.data.empty());
        return block.Ok() ? block.data : std::string("<error>");
    });
    // A PNG signature holds a line feed; so may the data.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\nIHDR", 7);
    // A block is '#', one digit giving how many length digits follow, the length, then the data.
    // "#9000000015" announces the 15 bytes of png, 8 of signature and 7 after it, so the closing
    // line feed must be cut off; "#15IHDR!" has one length digit and 5 bytes. ReadScreenImage
    // reports why a block was rejected, whereas GetScreenImage turns the same failure into an
    // empty string. The substr keeps the 15 characters of "Block too long:", leaving the rest of
    // the message free to change.
    bench.Run({
        {"nine length digits",
         Bytes([&] { return d.GetScreenImage(); }),
         {":HCOP:SDUM:DATA:FORM PNG",
          {":HCOPy:SDUMp:DATA?", Reply::Raw("#9000000015" + png + "\n")}},
         png},
        {"one length digit",
         checked,
         {":HCOP:SDUM:DATA:FORM PNG", {":HCOPy:SDUMp:DATA?", Reply::Raw("#15IHDR!")}},
         "IHDR!"},
        {"not a block",
         checked,
         {":HCOP:SDUM:DATA:FORM PNG", {":HCOPy:SDUMp:DATA?", Reply::Raw("IHDR")}},
         "<error>"},
        {"header without digits",
         checked,
         {":HCOP:SDUM:DATA:FORM PNG", {":HCOPy:SDUMp:DATA?", Reply::Raw("#9")}},
         "<error>"},
        {"a header announcing more than an image may hold",
         Bytes([&] { return d.ReadScreenImage().error.substr(0, 15); }),
         {":HCOP:SDUM:DATA:FORM PNG",
          {":HCOPy:SDUMp:DATA?", Reply::Raw("#9999999999" + png + "\n")}},
         "Block too long:"},
        {"image of a bad block is empty",
         Bytes([&] { return d.GetScreenImage(); }),
         {":HCOP:SDUM:DATA:FORM PNG", {":HCOPy:SDUMp:DATA?", Reply::Raw("#")}},
         ""},
    });
}

// Another thread's exchanges never fall between the load query and the amplitude, nor
// between the image format and the dump.
TEST_F(RigolDG9xxTest, TwoExchangeOperationsAreOneStep)
{
    // The rest talks to the instrument directly instead of through bench.Run, so it first makes
    // sure that the driver is open.
    ASSERT_TRUE(bench.opened);
    // Standing answers, not a fixed sequence of lines: with two threads the order of the queries
    // differs from run to run.
    bench.instrument.On("OUTP:LOAD?", "50");
    bench.instrument.On(":SOURce1:VOLTage?", "2");
    bench.instrument.On(":SOURce1:FREQ?", "1000");
    bench.instrument.On(":HCOPy:SDUMp:DATA?", Reply::Raw("#15IHDR!"));
    // Taken before either thread starts, so that lines exchanged while opening are left out of the
    // examination.
    const std::uint64_t start = bench.instrument.Transport().LogPosition();
    constexpr int kRounds = 60;
    // Atomic because both threads count into it.
    std::atomic<int> wrong{0};
    std::thread other([&] {
        // Three queries for every round of the main loop, which performs three operations of two
        // exchanges each, so that the threads overlap for much of the run.
        for (int i = 0; i < 3 * kRounds; ++i) {
            if (d.GetFrequency() != 1000.0)
                ++wrong;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        d.SetAmplitude(2.5);
        // The scripted voltage is always 2, whatever was set just before. The driver is new and
        // its unit still Vpp, so the reading comes back unconverted; any other number would mean
        // that a reply went to the wrong query.
        if (d.GetAmplitude() != 2.0)
            ++wrong;
        if (d.GetScreenImage() != "IHDR!")
            ++wrong;
    }
    // Joined before the count and the log are read, so that both are complete.
    other.join();
    EXPECT_EQ(0, wrong.load());

    std::vector<std::string> sent;
    bool lost = false;
    // Only line entries are kept, which makes neighbours in the list neighbours on the wire.
    for (const auto& e : bench.instrument.Transport().LogSince(start, &lost))
        if (e.kind == Vyr::Loopback::LogEntry::Kind::Line)
            sent.push_back(e.text);
    // A log with entries missing could show two lines as adjacent that were not, so the test stops
    // here.
    ASSERT_FALSE(lost);
    int amplitudeSets = 0, amplitudeReads = 0, images = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // An empty string stands in beyond either end, so an operation cut off there fails its
        // comparison instead of indexing outside the list.
        const std::string next = i + 1 < sent.size() ? sent[i + 1] : "";
        const std::string before = i > 0 ? sent[i - 1] : "";
        // A set is checked backwards and a read forwards, because setting asks for the load before
        // it sends the voltage, while reading asks for the voltage first. The load query alone
        // would not show which of the two it belongs to.
        if (sent[i] == ":SOURce1:VOLTage 2.5000000e0") {
            ++amplitudeSets;
            EXPECT_EQ("OUTP:LOAD?", before) << "line " << i;
        } else if (sent[i] == ":SOURce1:VOLTage?") {
            ++amplitudeReads;
            EXPECT_EQ("OUTP:LOAD?", next) << "line " << i;
        } else if (sent[i] == ":HCOP:SDUM:DATA:FORM PNG") {
            ++images;
            EXPECT_EQ(":HCOPy:SDUMp:DATA?", next) << "line " << i;
        }
    }
    // The counts prove that the comparisons above took place: if the wording of a line changed,
    // its branch would never be entered and the loop would pass without checking anything.
    EXPECT_EQ(kRounds, amplitudeSets);
    EXPECT_EQ(kRounds, amplitudeReads);
    EXPECT_EQ(kRounds, images);
}

// The readings every closed generator gives are test_one_channel_generators.cpp's.
TEST(RigolDG9xx, ClosedGettersReturnTheirDefaults)
{
    Vyr::RigolDG9xx d;
    // The dBm row sets its unit on the closed driver, which works because the unit is kept in the
    // driver. With no reply the voltage counts as 0, and the level of 0 V is minus infinity.
    // GetScreenImage gives just an empty string here, so a separate row asks ReadScreenImage
    // whether the block was good.
    RunClosed(
        d, {
               {"duty", Get([&] { return d.GetDutyCycle(); }), {}, 0.0},
               {"amplitude dBm",
                Get([&] { return d.GetAmplitude(); }),
                {},
                -std::numeric_limits<double>::infinity(),
                [&] { d.SetAmplitudeUnit(Vyr::Dbm); }},
               {"waveform", Get([&] { return d.GetWaveform(); }), {}, 7.0},
               {"burst", Get([&] { return d.IsBurstMode(); }), {}, 0.0},
               {"sync", Get([&] { return d.IsSyncOutput(); }), {}, 0.0},
               {"screen image", Bytes([&] { return d.GetScreenImage(); }), {}, ""},
               {"screen image: no reply", Get([&] { return d.ReadScreenImage().Ok(); }), {}, 0.0},
               {"setters", Do([&] {
                    d.SetFrequency(1);
                    // The unit is still dBm from the row above, so this call also takes the path
                    // that needs a load when none has been reported.
                    d.SetAmplitude(1);
                    d.SetWaveform(Vyr::Sine);
                    d.SetReferenceSource(true);
                    d.SetSyncOutput(true);
                })},
           });
}

} // namespace

} // namespace test_rigol_dg9xx
