// The E4440 and E4400 drivers against the scripted instrument: every command line of both
// families, the screen mode over the connection's life (destruction included), the
// acquisition with 2048-point segments, and the screen image read as a block.
#include "DialectSupport.h"
#include "framework/instruments/spectrum/E444x.h"

#include <atomic>
#include <thread>

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;

namespace {

using D = Vyr::E444x;

std::vector<CommandCase<D>> Cases(bool e4400)
{
    std::vector<CommandCase<D>> cases = {
        {"start 1.5 GHz",
         [](D& d) { return d.SetStartFrequency(1.5e9), Done(); },
         {{"FREQ:STARt 1.5e+09"}},
         0},
        {"start read, its own spelling",
         [](D& d) { return d.GetStartFrequency(); },
         {{"FREQ:STAR?", "1.5E+09"}},
         1.5e9},
        {"stop 1 234 567 890 Hz",
         [](D& d) { return d.SetStopFrequency(1234567890.0), Done(); },
         {{"FREQ:STOP 1.23456789e+09"}},
         0},
        {"stop read",
         [](D& d) { return d.GetStopFrequency(); },
         {{"FREQ:STOP?", "+3.00000000E+009"}},
         3e9},
        {"stop read, no number",
         [](D& d) { return d.GetStopFrequency(); },
         {{"FREQ:STOP?", "ERR"}},
         0},
        {"centre",
         [](D& d) { return d.SetCenterFrequency(2.5e6), Done(); },
         {{"FREQ:CENT 2.5e+06"}},
         0},
        {"centre read",
         [](D& d) { return d.GetCenterFrequency(); },
         {{"FREQ:CENT?", "2.5E+06"}},
         2.5e6},
        {"full span", [](D& d) { return d.SetFullSpan(), Done(); }, {{"FREQ:SPAN:FULL"}}, 0},
        {"span",
         [](D& d) { return d.SetSpan(2.0 / 3.0), Done(); },
         {{"FREQ:SPAN 0.6666666666666666"}},
         0},
        {"span read", [](D& d) { return d.GetSpan(); }, {{"FREQ:SPAN?", "1E+06"}}, 1e6},
        {"attenuation auto",
         [](D& d) { return d.SetAttenuationAuto(), Done(); },
         {{"POW:ATT:AUTO ON"}},
         0},
        {"attenuation", [](D& d) { return d.SetAttenuation(10), Done(); }, {{"POW:ATT 10"}}, 0},
        {"attenuation read", [](D& d) { return d.GetAttenuation(); }, {{"POW:ATT?", "12.5"}}, 12.5},
        {"reference level in dBm",
         [](D& d) { return d.SetReferenceLevel(-20.5), Done(); },
         {{"DISP:WIND:TRAC:Y:RLEV -20.5 dBm"}},
         0},
        {"reference level read",
         [](D& d) { return d.GetReferenceLevel(); },
         {{"DISP:WIND:TRAC:Y:RLEV?", "-10"}},
         -10},
        {"scale in dB",
         [](D& d) { return d.SetScalePerDivision(5), Done(); },
         {{"DISP:WIND:TRAC:Y:PDIV 5 dB"}},
         0},
        {"scale read",
         [](D& d) { return d.GetScalePerDivision(); },
         {{"DISP:WIND:TRAC:Y:PDIV?", "2"}},
         2},
        {"preamp sends nothing", [](D& d) { return d.SetPreamp(true), Done(); }, {}, 0},
        {"preamp reads false", [](D& d) { return double(d.GetPreamp()); }, {}, 0},
        {"resolution bandwidth auto",
         [](D& d) { return d.SetResolutionBandwidthAuto(), Done(); },
         {{"BWID:RES:AUTO ON"}},
         0},
        {"resolution bandwidth in Hz",
         [](D& d) { return d.SetResolutionBandwidth(3e3), Done(); },
         {{"BWID:RES 3000 Hz"}},
         0},
        {"resolution bandwidth read",
         [](D& d) { return d.GetResolutionBandwidth(); },
         {{"BWID:RES?", "1E+05"}},
         1e5},
        {"video bandwidth auto",
         [](D& d) { return d.SetVideoBandwidthAuto(), Done(); },
         {{"BWID:VID:AUTO ON"}},
         0},
        {"video bandwidth in Hz",
         [](D& d) { return d.SetVideoBandwidth(1e-5), Done(); },
         {{"BWID:VID 1e-05 Hz"}},
         0},
        {"video bandwidth read",
         [](D& d) { return d.GetVideoBandwidth(); },
         {{"BWID:VID?", "300"}},
         300},
        {"averaging off", [](D& d) { return d.SetAveraging(0), Done(); }, {{"AVER OFF"}}, 0},
        {"averaging 10, one line",
         [](D& d) { return d.SetAveraging(10), Done(); },
         {{"AVER ON;AVER:COUN 10"}},
         0},
        {"averaging -3",
         [](D& d) { return d.SetAveraging(-3), Done(); },
         {{"AVER ON;AVER:COUN -3"}},
         0},
        {"average count while on",
         [](D& d) { return double(d.GetAverageCount()); },
         {{"AVER?", "1"}, {"AVER:COUN?", "16"}},
         16},
        {"average count while off: one line",
         [](D& d) { return double(d.GetAverageCount()); },
         {{"AVER?", "0"}},
         0},
        {"sweep time auto",
         [](D& d) { return d.SetSweepTimeAuto(), Done(); },
         {{"SWEep:TIME:AUTO ON"}},
         0},
        {"sweep time 50 ms, no blank before S",
         [](D& d) { return d.SetSweepTime(0.05), Done(); },
         {{"SWEep:TIME 0.05S"}},
         0},
        {"sweep time read in seconds",
         [](D& d) { return d.GetSweepTime(); },
         {{"SWEep:TIME?", "0.05"}},
         0.05},
        {"power unit 2", [](D& d) { return d.SetPowerUnit(2), Done(); }, {{"AUNITS DBUV"}}, 0},
        {"power unit 8: no name", [](D& d) { return d.SetPowerUnit(8), Done(); }, {{"AUNITS "}}, 0},
        {"unit dbuv", [](D& d) { return double(d.GetPowerUnit()); }, {{"AUNITS?", " dbuv"}}, 2},
        {"unit empty", [](D& d) { return double(d.GetPowerUnit()); }, {{"AUNITS?", ""}}, -1},
        {"continuous", [](D& d) { return d.SetContinuous(true), Done(); }, {{"INIT:CONT ON"}}, 0},
        {"single", [](D& d) { return d.SetContinuous(false), Done(); }, {{"INIT:CONT OFF"}}, 0},
        {"continuous read",
         [](D& d) { return double(d.IsContinuous()); },
         {{"INIT:CONT?", "1"}},
         1},
        {"single read", [](D& d) { return double(d.IsContinuous()); }, {{"INIT:CONT?", "0"}}, 0},
        {"marker 2 tracks",
         [](D& d) { return d.SetMarkerTrack(2, true), Done(); },
         {{"CALCulate:MARK2:TRCK ON"}},
         0},
        {"marker 1 stops tracking",
         [](D& d) { return d.SetMarkerTrack(1, false), Done(); },
         {{"CALCulate:MARK1:TRCK OFF"}},
         0},
        {"marker -1 as unsigned",
         [](D& d) { return d.SetMarkerTrack(-1, true), Done(); },
         {{"CALCulate:MARK4294967295:TRCK ON"}},
         0},
        {"marker track read",
         [](D& d) { return double(d.IsMarkerTrack(3)); },
         {{"CALCulate:MARK3:TRCK?", "1"}},
         1},
        {"marker track read off",
         [](D& d) { return double(d.IsMarkerTrack(3)); },
         {{"CALCulate:MARK3:TRCK?", "0"}},
         0},
        {"marker to peak",
         [](D& d) { return d.MarkerToPeak(4), Done(); },
         {{"CALCulate:MARK4:MAX"}},
         0},
        {"trigger 0", [](D& d) { return d.SetTriggerSource(0), Done(); }, {{"TRIG:SOUR IMM"}}, 0},
        {"trigger 1", [](D& d) { return d.SetTriggerSource(1), Done(); }, {{"TRIG:SOUR EXT1"}}, 0},
        {"trigger 2", [](D& d) { return d.SetTriggerSource(2), Done(); }, {{"TRIG:SOUR IMM"}}, 0},
        {"trigger 3", [](D& d) { return d.SetTriggerSource(3), Done(); }, {{"TRIG:SOUR LINE"}}, 0},
        {"trigger 4", [](D& d) { return d.SetTriggerSource(4), Done(); }, {{"TRIG:SOUR VID"}}, 0},
        {"trigger read EXT1",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{"TRIG:SOUR?", "EXT1"}},
         1},
        {"trigger read LINE",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{"TRIG:SOUR?", "LINE"}},
         3},
        {"trigger read VID",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{"TRIG:SOUR?", "VID"}},
         4},
        {"trigger read IMM",
         [](D& d) { return double(d.GetTriggerSource()); },
         {{"TRIG:SOUR?", "IMM"}},
         0},
        {"log scale, two blanks, nothing after",
         [](D& d) { return d.SetLogScale(10), Done(); },
         {{"LG  10"}},
         0},
        {"linear scale", [](D& d) { return d.SetLogScale(0), Done(); }, {{"LN"}}, 0},
        {"log scale read", [](D& d) { return double(d.GetLogScale()); }, {{"LG?", "5"}}, 5},
        {"trace index 0 unchanged",
         [](D& d) { return double(d.ReadTrace(0).size()); },
         {{"TRAC:DATA? TRACE0", "1,2"}},
         2},
        {"trace index 1 unchanged",
         [](D& d) { return d.ReadTrace(1).at(2); },
         {{"TRAC:DATA? TRACE1", "1,2,-7.5"}},
         -7.5},
        {"trace points", [](D& d) { return double(d.GetTracePoints()); }, {}, 2048},
    };
    const std::string screen = e4400 ? "DISP:MENU:STAT ON" : "DISP:FSCR ON";
    cases.push_back({"reset, then the screen mode",
                     [](D& d) { return d.Reset(), Done(); },
                     {{"*RST"}, {screen}},
                     0});
    cases.push_back({"preset, then the screen mode",
                     [](D& d) { return d.PresetStatus(), Done(); },
                     {{"SYST:PRES"}, {screen}},
                     0});
    cases.push_back({"screen mode off",
                     [](D& d) { return d.SetScreenMode(false), Done(); },
                     {{e4400 ? "DISP:MENU:STAT OFF" : "DISP:FSCR OFF"}},
                     0});
    if (e4400) {
        cases.push_back({"reference source sends nothing",
                         [](D& d) { return d.SetReferenceSource(true), Done(); },
                         {},
                         0});
        cases.push_back({"reference source read external",
                         [](D& d) { return double(d.GetReferenceSource()); },
                         {{"CAL:FREQ:REF?", "EXT"}},
                         1});
        cases.push_back({"reference source read internal",
                         [](D& d) { return double(d.GetReferenceSource()); },
                         {{"CAL:FREQ:REF?", "INT"}},
                         0});
    } else {
        cases.push_back({"reference external",
                         [](D& d) { return d.SetReferenceSource(true), Done(); },
                         {{"ROSCillator:SOURce EXT"}},
                         0});
        cases.push_back({"reference internal",
                         [](D& d) { return d.SetReferenceSource(false), Done(); },
                         {{"ROSCillator:SOURce INT"}},
                         0});
        cases.push_back({"reference source read external",
                         [](D& d) { return double(d.GetReferenceSource()); },
                         {{"ROSCillator:SOURce?", "EXT"}},
                         1});
        cases.push_back({"reference source read internal",
                         [](D& d) { return double(d.GetReferenceSource()); },
                         {{"ROSCillator:SOURce?", "INT"}},
                         0});
    }
    return cases;
}

