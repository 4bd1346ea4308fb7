// The E4440 and E4400 drivers against the scripted instrument: every command line of both
// families (the shared rows with their texts, their own rows), the screen mode over the
// connection's life (destruction included), the acquisition with 2048-point segments,
// and the screen image read as a block.
#include "SpectrumFamilies.h"

#include <atomic>
#include <thread>

namespace test_e444x {

using namespace SpectrumTest;
using InstrumentTest::PumpUntil;
using TestSupport::Do;
using TestSupport::DriverBench;
using TestSupport::DriverRow;
using TestSupport::Get;

namespace {

using D = Vyr::E444x;
using Rows = std::vector<DriverRow<D>>;

/// The rows of both families' own commands, beside the shared ones (SpectrumCommands.h).
const Rows& OwnRows()
{
    // Built on the first call and kept, so the returned reference stays valid for both drivers'
    // runs. The average count is asked only while averaging is on: "1" leads to a second query,
    // "0" ends the exchange and gives 0. A marker index goes out as unsigned 32-bit, so -1 becomes
    // 4294967295.
    static const Rows rows = {
        {"attenuation read",
         Get([](D& d) { return d.GetAttenuation(); }),
         {{"POW:ATT?", "12.5"}},
         12.5},
        {"scale in dB",
         Do([](D& d) { d.SetScalePerDivision(5); }),
         {{"DISP:WIND:TRAC:Y:PDIV 5 dB"}}},
        {"scale read",
         Get([](D& d) { return d.GetScalePerDivision(); }),
         {{"DISP:WIND:TRAC:Y:PDIV?", "2"}},
         2.0},
        {"averaging off", Do([](D& d) { d.SetAveraging(0); }), {{"AVER OFF"}}},
        {"averaging 10, one line",
         Do([](D& d) { d.SetAveraging(10); }),
         {{"AVER ON;AVER:COUN 10"}}},
        {"averaging -3", Do([](D& d) { d.SetAveraging(-3); }), {{"AVER ON;AVER:COUN -3"}}},
        {"average count while on",
         Get([](D& d) { return d.GetAverageCount(); }),
         {{"AVER?", "1"}, {"AVER:COUN?", "16"}},
         16.0},
        {"average count while off: one line",
         Get([](D& d) { return d.GetAverageCount(); }),
         {{"AVER?", "0"}},
         0.0},
        {"sweep time 50 ms, no blank before S",
         Do([](D& d) { d.SetSweepTime(0.05); }),
         {{"SWEep:TIME 0.05S"}}},
        {"sweep time read in seconds",
         Get([](D& d) { return d.GetSweepTime(); }),
         {{"SWEep:TIME?", "0.05"}},
         0.05},
        {"marker 2 tracks",
         Do([](D& d) { d.SetMarkerTrack(2, true); }),
         {{"CALCulate:MARK2:TRCK ON"}}},
        {"marker 1 stops tracking",
         Do([](D& d) { d.SetMarkerTrack(1, false); }),
         {{"CALCulate:MARK1:TRCK OFF"}}},
        {"marker -1 as unsigned",
         Do([](D& d) { d.SetMarkerTrack(-1, true); }),
         {{"CALCulate:MARK4294967295:TRCK ON"}}},
        {"marker track read",
         Get([](D& d) { return d.IsMarkerTrack(3); }),
         {{"CALCulate:MARK3:TRCK?", "1"}},
         1.0},
        {"marker track read off",
         Get([](D& d) { return d.IsMarkerTrack(3); }),
         {{"CALCulate:MARK3:TRCK?", "0"}},
         0.0},
        {"marker to peak", Do([](D& d) { d.MarkerToPeak(4); }), {{"CALCulate:MARK4:MAX"}}},
        {"log scale, two blanks, nothing after", Do([](D& d) { d.SetLogScale(10); }), {{"LG  10"}}},
        {"linear scale", Do([](D& d) { d.SetLogScale(0); }), {{"LN"}}},
        {"log scale read", Get([](D& d) { return d.GetLogScale(); }), {{"LG?", "5"}}, 5.0},
        {"trace index 0 unchanged",
         Get([](D& d) { return d.ReadTrace(0).size(); }),
         {{"TRAC:DATA? TRACE0", "1,2"}},
         2.0},
        {"trace index 1 unchanged",
         Get([](D& d) { return d.ReadTrace(1).at(2); }),
         {{"TRAC:DATA? TRACE1", "1,2,-7.5"}},
         -7.5},
    };
    return rows;
}

/// The rows of the screen mode in a family's own form ("DISP:FSCR", "DISP:MENU:STAT").
Rows ScreenRows(const std::string& mode)
{
    // Returned by value, unlike the other row functions, because the rows depend on the argument:
    // "DISP:FSCR" gives "DISP:FSCR ON" and "DISP:FSCR OFF". After a reset or preset the driver
    // must send its ON line again, and only after the reset line, or the reset could undo it.
    return {
        {"reset, then the screen mode", Do([](D& d) { d.Reset(); }), {{"*RST"}, {mode + " ON"}}},
        {"preset, then the screen mode",
         Do([](D& d) { d.PresetStatus(); }),
         {{"SYST:PRES"}, {mode + " ON"}}},
        {"screen mode off", Do([](D& d) { d.SetScreenMode(false); }), {{mode + " OFF"}}},
    };
}

// The E4440 family's own reference source rows, where the setter does send a line. True stands for
// the external source in both directions: it goes out as EXT, and a reply of EXT reads as 1.0.
const Rows& E4440ReferenceRows()
{
    static const Rows rows = {
        {"reference external",
         Do([](D& d) { d.SetReferenceSource(true); }),
         {{"ROSCillator:SOURce EXT"}}},
        {"reference internal",
         Do([](D& d) { d.SetReferenceSource(false); }),
         {{"ROSCillator:SOURce INT"}}},
        {"reference source read external",
         Get([](D& d) { return d.GetReferenceSource(); }),
         {{"ROSCillator:SOURce?", "EXT"}},
         1.0},
        {"reference source read internal",
         Get([](D& d) { return d.GetReferenceSource(); }),
         {{"ROSCillator:SOURce?", "INT"}},
         0.0},
    };
    return rows;
}

/// The E4400 family sets no reference source and reads it as "CAL:FREQ:REF?".
const Rows& E4400ReferenceRows()
{
    // The first row names no exchange, so it demands that the setter leaves the wire silent
    // instead of sending the E4440's "ROSCillator:SOURce" line.
    static const Rows rows = {
        {"reference source sends nothing", Do([](D& d) { d.SetReferenceSource(true); })},
        {"reference source read external",
         Get([](D& d) { return d.GetReferenceSource(); }),
         {{"CAL:FREQ:REF?", "EXT"}},
         1.0},
        {"reference source read internal",
         Get([](D& d) { return d.GetReferenceSource(); }),
         {{"CAL:FREQ:REF?", "INT"}},
         0.0},
    };
    return rows;
}

/// An analyser that knows the screen-mode commands of both families.
void KnowScreenModes(ScriptedInstrument& sa)
{
    // These are commands, so they are registered without a reply. Knowing both forms lets one
    // helper serve either driver; which form was really sent is left to the checks on the received
    // lines.
    for (const char* line :
         {"DISP:FSCR ON", "DISP:FSCR OFF", "DISP:MENU:STAT ON", "DISP:MENU:STAT OFF"})
        sa.On(line);
}

// Runs the shared rows and then the family's own on one driver. The rows are written for an E444x,
// so another driver passed here has to be usable as one.
template <class Driver>
void RunCommands(const std::string& model, const std::string& screenMode, const Rows& reference)
{
    ScriptedInstrument sa;
    // Comes before the bench is built, because the driver sends its screen mode as soon as the
    // connection opens.
    KnowScreenModes(sa);
    DriverBench<Driver> bench(sa, model);
    bench.AcceptCommands();
    // Both families are held to the E4440 texts for the shared rows; only the screen mode and
    // reference rows are passed in per family.
    bench.Run(CommandRows(E4440Commands()));
    bench.Run(OwnRows());
    bench.Run(NoPreampRows());
    bench.Run(ScreenRows(screenMode));
    bench.Run(reference);
}

// The E444x driver with the full-screen form of the screen mode and a reference source that can be
// set.
TEST(E444x, E4440SendsEachLineExactly)
{
    RunCommands<Vyr::E444x>("E4440A", "DISP:FSCR", E4440ReferenceRows());
}

// The E440x driver takes the same shared and own rows, but switches the screen by "DISP:MENU:STAT"
// and cannot set its reference source.
TEST(E444x, E4400SendsEachLineExactly)
{
    RunCommands<Vyr::E440x>("E4402B", "DISP:MENU:STAT", E4400ReferenceRows());
}

// The screen layout follows the connection, by each family's own command; the driver's
// destruction closes while the whole driver stands, so the E4400 sends its own form.
TEST(E444x, TheScreenModeFollowsTheConnectionToTheDriversEnd)
{
    // Each case carries the driver as a factory, since the loop needs a new one it can destroy
    // itself.
    const struct
    {
        const char* model;
        // Hands the driver out as a pointer to E444x, so destroying the E440x goes through the
        // base type. That is the situation in which a close left to the base destructor would send
        // the wrong family's line.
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
        // A fresh instrument per case gives a log that starts empty, on which the look at the
        // whole log further down relies.
        ScriptedInstrument sa;
        KnowScreenModes(sa);
        ASSERT_TRUE(sa.StartHislip());
        std::unique_ptr<D> driver = c.make();
        // The resource is set by hand and the driver is opened later, so that the check exists
        // before the first connection and sees the ON line it causes.
        driver->SetResources(
            {InstrumentTest::Record(sa.HislipResourceName(), Vyr::InterfaceTcpip, c.model)});
        TestSupport::ExchangeCheck check(sa); // no sync: the session comes and goes
        driver->Open();
        ASSERT_TRUE(driver->IsOpen());
        // There is no Mark between these steps: each check expects just the lines since the
        // previous one, so a second ON or OFF would turn up in the next comparison.
        EXPECT_TRUE(check.Received({c.on}));
        driver->Close();
        EXPECT_TRUE(check.Received({c.off}));
        // The second opening shows that the mode is sent on every connection and not only on the
        // first.
        driver->Open();
        ASSERT_TRUE(driver->IsOpen());
        EXPECT_TRUE(check.Received({c.on}));
        // The session is still open here, so the OFF line can only come from the destruction
        // itself.
        driver.reset();
        EXPECT_TRUE(check.Received({c.off}));
        // Exactly once, and the connection is gone.
        EXPECT_TRUE(PumpUntil(
            [&] {
                // Takes the whole log and looks at its last entry: a disconnect there means that
                // nothing followed it. The emptiness test guards back().
                const auto log = sa.Transport().LogSince(0);
                return !log.empty() && log.back().kind == Vyr::Loopback::LogEntry::Kind::Disconnect;
            },
            20000));
        // Nothing may be left over after the OFF line already accounted for, which rules out a
        // second close during destruction.
        EXPECT_TRUE(check.Received({}));
    }
}

/// The E4440's analyser: its start frequency is set as "FREQ:STARt" and asked as
/// "FREQ:STAR?", each trace query answers 2048 generated values.
struct Analyser : ScriptedAnalyser
{
    // Sets up an analyser that delivers 2048 values per trace. The pattern escapes the question
    // mark of the query and captures the trace index, with an optional minus sign, so tests can
    // see which trace was asked for.
    explicit Analyser(const std::string& model)
        : ScriptedAnalyser(model, 2048, "TRAC:DATA\\? TRACE(-?[0-9]+)",
                           {"FREQ:STARt", "FREQ:STOP", "INIT:CONT"})
    {
        KnowScreenModes(instrument);
        instrument.On("SWE:POIN 2048");
        // The captured text after "FREQ:STARt " is stored as it came and not converted, so the
        // query below returns the very digits the driver sent. Being a command it answers nothing.
        instrument.OnPattern("FREQ:STARt (.+)",
                             Vyr::Loopback::Answers::Compute([this](const Match& m) {
                                 std::lock_guard<std::mutex> l(startLock);
                                 start = m.groups[1];
                                 return Reply::None();
                             }));
        instrument.On("FREQ:STAR?", Vyr::Loopback::Answers::Compute([this](const Match&) {
                          std::lock_guard<std::mutex> l(startLock);
                          // Copies the text into the reply while the lock is held, so a set
                          // arriving at the same time cannot change it halfway.
                          return Reply::Text(start);
                      }));
    }
    // Guards the start text, which the set and query handlers above share.
    std::mutex startLock;
    // What the query answers until the first set.
    std::string start = "1e9";
};

// The one dialect used to build the acquisition cases for both drivers, so the E4400 family must
// produce the same acquisition lines as the E4440.
const Dialect& Short = E4440AFamily().lines;

// Runs the shared acquisition cases on one driver and adds this family's own expectations after a
// case.
template <class Driver> void RunAcquisitions(const std::string& model)
{
    Analyser sa(model);
    auto driver = OpenOn<Driver>(sa.instrument, model);
    ASSERT_TRUE(driver->IsOpen());
    // Turns continuous sweeping off on the analyser's side, without going through the driver, so
    // that a case can start from single sweep mode.
    const auto single = [](ScriptedAnalyser& a) { a.SetSweepMode("OFF"); };
    RunAcquisitionCases(sa, *driver, SegmentCases(Short, 1, 1, 1, 0, single),
                        {true, true, [&](const AcquisitionCase& c) {
                             // As many values a segment as the driver says (an axis built
                             // from GetTracePoints places each point right).
                             EXPECT_EQ(2048, driver->GetTracePoints());
                             // The trace index must reach the analyser unchanged, with no shift by
                             // one: trace 1 is asked for as TRACE1.
                             EXPECT_EQ(std::to_string(c.trace), sa.QueriedTraces().back());
                             // Asked through the driver after the acquisition, so it shows that
                             // continuous sweeping is on at that point.
                             EXPECT_TRUE(driver->IsContinuous());
                         }});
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
    // An E440x is opened on an E4448A here. The OFF line expected below is still the
    // "DISP:MENU:STAT" form: it follows the driver's class, not the model name.
    Analyser sa("E4448A");
    auto driver = OpenOn<Vyr::E440x>(sa.instrument, "E4448A");
    TraceListener listener;
    // Connected before the acquisition starts, so a result delivered late would be recorded
    // instead of passing unseen.
    driver->traceCompletionOutput.Connect(&listener, &TraceListener::On);
    const std::uint64_t from = sa.instrument.Transport().LogPosition();
    driver->AcquireTrace(1, 2);
    const long long end = InstrumentTest::NowMs() + 20000;
    // Polls the instrument's log, with a limit of 20 seconds. Running the event loop instead could
    // let the acquisition go on, and the request would no longer be pending when the driver is
    // destroyed.
    while (RequestsSince(sa.instrument, from) == 0 && InstrumentTest::NowMs() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no events run meanwhile
    // Without exactly one request under way the rest would prove nothing, so the test stops here.
    ASSERT_EQ(1u, RequestsSince(sa.instrument, from));
    TestSupport::ExchangeCheck check(sa.instrument); // no sync: the driver goes
    // Destroys the driver in mid-acquisition. The one line allowed after this is the screen mode
    // going off; no further step of the sweep may be sent.
    driver.reset();
    EXPECT_TRUE(check.Received({"DISP:MENU:STAT OFF"}));
    // Taken once the OFF line has been seen, so any line after this position comes from something
    // that outlived the driver.
    const std::uint64_t gone = sa.instrument.Transport().LogPosition();
    // Gives events that are still queued their chance to run. A callback that had survived its
    // driver would act now, and the listener or the log would show it.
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
    // The scripted replies are chosen so that a mix-up shows: if the count's 16 and the
    // attenuation's 20 changed places, both comparisons would fail.
    sa.On("AVER?", "1");
    sa.On("AVER:COUN?", "16");
    sa.On("INIT:CONT?", "1");
    sa.On("CALCulate:MARK2:TRCK?", "1");
    sa.On("ROSCillator:SOURce?", "EXT");
    sa.On("POW:ATT?", "20");
    ASSERT_TRUE(sa.StartHislip());
    auto driver = OpenOn<Vyr::E444x>(sa, "E4440A");
    // Atomic because both threads add to it. Each comparison adds 0 or 1, so the total is the
    // number of wrong readings.
    std::atomic<int> wrong{0};
    std::atomic<bool> pairsDone{false};
    std::thread pairs([&] {
        // 150 rounds give the two threads many chances to interleave. The average count is the
        // longest step, with two queries of its own.
        for (int i = 0; i < 150; ++i) {
            wrong += driver->GetAverageCount() != 16;
            wrong += !driver->IsContinuous();
            wrong += !driver->IsMarkerTrack(2);
            wrong += !driver->GetReferenceSource();
        }
        pairsDone = true;
    });
    int queries = 0;
    // The second condition makes sure of at least one competing query even if the other thread has
    // finished before this loop begins.
    while (!pairsDone.load() || queries == 0) {
        wrong += driver->GetAttenuation() != 20.0;
        ++queries;
    }
    // Has to come before the total is read and before the driver goes, since the thread works on
    // both by reference.
    pairs.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(queries, 0);
}

// Wraps data as a definite-length block: "#", the number of digits in the count, the count, then
// the bytes. Eleven bytes give "#211" and the data, 300000 bytes give "#6300000" and the data.
std::string Block(const std::string& data)
{
    const std::string count = std::to_string(data.size());
    return "#" + std::to_string(count.size()) + count + data;
}

// The screen image: stored, read as a block and deleted, in that order whatever comes back.
TEST(E444x, TheScreenImageIsTheBlockCutToItsLength)
{
    // The length 11 is passed because the text contains a NUL; without it the string would end
    // after the first line feed.
    std::string gif = std::string("GIF89a\n\0\x01\r\n", 11);
    std::string large = "GIF89a";
    // Fills up to 300000 bytes with line feeds at multiples of 7, NULs at the remaining multiples
    // of 5 and letters elsewhere. A reader that stops at a line end or treats the data as a C
    // string would lose most of it.
    for (int i = 0; large.size() < 300000; ++i)
        large += static_cast<char>(i % 7 == 0 ? '\n' : i % 5 == 0 ? '\0' : 'a' + i % 26);
    // "#15GIF89abcdef" declares five bytes, so "GIF89" is the image and the rest is dropped.
    // "#220GIF89a" promises 20 bytes and brings 7 with its line feed, which must give no image at
    // all, not a partial one.
    const struct
    {
        const char* name;
        Reply reply;
        std::string image;
        bool ok;
        // Short for the two replies that promise more than they bring, since a reader may have to
        // wait out the timeout for the missing bytes.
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
    // Allows replies of 4194304 bytes, well above the block of 300000.
    driver->SetMaxReplySize(1u << 22);
    // The store and delete lines answer nothing and stay the same throughout; only the data query
    // is scripted anew for each case.
    sa.On(":MMEM:STOR:SCR 'R:SCREEN.GIF'");
    sa.On(":MMEM:DEL 'R:SCREEN.GIF'");
    TestSupport::ExchangeCheck check(sa, [&](const std::string& q) { return driver->Query(q); });
    // The delete is expected in failing cases too, so a bad reply must not make the driver return
    // before it has removed the file.
    const Lines lines = {":MMEM:STOR:SCR 'R:SCREEN.GIF'", ":MMEM:DATA? 'R:SCREEN.GIF'",
                         ":MMEM:DEL 'R:SCREEN.GIF'"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sa.On(":MMEM:DATA? 'R:SCREEN.GIF'", Vyr::Loopback::Answers(c.reply));
        driver->SetTimeout(c.timeoutMs);
        // Marked before each of the two readings, because both send the same three lines and are
        // checked separately.
        check.Mark();
        const Vyr::BlockData block = driver->ReadScreenImage();
        EXPECT_EQ(c.ok, block.Ok()) << block.error;
        EXPECT_EQ(c.image.size(), block.data.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes; the size
        // check above says enough about where it went wrong.
        EXPECT_TRUE(block.data == c.image);
        EXPECT_TRUE(check.Received(lines));
        check.Mark();
        // The plain getter has no error to give, so a failed read shows only as an empty image.
        EXPECT_TRUE(driver->GetScreenImage() == c.image);
        EXPECT_TRUE(check.Received(lines));
    }
    // A header is not believed past what a screen image may hold: nothing more is read.
    sa.On(":MMEM:DATA? 'R:SCREEN.GIF'",
          Vyr::Loopback::Answers(Reply::Raw("#9999999999" + gif + "\n")));
    check.Mark();
    // The header declares nine digits, 999999999 bytes. With its own 11 characters, "#", "9" and
    // the nine digits, that makes the 1000000010 in the message. rfind with position 0 returns 0
    // only if the error begins with this text.
    EXPECT_EQ(0u, driver->ReadScreenImage().error.rfind("Block too long: 1000000010 bytes", 0));
    EXPECT_TRUE(check.Received(lines));
    // Puts back the usual timeout in place of the one the last case left behind.
    driver->SetTimeout(TestSupport::kDriverTimeoutMs);
    driver->Close();
    // On a closed session the image is empty, like the result of a failed read.
    EXPECT_TRUE(driver->GetScreenImage().empty());
}

} // namespace

} // namespace test_e444x
