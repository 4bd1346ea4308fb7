// The DG800/DG900 driver against a scripted instrument, line by line: the channel's
// subsystem number, the engineering numbers, the amplitude conversion at the reported
// load, the shapes, and the PNG screen image as a checked block. The two-exchange
// operations are one step for other users of the session.
#include "GeneratorTestSupport.h"
#include "framework/instruments/generators/RigolDG9xx.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace GeneratorTest;
using Vyr::Loopback::Reply;

namespace {

class RigolDG9xxTest : public ::testing::Test
{
protected:
    /// Selects the channel and gives it the unit (both stay in the driver).
    std::function<void()> On(int channel, int unit = Vyr::Vpp)
    {
        return [this, channel, unit] {
            d.SetChannel(channel);
            d.SetAmplitudeUnit(unit);
        };
    }
    static Replies Load(const char* reply) { return {{"OUTP:LOAD?", reply}}; }
    static Replies ReadingAndLoad(const char* reading, const char* load)
    {
        return {{":SOURce1:VOLTage?", reading}, {"OUTP:LOAD?", load}};
    }

    GeneratorBench<Vyr::RigolDG9xx> bench{"DG992"};
    Vyr::RigolDG9xx& d = bench.driver;
};

TEST_F(RigolDG9xxTest, ChannelsAndNumbers)
{
    RunCases(
        bench,
        {
            {"new: channel 0", {}, Get([&] { return d.GetChannel(); }), {}, {}, 0.0},
            {"new: first output",
             {},
             Do([&] { d.SetFrequency(1500); }),
             {":SOURce1:FREQ 1.5000000e3"},
             {},
             {}},
            {"channel count", {}, Get([&] { return d.GetChannelCount(); }), {}, {}, 2.0},
            {"channel: sends nothing",
             {},
             Get([&] {
                 d.SetChannel(1);
                 return d.GetChannel();
             }),
             {},
             {},
             1.0},
            {"channel 7", On(7), Get([&] { return d.GetChannel(); }), {}, {}, 1.0},
            {"channel -1", On(-1), Get([&] { return d.GetChannel(); }), {}, {}, 1.0},
            {"after 7: second output",
             On(7),
             Do([&] { d.SetFrequency(1500); }),
             {":SOURce2:FREQ 1.5000000e3"},
             {},
             {}},
            {"channel 0", On(0), Get([&] { return d.GetChannel(); }), {}, {}, 0.0},
            {"frequency 0.25",
             On(0),
             Do([&] { d.SetFrequency(0.25); }),
             {":SOURce1:FREQ 250.00000e-3"},
             {},
             {}},
            {"frequency 0",
             On(0),
             Do([&] { d.SetFrequency(0); }),
             {":SOURce1:FREQ 0.0000000e0"},
             {},
             {}},
            {"frequency 1000: one more digit",
             On(0),
             Do([&] { d.SetFrequency(1000); }),
             {":SOURce1:FREQ 1.00000000e3"},
             {},
             {}},
            {"frequency NaN: refused, not sent as text",
             On(0),
             Refused([&] { d.SetFrequency(std::numeric_limits<double>::quiet_NaN()); }),
             {},
             {},
             "<refused>"},
            {"frequency?",
             On(1),
             Get([&] { return d.GetFrequency(); }),
             {":SOURce2:FREQ?"},
             {{":SOURce2:FREQ?", "1.000000E+03"}},
             1000.0},
            {"duty above 100",
             On(0),
             Do([&] { d.SetDutyCycle(150); }),
             {":SOURce1:FUNCtion:SQUare:DCYCle 100"},
             {},
             {}},
            {"duty below 1",
             On(0),
             Do([&] { d.SetDutyCycle(0.2); }),
             {":SOURce1:FUNCtion:SQUare:DCYCle 1"},
             {},
             {}},
            {"duty, 6 digits",
             On(1),
             Do([&] { d.SetDutyCycle(12.3456789); }),
             {":SOURce2:FUNCtion:SQUare:DCYCle 12.3457"},
             {},
             {}},
            {"duty?",
             On(0),
             Get([&] { return d.GetDutyCycle(); }),
             {":SOURce1:FUNCtion:SQUare:DCYCle?"},
             {{":SOURce1:FUNCtion:SQUare:DCYCle?", "25"}},
             25.0},
            {"offset",
             On(0),
             Do([&] { d.SetOffset(-0.25); }),
             {":SOURce1:VOLTage:OFFset -250.00000e-3"},
             {},
             {}},
            {"offset?",
             On(1),
             Get([&] { return d.GetOffset(); }),
             {":SOURce2:VOLTage:OFFset?"},
             {{":SOURce2:VOLTage:OFFset?", "-0.25"}},
             -0.25},
            {"pulse width",
             On(0),
             Do([&] { d.SetPulseWidth(0.000125); }),
             {":SOURce1:FUNCtion:PULSe:WIDTh 125.00000e-6"},
             {},
             {}},
            {"pulse width?",
             On(0),
             Get([&] { return d.GetPulseWidth(); }),
             {":SOURce1:FUNCtion:PULSe:WIDTh?"},
             {{":SOURce1:FUNCtion:PULSe:WIDTh?", "1.25E-04"}},
             0.000125},
            {"phase",
             On(1),
             Do([&] { d.SetPhase(90); }),
             {":SOURce2:PHASe:ADJust 90.000000e0"},
             {},
             {}},
            {"phase?",
             On(0),
             Get([&] { return d.GetPhase(); }),
             {":SOURce1:PHASe:ADJust?"},
             {{":SOURce1:PHASe:ADJust?", "45"}},
             45.0},
            {"output on", On(0), Do([&] { d.SetOutputEnabled(true); }), {"OUTP1:STATe ON"}, {}, {}},
            {"output off",
             On(1),
             Do([&] { d.SetOutputEnabled(false); }),
             {"OUTP2:STATe OFF"},
             {},
             {}},
            {"output? ON",
             On(0),
             Get([&] { return d.IsOutputEnabled(); }),
             {"OUTP1:STATe?"},
             {{"OUTP1:STATe?", "ON"}},
             1.0},
            {"output? OFF",
             On(0),
             Get([&] { return d.IsOutputEnabled(); }),
             {"OUTP1:STATe?"},
             {{"OUTP1:STATe?", "OFF"}},
             0.0},
            {"output? 1 is no ON",
             On(0),
             Get([&] { return d.IsOutputEnabled(); }),
             {"OUTP1:STATe?"},
             {{"OUTP1:STATe?", "1"}},
             0.0},
            {"load 50, any channel",
             On(1),
             Do([&] { d.SetHighImpedanceLoad(false); }),
             {"OUTP:LOAD 50"},
             {},
             {}},
            {"load high",
             On(0),
             Do([&] { d.SetHighImpedanceLoad(true); }),
             {"OUTP:LOAD INF"},
             {},
             {}},
            {"load? INF",
             On(0),
             Get([&] { return d.IsHighImpedanceLoad(); }),
             {"OUTP:LOAD?"},
             Load("INF"),
             1.0},
            {"load? 50",
             On(0),
             Get([&] { return d.IsHighImpedanceLoad(); }),
             {"OUTP:LOAD?"},
             Load("50"),
             0.0},
            {"spare flag: base",
             {},
             Get([&] {
                 d.SetSpareFlag(false);
                 return d.GetSpareFlag();
             }),
             {},
             {},
             1.0},
            {"reference external",
             On(0),
             Do([&] { d.SetReferenceSource(true); }),
             {"ROSC:Source EXT"},
             {},
             {}},
            {"reference internal",
             On(1),
             Do([&] { d.SetReferenceSource(false); }),
             {"ROSC:Source INT"},
             {},
             {}},
            {"reference?",
             On(1),
             Get([&] { return d.GetReferenceSource(); }),
             {":ROSCillator:SOURce:CURRent?"},
             {{":ROSCillator:SOURce:CURRent?", "EXT"}},
             1.0},
            {"burst, any channel",
             On(1),
             Do([&] { d.SetBurstMode(true); }),
             {"BM:STAT ON"},
             {},
             {}},
            {"burst?",
             On(0),
             Get([&] { return d.IsBurstMode(); }),
             {"BM:STAT?"},
             {{"BM:STAT?", "OFF"}},
             0.0},
            {"sync", On(0), Do([&] { d.SetSyncOutput(true); }), {"OUTP1:SYNC ON"}, {}, {}},
            {"sync second", On(1), Do([&] { d.SetSyncOutput(false); }), {"OUTP2:SYNC OFF"}, {}, {}},
            {"sync?",
             On(1),
             Get([&] { return d.IsSyncOutput(); }),
             {"OUTP2:SYNC?"},
             {{"OUTP2:SYNC?", "ON"}},
             1.0},
        });
}

TEST_F(RigolDG9xxTest, AmplitudesTravelAsVppAtTheReportedLoad)
{
    const double factor = 2.8284271247461903;
    RunCases(bench, {
                        {"new: Vpp", {}, Get([&] { return d.GetAmplitudeUnit(); }), {}, {}, 0.0},
                        {"units per channel: the second stays Vpp",
                         [&] {
                             d.SetChannel(0);
                             d.SetAmplitudeUnit(Vyr::Vrms);
                             d.SetChannel(1);
                         },
                         Get([&] { return d.GetAmplitudeUnit(); }),
                         {},
                         {},
                         0.0},
                        {"the other channel's unit stays",
                         [&] { d.SetChannel(0); },
                         Get([&] { return d.GetAmplitudeUnit(); }),
                         {},
                         {},
                         1.0},
                        {"unit: sends nothing",
                         [&] { d.SetChannel(1); },
                         Get([&] {
                             d.SetAmplitudeUnit(Vyr::Dbm);
                             return d.GetAmplitudeUnit();
                         }),
                         {},
                         {},
                         2.0},
                        {"Vpp",
                         On(0, Vyr::Vpp),
                         Do([&] { d.SetAmplitude(2.5); }),
                         {"OUTP:LOAD?", ":SOURce1:VOLTage 2.5000000e0"},
                         Load("50"),
                         {}},
                        {"Vrms",
                         On(0, Vyr::Vrms),
                         Do([&] { d.SetAmplitude(1); }),
                         {"OUTP:LOAD?", ":SOURce1:VOLTage 2.8284271e0"},
                         Load("50"),
                         {}},
                        {"dBm at 50 ohm",
                         On(0, Vyr::Dbm),
                         Do([&] { d.SetAmplitude(10); }),
                         {"OUTP:LOAD?", ":SOURce1:VOLTage 2.0000000e0"},
                         Load("50"),
                         {}},
                        {"dBm at a high-impedance load: 200 ohm",
                         On(0, Vyr::Dbm),
                         Do([&] { d.SetAmplitude(10); }),
                         {"OUTP:LOAD?", ":SOURce1:VOLTage 4.0000000e0"},
                         Load("INF"),
                         {}},
                        {"dBm, second channel",
                         On(1, Vyr::Dbm),
                         Do([&] { d.SetAmplitude(10); }),
                         {"OUTP:LOAD?", ":SOURce2:VOLTage 2.0000000e0"},
                         Load("50"),
                         {}},
                        {"unit 5: nothing", On(0, 5), Do([&] { d.SetAmplitude(1); }), {}, {}, {}},
                        {"unit -1: nothing", On(0, -1), Do([&] { d.SetAmplitude(1); }), {}, {}, {}},
                        {"Vpp?",
                         On(0, Vyr::Vpp),
                         Get([&] { return d.GetAmplitude(); }),
                         {":SOURce1:VOLTage?", "OUTP:LOAD?"},
                         ReadingAndLoad("2", "50"),
                         2.0},
                        {"Vrms?",
                         On(0, Vyr::Vrms),
                         Get([&] { return d.GetAmplitude(); }),
                         {":SOURce1:VOLTage?", "OUTP:LOAD?"},
                         ReadingAndLoad("2", "50"),
                         2.0 / factor},
                        {"dBm? at 50 ohm",
                         On(0, Vyr::Dbm),
                         Get([&] { return d.GetAmplitude(); }),
                         {":SOURce1:VOLTage?", "OUTP:LOAD?"},
                         ReadingAndLoad("2", "50"),
                         10.0},
                        {"dBm? at 200 ohm",
                         On(0, Vyr::Dbm),
                         Get([&] { return d.GetAmplitude(); }),
                         {":SOURce1:VOLTage?", "OUTP:LOAD?"},
                         ReadingAndLoad("2", "INF"),
                         10.0 * std::log10(2.5)},
                        {"dBm? of 0 V",
                         On(0, Vyr::Dbm),
                         Get([&] { return d.GetAmplitude(); }),
                         {":SOURce1:VOLTage?", "OUTP:LOAD?"},
                         ReadingAndLoad("junk", "50"),
                         -std::numeric_limits<double>::infinity()},
                        {"unit 5?: as read",
                         On(0, 5),
                         Get([&] { return d.GetAmplitude(); }),
                         {":SOURce1:VOLTage?", "OUTP:LOAD?"},
                         ReadingAndLoad("2", "50"),
                         2.0},
                    });
}

// A load query that fails says nothing about the load: the last one reported holds, and
// a dBm level is not guessed while none is known (Vpp and Vrms need no load).
TEST_F(RigolDG9xxTest, AFailedLoadQueryKeepsTheLastReportedLoad)
{
    // The load query goes unanswered: it times out after a short time-out.
    const Replies silent = {{"OUTP:LOAD?", {}}};
    const Replies readingAndSilence = {{":SOURce1:VOLTage?", "2"}, {"OUTP:LOAD?", {}}};
    const auto shortly = [&](auto f) {
        return [this, f] {
            d.SetTimeout(500);
            const double result = f();
            d.SetTimeout(kBenchTimeoutMs);
            return Value(result);
        };
    };
    const auto set = [&](double value) {
        return shortly([this, value] {
            d.SetAmplitude(value);
            return 0.0;
        });
    };
    const auto noResult = [](std::function<Value()> f) {
        return [f] {
            f();
            return Value{};
        };
    };
    const Lines level = {"OUTP:LOAD?", ":SOURce1:VOLTage 1.2649111e0"}; // 0 dBm at 200 ohm
    RunCases(bench, {
                        {"none known: dBm is refused",
                         On(0, Vyr::Dbm),
                         noResult(set(0)),
                         {"OUTP:LOAD?"},
                         silent,
                         {}},
                        {"none known: Vrms needs none",
                         On(0, Vyr::Vrms),
                         noResult(set(1)),
                         {"OUTP:LOAD?", ":SOURce1:VOLTage 2.8284271e0"},
                         silent,
                         {}},
                        {"reported high",
                         On(0, Vyr::Dbm),
                         Do([&] { d.SetAmplitude(0); }),
                         level,
                         Load("INF"),
                         {}},
                        {"unanswered: the high load holds",
                         On(0, Vyr::Dbm),
                         noResult(set(0)),
                         level,
                         silent,
                         {}},
                        {"a reply naming no load: the high load holds",
                         On(0, Vyr::Dbm),
                         Do([&] { d.SetAmplitude(0); }),
                         level,
                         Load("Err"),
                         {}},
                        {"dBm? unanswered: at the high load",
                         On(0, Vyr::Dbm),
                         shortly([&] { return d.GetAmplitude(); }),
                         {":SOURce1:VOLTage?", "OUTP:LOAD?"},
                         readingAndSilence,
                         10.0 * std::log10(2.5)},
                        {"reported 50 ohm",
                         On(0, Vyr::Dbm),
                         Do([&] { d.SetAmplitude(0); }),
                         {"OUTP:LOAD?", ":SOURce1:VOLTage 632.45553e-3"},
                         Load("5.000000E+01"),
                         {}},
                    });
}

TEST_F(RigolDG9xxTest, NonFiniteNumbersAreRefusedAndNothingIsSent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    RunCases(
        bench,
        {
            {"frequency NaN", On(0), Refused([&] { d.SetFrequency(nan); }), {}, {}, "<refused>"},
            {"frequency inf", On(1), Refused([&] { d.SetFrequency(inf); }), {}, {}, "<refused>"},
            {"offset -inf", On(0), Refused([&] { d.SetOffset(-inf); }), {}, {}, "<refused>"},
            {"pulse width NaN", On(0), Refused([&] { d.SetPulseWidth(nan); }), {}, {}, "<refused>"},
            {"phase inf", On(0), Refused([&] { d.SetPhase(inf); }), {}, {}, "<refused>"},
            {"duty NaN", On(0), Refused([&] { d.SetDutyCycle(nan); }), {}, {}, "<refused>"},
            {"duty inf: limited",
             On(0),
             Refused([&] { d.SetDutyCycle(inf); }),
             {":SOURce1:FUNCtion:SQUare:DCYCle 100"},
             {},
             "<done>"},
            // Refused before the load is asked.
            {"amplitude NaN",
             On(0, Vyr::Vpp),
             Refused([&] { d.SetAmplitude(nan); }),
             {},
             {},
             "<refused>"},
            {"amplitude inf dBm",
             On(0, Vyr::Dbm),
             Refused([&] { d.SetAmplitude(inf); }),
             {},
             {},
             "<refused>"},
            {"a dBm level beyond a double",
             On(0, Vyr::Dbm),
             Refused([&] { d.SetAmplitude(1e4); }),
             {"OUTP:LOAD?"},
             Load("50"),
             "<refused>"},
        });
}

TEST_F(RigolDG9xxTest, ShapesAreSentAndReadByMnemonic)
{
    struct Shape
    {
        int code;
        const char* line;
    };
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
    std::vector<Case> cases;
    for (const Shape& s : sent)
        cases.push_back({s.line, {}, Do([this, s] { d.SetWaveform(s.code); }), {s.line}, {}, {}});
    const struct
    {
        const char* reply;
        double code;
    } read[] = {{"SIN", 0},  {"SINC", 0}, {"SQU", 1},  {"RAMP", 2}, {"TRAPEZIA", 3}, {"PULS", 4},
                {"NOIS", 5}, {"DC", 6},   {"USER", 7}, {"HARM", 7}, {"", 7}};
    for (const auto& r : read)
        cases.push_back({r.reply,
                         On(1),
                         Get([this] { return d.GetWaveform(); }),
                         {":SOURce2:FUNC:SHAPe?"},
                         {{":SOURce2:FUNC:SHAPe?", r.reply}},
                         r.code});
    RunCases(bench, cases);
}

TEST_F(RigolDG9xxTest, ScreenImageIsThePngBlockCutToItsLength)
{
    const Lines lines = {":HCOP:SDUM:DATA:FORM PNG", ":HCOPy:SDUMp:DATA?"};
    const auto dump = [](const std::string& reply) {
        return Replies{{":HCOPy:SDUMp:DATA?", Vyr::Loopback::Answers(Reply::Raw(reply))}};
    };
    const auto checked = Bytes([&] {
        const Vyr::BlockData block = d.ReadScreenImage();
        EXPECT_TRUE(block.Ok() || block.data.empty());
        return block.Ok() ? block.data : std::string("<error>");
    });
    // A PNG signature holds a line feed; so may the data.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\nIHDR", 7);
    RunCases(bench, {
                        {"nine length digits",
                         {},
                         Bytes([&] { return d.GetScreenImage(); }),
                         lines,
                         dump("#9000000015" + png + "\n"),
                         png},
                        {"one length digit", {}, checked, lines, dump("#15IHDR!"), "IHDR!"},
                        {"not a block", {}, checked, lines, dump("IHDR"), "<error>"},
                        {"header without digits", {}, checked, lines, dump("#9"), "<error>"},
                        {"a header announcing more than an image may hold",
                         {},
                         Bytes([&] { return d.ReadScreenImage().error.substr(0, 15); }),
                         lines,
                         dump("#9999999999" + png + "\n"),
                         "Block too long:"},
                        {"image of a bad block is empty",
                         {},
                         Bytes([&] { return d.GetScreenImage(); }),
                         lines,
                         dump("#"),
                         ""},
                    });
}

// Another thread's exchanges never fall between the load query and the amplitude, nor
// between the image format and the dump.
TEST_F(RigolDG9xxTest, TwoExchangeOperationsAreOneStep)
{
    ASSERT_TRUE(bench.opened);
    bench.instrument.On("OUTP:LOAD?", "50");
    bench.instrument.On(":SOURce1:VOLTage?", "2");
    bench.instrument.On(":SOURce1:FREQ?", "1000");
    bench.instrument.On(":HCOPy:SDUMp:DATA?", Reply::Raw("#15IHDR!"));
    const std::uint64_t start = bench.instrument.Transport().LogPosition();
    constexpr int kRounds = 60;
    std::atomic<int> wrong{0};
    std::thread other([&] {
        for (int i = 0; i < 3 * kRounds; ++i) {
            if (d.GetFrequency() != 1000.0)
                ++wrong;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        d.SetAmplitude(2.5);
        if (d.GetAmplitude() != 2.0)
            ++wrong;
        if (d.GetScreenImage() != "IHDR!")
            ++wrong;
    }
    other.join();
    EXPECT_EQ(0, wrong.load());

    std::vector<std::string> sent;
    bool lost = false;
    for (const auto& e : bench.instrument.Transport().LogSince(start, &lost))
        if (e.kind == Vyr::Loopback::LogEntry::Kind::Line)
            sent.push_back(e.text);
    ASSERT_FALSE(lost);
    int amplitudeSets = 0, amplitudeReads = 0, images = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::string next = i + 1 < sent.size() ? sent[i + 1] : "";
        const std::string before = i > 0 ? sent[i - 1] : "";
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
    EXPECT_EQ(kRounds, amplitudeSets);
    EXPECT_EQ(kRounds, amplitudeReads);
    EXPECT_EQ(kRounds, images);
}

TEST(RigolDG9xx, ClosedGettersReturnTheirDefaults)
{
    Vyr::RigolDG9xx d;
    RunClosed(d, {
                     {"frequency", {}, Get([&] { return d.GetFrequency(); }), {}, {}, 0.0},
                     {"duty", {}, Get([&] { return d.GetDutyCycle(); }), {}, {}, 0.0},
                     {"amplitude Vpp", {}, Get([&] { return d.GetAmplitude(); }), {}, {}, 0.0},
                     {"amplitude dBm",
                      [&] { d.SetAmplitudeUnit(Vyr::Dbm); },
                      Get([&] { return d.GetAmplitude(); }),
                      {},
                      {},
                      -std::numeric_limits<double>::infinity()},
                     {"waveform", {}, Get([&] { return d.GetWaveform(); }), {}, {}, 7.0},
                     {"output", {}, Get([&] { return d.IsOutputEnabled(); }), {}, {}, 0.0},
                     {"load", {}, Get([&] { return d.IsHighImpedanceLoad(); }), {}, {}, 0.0},
                     {"reference", {}, Get([&] { return d.GetReferenceSource(); }), {}, {}, 0.0},
                     {"burst", {}, Get([&] { return d.IsBurstMode(); }), {}, {}, 0.0},
                     {"sync", {}, Get([&] { return d.IsSyncOutput(); }), {}, {}, 0.0},
                     {"screen image", {}, Bytes([&] { return d.GetScreenImage(); }), {}, {}, ""},
                     {"screen image: no reply",
                      {},
                      Get([&] { return d.ReadScreenImage().Ok(); }),
                      {},
                      {},
                      0.0},
                     {"setters",
                      {},
                      Do([&] {
                          d.SetFrequency(1);
                          d.SetAmplitude(1);
                          d.SetWaveform(Vyr::Sine);
                          d.SetReferenceSource(true);
                          d.SetSyncOutput(true);
                      }),
                      {},
                      {},
                      {}},
                 });
}

} // namespace