/// An analyser that knows the screen-mode commands of both families.
void KnowScreenModes(ScriptedInstrument& sa)
{
    for (const char* line :
         {"DISP:FSCR ON", "DISP:FSCR OFF", "DISP:MENU:STAT ON", "DISP:MENU:STAT OFF"})
        sa.On(line);
}

template <class Driver> void RunCommands(const std::string& model, bool e4400)
{
    ScriptedInstrument sa;
    KnowScreenModes(sa);
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<Driver>(sa, model);
    ASSERT_TRUE(driver->IsOpen());
    RunCommandCases<D>(*driver, sa, Cases(e4400));
}

TEST(E444x, E4440SendsEachLineExactly)
{
    RunCommands<Vyr::E444x>("E4440A", false);
}

TEST(E444x, E4400SendsEachLineExactly)
{
    RunCommands<Vyr::E440x>("E4402B", true);
}

// The screen layout follows the connection, by each family's own command; the driver's
// destruction closes while the whole driver stands, so the E4400 sends its own form.
TEST(E444x, TheScreenModeFollowsTheConnectionToTheDriversEnd)
{
    const struct
    {
        const char* model;
        std::function<std::unique_ptr<D>()> make;
        const char* on;
        const char* off;
    } cases[] = {
        {"E4440A", [] { return std::make_unique<Vyr::E444x>(); }, "DISP:FSCR ON", "DISP:FSCR OFF"},
        {"E4407B", [] { return std::make_unique<Vyr::E440x>(); }, "DISP:MENU:STAT ON",
         "DISP:MENU:STAT OFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ScriptedInstrument sa;
        KnowScreenModes(sa);
        ASSERT_TRUE(sa.StartHislip());
        std::unique_ptr<D> driver = c.make();
        driver->SetResources(
            {InstrumentTest::Record(sa.HislipResourceName(), Vyr::InterfaceTcpip, c.model)});
        TestSupport::ExchangeCheck check(sa); // no sync: the session comes and goes
        driver->Open();
        ASSERT_TRUE(driver->IsOpen());
        EXPECT_TRUE(check.Received({c.on}));
        driver->Close();
        EXPECT_TRUE(check.Received({c.off}));
        driver->Open();
        ASSERT_TRUE(driver->IsOpen());
        EXPECT_TRUE(check.Received({c.on}));
        driver.reset();
        EXPECT_TRUE(check.Received({c.off}));
        // Exactly once, and the connection is gone.
        EXPECT_TRUE(PumpUntil(
            [&] {
                const auto log = sa.Transport().LogSince(0);
                return !log.empty() && log.back().kind == Vyr::Loopback::LogEntry::Kind::Disconnect;
            },
            20000));
        EXPECT_TRUE(check.Received({}));
    }
}

/// The E4440's analyser: its start frequency is set as "FREQ:STARt" and asked as
/// "FREQ:STAR?", each trace query answers 2048 generated values.
struct Analyser : ScriptedAnalyser
{
    explicit Analyser(const std::string& model)
        : ScriptedAnalyser(model, 2048, "TRAC:DATA\\? TRACE(-?[0-9]+)",
                           {"FREQ:STARt", "FREQ:STOP", "INIT:CONT"})
    {
        KnowScreenModes(instrument);
        instrument.On("SWE:POIN 2048");
        instrument.OnPattern("FREQ:STARt (.+)",
                             Vyr::Loopback::Answers::Compute([this](const Match& m) {
                                 std::lock_guard<std::mutex> l(startLock);
                                 start = m.groups[1];
                                 return Reply::None();
                             }));
        instrument.On("FREQ:STAR?", Vyr::Loopback::Answers::Compute([this](const Match&) {
                          std::lock_guard<std::mutex> l(startLock);
                          return Reply::Text(start);
                      }));
    }
    std::mutex startLock;
    std::string start = "1e9";
};

const Dialect Short = {
    "INIT:CONT OFF",
    "INIT:CONT ON",
    {"SWE:POIN 2048"},
    "FREQ:STAR?",
    "FREQ:STOP?",
    [](const std::string& v) { return "FREQ:STARt " + v; },
    [](const std::string& v) { return "FREQ:STOP " + v; },
    {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT:RESTart", "*OPC"},
    {"*SRE?", "*SRE 0", "*ESR?"},
    &D::TraceQuery};

template <class Driver> void RunAcquisitions(const std::string& model)
{
    const Segment full{"1e+09", "2e+09"};
    const struct
    {
        const char* name;
        int trace;
        std::uint64_t segments;
        Lines lines;
        int sweeps;
    } cases[] = {
        {"0 segments: no stop sent", 1, 0, DialectAcquisition(Short, 1, "", {}, full), 1},
        {"1 segment: no stop sent", 1, 1, DialectAcquisition(Short, 1, "", {}, full), 1},
        {"4 segments of 250 MHz", 1, 4,
         DialectAcquisition(
             Short, 1, "1.25e+09",
             {{"1.25e+09", "1.5e+09"}, {"1.5e+09", "1.75e+09"}, {"1.75e+09", "2e+09"}}, full),
         4},
        {"trace index 0 unchanged", 0, 2,
         DialectAcquisition(Short, 0, "1.5e+09", {{"1.5e+09", "2e+09"}}, full), 2},
    };
    Analyser sa(model);
    auto driver = OpenOn<Driver>(sa.instrument, model);
    ASSERT_TRUE(driver->IsOpen());
    TraceListener listener;
    std::vector<std::string> lastAtEvent;
    listener.onTrace = [&] { lastAtEvent.push_back(driver->GetLastCommand()); };
    driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
    TestSupport::ExchangeCheck check(sa.instrument,
                                     [&](const std::string& q) { return driver->Query(q); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sa.SetSweepMode("OFF");
        check.Mark();
        const int first = sa.TraceReads();
        const std::size_t events = listener.traces.size();
        driver->AcquireTrace(c.trace, c.segments);
        EXPECT_TRUE(check.Received(c.lines));
        ASSERT_TRUE(listener.WaitFor(events + 1));
        EXPECT_TRUE(check.Received({}));
        ASSERT_EQ(events + 1, listener.traces.size());
        // Every delivered value, as many a segment as the driver says (an axis built
        // from GetTracePoints places each point right).
        EXPECT_EQ(std::size_t(2048 * c.sweeps), listener.traces.back().size());
        EXPECT_EQ(Traces(first, c.sweeps, 2048), listener.traces.back());
        EXPECT_EQ(2048, driver->GetTracePoints());
        EXPECT_EQ(std::to_string(c.trace), sa.QueriedTraces().back());
        // Continuous sweep goes on before the event.
        EXPECT_EQ("INIT:CONT ON", lastAtEvent.back());
        EXPECT_TRUE(driver->IsContinuous());
        EXPECT_FALSE(driver->IsAcquiring());
    }
    EXPECT_FALSE(listener.offGuiThread);
    EXPECT_EQ(0u, driver->IgnoredCompletions());
}

TEST(E444x, E4440AcquiresSegmentsOfWhatTheAnalyserDelivers)
{
    RunAcquisitions<Vyr::E444x>("E4445A");
}

TEST(E444x, E4400AcquiresTheSameWay)
{
    RunAcquisitions<Vyr::E440x>("E4401B");
}

// A driver destroyed while its sweep's request is on its way: nothing of it runs later.
TEST(E444x, ADriverDestroyedWithARequestOnItsWayLeavesNothingRunning)
{
    Analyser sa("E4448A");
    auto driver = OpenOn<Vyr::E440x>(sa.instrument, "E4448A");
    TraceListener listener;
    driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
    const std::uint64_t from = sa.instrument.Transport().LogPosition();
    driver->AcquireTrace(1, 2);
    const long long end = InstrumentTest::NowMs() + 20000;
    while (RequestsSince(sa.instrument, from) == 0 && InstrumentTest::NowMs() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no events run meanwhile
    ASSERT_EQ(1u, RequestsSince(sa.instrument, from));
    TestSupport::ExchangeCheck check(sa.instrument); // no sync: the driver goes
    driver.reset();
    EXPECT_TRUE(check.Received({"DISP:MENU:STAT OFF"}));
    const std::uint64_t gone = sa.instrument.Transport().LogPosition();
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener.traces.empty());
    for (const auto& e : sa.instrument.Transport().LogSince(gone))
        EXPECT_NE(Vyr::Loopback::LogEntry::Kind::Line, e.kind) << e.text;
}

// A command and its separately read reply are one locked pair: callers on two threads
// sharing the session never take each other's replies.
TEST(E444x, PairsOfCommandAndReadHoldTheSessionAcrossBoth)
{
    ScriptedInstrument sa;
    KnowScreenModes(sa);
    sa.On("AVER?", "1");
    sa.On("AVER:COUN?", "16");
    sa.On("INIT:CONT?", "1");
    sa.On("CALCulate:MARK2:TRCK?", "1");
    sa.On("ROSCillator:SOURce?", "EXT");
    sa.On("POW:ATT?", "20");
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<Vyr::E444x>(sa, "E4440A");
    std::atomic<int> wrong{0};
    std::atomic<bool> pairsDone{false};
    std::thread pairs([&] {
        for (int i = 0; i < 150; ++i) {
            wrong += driver->GetAverageCount() != 16;
            wrong += !driver->IsContinuous();
            wrong += !driver->IsMarkerTrack(2);
            wrong += !driver->GetReferenceSource();
        }
        pairsDone = true;
    });
    int queries = 0;
    while (!pairsDone.load() || queries == 0) {
        wrong += driver->GetAttenuation() != 20.0;
        ++queries;
    }
    pairs.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(queries, 0);
}

std::string Block(const std::string& data)
{
    const std::string count = std::to_string(data.size());
    return "#" + std::to_string(count.size()) + count + data;
}

// The screen image: stored, read as a block and deleted, in that order whatever comes back.
TEST(E444x, TheScreenImageIsTheBlockCutToItsLength)
{
    std::string gif = std::string("GIF89a\n\0\x01\r\n", 11);
    std::string large = "GIF89a";
    for (int i = 0; large.size() < 300000; ++i)
        large += static_cast<char>(i % 7 == 0 ? '\n' : i % 5 == 0 ? '\0' : 'a' + i % 26);
    const struct
    {
        const char* name;
        Reply reply;
        std::string image;
        bool ok;
        int timeoutMs;
    } cases[] = {
        {"LF and NUL bytes inside", Reply::Raw(Block(gif) + "\n"), gif, true, 5000},
        {"a large block arrives whole", Reply::Raw(Block(large) + "\n"), large, true, 5000},
        {"cut to the declared length", Reply::Raw("#15GIF89abcdef\n"), "GIF89", true, 5000},
        {"a short block gives nothing", Reply::Raw("#220GIF89a\n"), "", false, 300},
        {"a header without its digits", Reply::Raw("#9123\n"), "", false, 300},
        {"no block at all", Reply::Text("-256,\"File name not found\""), "", false, 5000},
    };
    ScriptedInstrument sa;
    KnowScreenModes(sa);
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<Vyr::E444x>(sa, "E4443A");
    driver->SetMaxReplySize(1u << 22);
    sa.On(":MMEM:STOR:SCR 'R:SCREEN.GIF'");
    sa.On(":MMEM:DEL 'R:SCREEN.GIF'");
    TestSupport::ExchangeCheck check(sa, [&](const std::string& q) { return driver->Query(q); });
    const Lines lines = {":MMEM:STOR:SCR 'R:SCREEN.GIF'", ":MMEM:DATA? 'R:SCREEN.GIF'",
                         ":MMEM:DEL 'R:SCREEN.GIF'"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sa.On(":MMEM:DATA? 'R:SCREEN.GIF'", Vyr::Loopback::Answers(c.reply));
        driver->SetTimeout(c.timeoutMs);
        check.Mark();
        const Vyr::BlockData block = driver->ReadScreenImage();
        EXPECT_EQ(c.ok, block.Ok()) << block.error;
        EXPECT_EQ(c.image.size(), block.data.size());
        EXPECT_TRUE(block.data == c.image);
        EXPECT_TRUE(check.Received(lines));
        check.Mark();
        EXPECT_TRUE(driver->GetScreenImage() == c.image);
        EXPECT_TRUE(check.Received(lines));
    }
    // A header is not believed past what a screen image may hold: nothing more is read.
    sa.On(":MMEM:DATA? 'R:SCREEN.GIF'",
          Vyr::Loopback::Answers(Reply::Raw("#9999999999" + gif + "\n")));
    check.Mark();
    EXPECT_EQ(0u, driver->ReadScreenImage().error.rfind("Block too long: 1000000010 bytes", 0));
    EXPECT_TRUE(check.Received(lines));
    driver->SetTimeout(5000);
    driver->Close();
    EXPECT_TRUE(driver->GetScreenImage().empty());
}

} // namespace
