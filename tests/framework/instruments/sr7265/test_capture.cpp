// Curve-buffer capture against the simulated amplifier (live points as graph events, the
// acquisition-finished notification, then every curve dumped in text or binary, scaled
// and merged into one capture event), halted and short captures, an amplifier that goes
// or loses one reply at each exchange of the capture, and the decoding rules of points and
// dumps against scripted replies.
#include "Sr7265TestSupport.h"
#include "support/FailedReads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <ostream>

namespace test_capture {

using Sr7265Test::JobEvents;
using Sr7265Test::Rows;
using Sr7265Test::ScriptedLia;
using Sr7265Test::SimulatedLia;
using Sr7265Test::WaitForReceived;
using TestSupport::Bytes;
using Vyr::SR7265;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// The values are the same, NaN where NaN is expected.
::testing::AssertionResult SameValues(const std::vector<float>& expected,
                                      const std::vector<float>& actual)
{
    bool same = expected.size() == actual.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i)
        same = std::isnan(expected[i]) ? std::isnan(actual[i]) : expected[i] == actual[i];
    if (same)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "got";
    for (float v : actual)
        failure << " " << v;
    return failure;
}

class Capture : public SimulatedLia
{
protected:
    explicit Capture(bool serialPort = false) : SimulatedLia(serialPort) {}

    void SetUp() override
    {
        SimulatedLia::SetUp();
        events.Attach(lia);
        // 1 mV at 30 degrees on a 2 mV range; a 40 Hz reference, whose low curve word is
        // 40000 (0x9C40): negative when read as a signed word.
        Sim().SetSignal(Vyr::Sim7265::Signal::Loopback(1e-3, 30.0));
        Sim().ModifySettings([](Vyr::Sim7265::Settings& s) {
            s.channel[0].sensitivity = 19;
            s.oscFrequencyMilli = 40000;
        });
    }

    void Start(int mask, int length, bool binary)
    {
        lia.curveBuffer.SetCurveLength(length);
        lia.curveBuffer.SetStorageInterval(10);
        lia.curveBuffer.DefineCurves(mask);
        lia.curveBuffer.ClearCurves();
        lia.binaryTransfer = binary;
        lia.curveBuffer.TakeData();
    }

    /// Steps simulated time one storage interval per pass until the capture event came and
    /// the job said its last status ("ok" unless `last` holds another).
    bool RunToCapture(const std::function<bool(const std::string&)>& last =
                          [](const std::string& status) { return status == "ok"; })
    {
        return InstrumentTest::PumpUntil(
            [&] {
                Sim().StepTime(0.01);
                return events.Get(events.captures).size() == 1 &&
                       last(events.Get(events.status).back());
            },
            15000);
    }

    JobEvents events;
};

/// The curves the driver lists, by name: "X,Y,Mag,Ref".
std::string Listed(SR7265& l)
{
    std::string names;
    for (const auto& info : l.curveBuffer.CurveList())
        names += (names.empty() ? "" : ",") + info.name;
    return names;
}

constexpr int kLength = 20;

/// A capture's set-up, as Capture::Start makes it up to the start: the curves listed.
auto Setting(int mask)
{
    return Bytes([mask](SR7265& l) {
        l.curveBuffer.SetCurveLength(kLength);
        l.curveBuffer.SetStorageInterval(10);
        l.curveBuffer.DefineCurves(mask);
        l.curveBuffer.ClearCurves();
        return Listed(l);
    });
}

auto Binary(bool binary)
{
    return TestSupport::Assign(&SR7265::binaryTransfer, binary);
}

struct MaskCase
{
    TestSupport::DriverRow<SR7265> start; // the set-up's lines and the curves listed
    std::size_t liveValues;               // what each live point holds, which no line shows
};

const MaskCase maskCases[] = {
    {{"x y mag sensitivity reference, text",
      Setting(0xC017),
      {"LEN 20", "STR 10", "CBD 49175", "NC"},
      "X,Y,Mag,Ref",
      Binary(false)},
     4},
    {{"x y mag sensitivity reference, binary",
      Setting(0xC017),
      {"LEN 20", "STR 10", "CBD 49175", "NC"},
      "X,Y,Mag,Ref",
      Binary(true)},
     4},
    {{"x phase noise sensitivity, binary",
      Setting(0x41B),
      {"LEN 20", "STR 10", "CBD 1051", "NC"},
      "X,Y,Phase,Noise",
      Binary(true)},
     4},
    {{"dual channel, binary",
      Setting(0x110013),
      {"LEN 20", "STR 10", "CBD 1114131", "NC"},
      "X,Y",
      Binary(true)},
     3},
    {{"dual channel, text",
      Setting(0x130013),
      {"LEN 20", "STR 10", "CBD 1245203", "NC"},
      "X,Y",
      Binary(false)},
     4},
};

TEST_F(Capture, EveryPointThenTheFinishThenAllCurvesScaled)
{
    const int length = kLength;
    for (const auto& c : maskCases) {
        SCOPED_TRACE(c.start.name);
        events.Clear();
        bench.Run(Rows{c.start});
        lia.curveBuffer.TakeData();
        ASSERT_TRUE(RunToCapture());
        std::vector<std::string> listed;
        for (const auto& info : lia.curveBuffer.CurveList())
            listed.push_back(info.name);
        EXPECT_EQ(listed.size(), lia.curveBuffer.curveList.size());

        const auto points = events.Get(events.points);
        ASSERT_FALSE(points.empty());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(int(i) + 1, points[i].index);
            EXPECT_EQ(points[i].index * 100 / length, points[i].percent);
            EXPECT_EQ(c.liveValues, points[i].values.size());
            // The live frequency is the dump's: one value in Hz, not the raw words.
            const auto ref = std::find(listed.begin(), listed.end(), "Ref");
            const std::size_t at = std::size_t(ref - listed.begin());
            if (ref != listed.end() && at < points[i].values.size()) {
                EXPECT_NEAR(40.0, points[i].values[at], 1e-3);
            }
        }
        EXPECT_EQ(1, events.Get(events.finished));

        const auto curves = events.Get(events.captures).front().curves;
        ASSERT_EQ(listed.size(), curves.size());
        for (std::size_t k = 0; k < curves.size(); ++k) {
            SCOPED_TRACE(listed[k]);
            ASSERT_EQ(std::size_t(length), curves[k].size());
            const float v = curves[k][length / 2];
            const std::map<std::string, std::pair<double, double>> expected = {
                {"X", {1e-3 * std::cos(30.0 * M_PI / 180.0), 2e-6}},
                {"Y", {0.5e-3, 2e-6}},
                {"Mag", {1e-3, 2e-6}},
                {"Phase", {30.0, 0.02}},
                {"Ref", {40.0, 1e-3}}};
            const auto it = expected.find(listed[k]);
            if (it != expected.end()) {
                EXPECT_NEAR(it->second.first, v, it->second.second);
            } else {
                EXPECT_TRUE(std::isfinite(v));
            }
        }
        EXPECT_TRUE(events.StatusSeen("Capturing data..."));
        EXPECT_TRUE(events.StatusSeen("Parsing curve buffers..."));
        EXPECT_EQ(100, events.Get(events.progress).back());
        EXPECT_TRUE(events.Until([&] { return lia.JobRequests() == 0; }));
        ASSERT_TRUE(events.Until([&] { return events.ends == 1; }));
        EXPECT_TRUE(events.EndedLast());
    }
}

/// A whole capture on the amplifier's serial port: the form of the dump.
struct WholeCase
{
    const char* name;
    bool binary;
};

const WholeCase wholeCases[] = {{"Binary", true}, {"Text", false}};

void PrintTo(const WholeCase& c, std::ostream* os)
{
    *os << c.name;
}

class WholeCapture : public Capture, public ::testing::WithParamInterface<WholeCase>
{
protected:
    WholeCapture() : Capture(true) {}

    void SetUp() override
    {
        Capture::SetUp();
        lia.timeoutOutput.Connect(this, &WholeCapture::OnTimeout);
    }
    void OnTimeout(const Vyr::ProcessStatusEvent& e) { timeouts.push_back(e.text); }
    std::vector<std::string> timeouts;
};

TEST_P(WholeCapture, KeepsEveryPointOfEveryCurveWithoutATimeoutAndTheAmplifierAnswersAfter)
{
    // Words that hold a line feed and a carriage return: every sensitivity word is code 10
    // (0x000A, 2 uV full scale), every X and Mag word 3338 (0x0D0A).
    const double fullScale = 2e-6;
    const double x = 3338.4 / 10000 * fullScale;
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.channel[0].sensitivity = 10; });
    Sim().SetSignal(Vyr::Sim7265::Signal::Loopback(x, 0.0));
    const int length = 50;
    Start(0x17, length, GetParam().binary); // X, Y, Mag and the sensitivity
    ASSERT_TRUE(RunToCapture());
    const auto curves = events.Get(events.captures).front().curves;
    ASSERT_EQ(3u, curves.size());
    const double expected[] = {3338.0 / 10000 * fullScale, 0.0, 3338.0 / 10000 * fullScale};
    for (std::size_t k = 0; k < curves.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(std::size_t(length), curves[k].size());
        for (float v : curves[k])
            EXPECT_NEAR(expected[k], v, 1e-11);
    }
    EXPECT_EQ(std::vector<std::string>{}, timeouts);
    EXPECT_TRUE(events.Get(events.losses).empty());
    // The amplifier answers the next query with its own reply.
    ASSERT_TRUE(lia.IsOpen());
    EXPECT_EQ(length, lia.curveBuffer.GetCurveLength());
    EXPECT_EQ(std::vector<std::string>{}, timeouts);
    // The dumps did hold those bytes.
    EXPECT_NE(std::string::npos, Sim().Execute("DCB 4").data.find('\n'));
    EXPECT_NE(std::string::npos, Sim().Execute("DCB 0").data.find('\r'));
}

INSTANTIATE_TEST_SUITE_P(SerialPort, WholeCapture, ::testing::ValuesIn(wholeCases),
                         [](const ::testing::TestParamInfo<WholeCase>& info) {
                             return std::string(info.param.name);
                         });

/// A capture in a dual mode on the amplifier's serial port, where the second channel sees
/// the tone in phase: X2 1 mV, Y2 0, on the same 2 mV range as the first.
struct DualCase
{
    const char* name;
    int mode;
};

const DualCase dualCases[] = {{"DualHarmonic", 1}, {"DualReference", 2}};

void PrintTo(const DualCase& c, std::ostream* os)
{
    *os << c.name;
}

class DualCapture : public Capture, public ::testing::WithParamInterface<DualCase>
{
protected:
    DualCapture() : Capture(true) {}

    void SetUp() override
    {
        Capture::SetUp();
        const int mode = GetParam().mode;
        Sim().ModifySettings([mode](Vyr::Sim7265::Settings& s) {
            s.referenceMode = mode;
            s.channel[1].sensitivity = 19;
            s.channel[1].phaseMilli = 30000;
        });
    }

    /// Lets the amplifier store one point at a time, each delivered before the next.
    bool StoreAndDeliver(std::size_t points)
    {
        for (std::size_t k = 1; k <= points; ++k) {
            for (int step = 0; step < 40 && std::size_t(Sim().StoredPoints()) < k; ++step)
                Sim().StepTime(0.0025);
            if (!events.Until([&] { return events.points.size() >= k; }))
                return false;
        }
        return events.Get(events.points).size() == points;
    }
};

std::string Names(const std::vector<SR7265::CurveInfo>& curves)
{
    std::string names;
    for (const auto& info : curves)
        names += (names.empty() ? "" : ",") + info.name + "_" + info.unit;
    return names;
}

const int kDualMask = 0x1F0017; // X, Y, Mag, X2, Y2, Mag2, Phase2 and both sensitivities

TEST_P(DualCapture, ALivePointHoldsTheSecondChannelsCurvesAfterTheListedOnesAsItsListNamesThem)
{
    const std::size_t length = 10;
    Start(kDualMask, int(length), true);
    EXPECT_EQ("X_Volts,Y_Volts,Mag_Volts,X2_Volts,Y2_Volts,Mag2_Volts,Phase2_Degrees",
              Names(lia.curveBuffer.LiveCurveList()));
    EXPECT_EQ("X_Volts,Y_Volts,Mag_Volts", Names(lia.curveBuffer.CurveList()));
    EXPECT_EQ("X2, Y2, Mag2 and Phase2", lia.curveBuffer.LiveOnlyCurves());
    ASSERT_TRUE(StoreAndDeliver(length));
    ASSERT_TRUE(RunToCapture());
    const double x = 1e-3 * std::cos(30.0 * M_PI / 180.0);
    const std::vector<double> expected = {x, 0.5e-3, 1e-3, 1e-3, 0.0, 1e-3, 0.0};
    const double tolerance[] = {2e-6, 2e-6, 2e-6, 2e-6, 2e-6, 2e-6, 0.02};
    const auto points = events.Get(events.points);
    ASSERT_EQ(length, points.size());
    for (const auto& point : points) {
        SCOPED_TRACE(point.index);
        ASSERT_EQ(expected.size(), point.values.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(expected[i], point.values[i], tolerance[i]) << i;
    }
    // The dump holds the listed curves; every point was read live, so nothing is said.
    EXPECT_EQ(3u, events.Get(events.captures).front().curves.size());
    for (const std::string& line : events.Get(events.log))
        EXPECT_EQ(std::string::npos, line.find("read live")) << line;
}

TEST_P(DualCapture, ALiveReadingLeftBehindSaysHowManyPointsItReadAndWhatTheDumpLacks)
{
    const struct
    {
        int mask;
        std::size_t liveOnlyColumn; // the first of the curves the dump lacks (npos: none)
        const char* said;
    } cases[] = {
        {0x17, std::size_t(-1),
         "2 of 10 points were read live; the last 8 come from the curves read at the end"},
        {0x130017, 3,
         "2 of 10 points were read live; the last 8 come from the curves read at the end, "
         "without X2 and Y2 (NaN in those points: the amplifier does not store them)"},
    };
    // Long enough for any machine: the held reply is released, never waited out.
    lia.SetTimeout(60000);
    const std::size_t length = 10;
    std::size_t held = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        events.Clear();
        // The first live point's reply waits until every point is stored and the
        // acquisition has ended, a line slower than the storage interval: the loop then
        // reads one more point live, as it sees the end.
        Sim().HoldReplies("?");
        Start(c.mask, int(length), true);
        ASSERT_TRUE(server.WaitForHeldReplies(++held, 60000));
        Sim().StepTime(1.0);
        ASSERT_EQ(0, Sim().AcquisitionState());
        ASSERT_EQ(int(length), Sim().StoredPoints());
        ASSERT_TRUE(server.ReleaseHeldReply());
        ASSERT_TRUE(RunToCapture());
        const auto points = events.Get(events.points);
        ASSERT_EQ(length, points.size());
        const auto curves = events.Get(events.captures).front().curves;
        for (std::size_t k = 0; k < length; ++k) {
            SCOPED_TRACE(k);
            for (std::size_t col = 0; col < points[k].values.size(); ++col) {
                const float v = points[k].values[col];
                if (col >= c.liveOnlyColumn) {
                    EXPECT_EQ(k > 1, std::isnan(v)) << col; // only the live points have them
                } else if (k > 1) {
                    EXPECT_EQ(curves.at(col).at(k), v) << col; // from the dump
                }
            }
        }
        const auto log = events.Get(events.log);
        EXPECT_EQ(1, std::count(log.begin(), log.end(), c.said));
        EXPECT_EQ("ok", events.Get(events.status).back());
    }
}

INSTANTIATE_TEST_SUITE_P(SerialPort, DualCapture, ::testing::ValuesIn(dualCases),
                         [](const ::testing::TestParamInfo<DualCase>& info) {
                             return std::string(info.param.name);
                         });

// Counts the points delivered when the acquisition-finished notification comes.
struct PointsAtFinish
{
    JobEvents* events = nullptr;
    std::size_t points = 0;
    int count = 0;
    void OnFinished(const Plexcast::NotifyEvent&)
    {
        points = events->Get(events->points).size();
        ++count;
    }
};

TEST_F(Capture, PointsStoredFasterThanReadLiveReachTheGraphFromTheDumpBeforeTheFinish)
{
    struct Case
    {
        const char* name;
        int mask;
        bool binary;
        std::size_t nanColumn; // a curve the dump does not hold (npos: none)
    };
    const std::size_t none = std::size_t(-1);
    const Case cases[] = {
        {"x y mag sensitivity reference, text", 0xC017, false, none},
        {"x phase noise sensitivity, binary", 0x41B, true, none},
        {"dual channel, binary", 0x110013, true, 2},
    };
    PointsAtFinish atFinish;
    atFinish.events = &events;
    lia.acquisitionFinishedOutput.Connect(&atFinish, &PointsAtFinish::OnFinished);
    const int length = 40;
    long captures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.Clear();
        atFinish.count = 0;
        Start(c.mask, length, c.binary);
        ++captures;
        ASSERT_TRUE(InstrumentTest::PumpUntil([&] {
            const auto lines = Sim().ReceivedLines();
            return std::count(lines.begin(), lines.end(), "TD") == captures;
        }));
        // The whole buffer fills at once: the live loop sees the end with nothing read.
        Sim().StepTime(length * 0.01 + 1.0);
        ASSERT_TRUE(RunToCapture());
        const auto points = events.Get(events.points);
        ASSERT_EQ(std::size_t(length), points.size());
        EXPECT_EQ(std::size_t(length), atFinish.points);
        const auto curves = events.Get(events.captures).front().curves;
        bool fromDump = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(int(i) + 1, points[i].index);
            EXPECT_EQ(points[i].index * 100 / length, points[i].percent);
            std::size_t dumped = 0;
            for (std::size_t col = 0; col < points[i].values.size(); ++col) {
                if (col == c.nanColumn) {
                    // Read live while acquiring, then from the dump, which lacks it.
                    const bool nan = std::isnan(points[i].values[col]);
                    EXPECT_TRUE(nan || !fromDump) << "point " << i;
                    fromDump = fromDump || nan;
                    continue;
                }
                ASSERT_LT(dumped, curves.size());
                EXPECT_EQ(curves[dumped][i], points[i].values[col]) << "point " << i;
                ++dumped;
            }
            EXPECT_EQ(curves.size(), dumped);
        }
        EXPECT_TRUE(fromDump || c.nanColumn == none);
        EXPECT_EQ(1, atFinish.count);
        // One dump, with the curve length asked once for the whole of it.
        const auto lines = Sim().ReceivedLines();
        const auto td = std::find(lines.rbegin(), lines.rend(), "TD").base();
        EXPECT_EQ(1, std::count(td, lines.end(), c.binary ? "DCB 0" : "DC. 0"));
        // The job's total, and the dump's, shared with the sensitivity curves'.
        EXPECT_LE(std::count(td, lines.end(), "LEN"), 2);
    }
}

TEST_F(Capture, AHaltedCaptureFinishesWithoutADump)
{
    Start(0x13, 100, true);
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] {
        Sim().StepTime(0.01);
        return events.Get(events.points).size() >= 10;
    }));
    lia.curveBuffer.HaltCurves();
    EXPECT_EQ(0u, lia.JobRequests());
    EXPECT_TRUE(events.Until([&] { return events.finished == 1; }));
    InstrumentTest::PumpFor(200);
    EXPECT_TRUE(events.Get(events.captures).empty());
    EXPECT_FALSE(events.StatusSeen("Parsing curve buffers..."));
    EXPECT_FALSE(events.StatusSeen("ok"));
    const auto lines = Sim().ReceivedLines();
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "DCB 0"));
    EXPECT_TRUE(events.EndedLast());
}

// The end is raised once the finished capture's request is cleared: a capture its target
// asks for runs.
TEST_F(Capture, ACaptureRequestedAtTheEndOfTheLastOneRuns)
{
    struct Again
    {
        SR7265* lia = nullptr;
        std::atomic<int> ends{0};
        void OnEnd(const Plexcast::NotifyEvent&)
        {
            if (++ends == 1)
                lia->curveBuffer.TakeData();
        }
    } again;
    again.lia = &lia;
    // On the capture thread, as the end is raised.
    lia.captureEndOutput.SetDirectDelivery();
    lia.captureEndOutput.Connect(&again, &Again::OnEnd);
    struct Leave
    {
        SR7265& lia;
        ~Leave() { lia.captureEndOutput.Disconnect(); }
    } leave{lia};
    Start(0x3, 3, false);
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] {
        Sim().StepTime(0.01);
        return again.ends == 2;
    }));
    const auto lines = Sim().ReceivedLines();
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "TD"));
    EXPECT_TRUE(events.Until([&] { return events.captures.size() == 2; }));
}

TEST_F(Capture, EachTakeDataFormSendsItsLineThenStartsTheJobWhichHaltingCancels)
{
    struct
    {
        const char* line;
        std::function<void(SR7265&)> start;
    } cases[] = {{"TD", [](SR7265& l) { l.curveBuffer.TakeData(); }},
                 {"TDT 1", [](SR7265& l) { l.curveBuffer.TakeDataTriggered(true); }},
                 {"TDT 0", [](SR7265& l) { l.curveBuffer.TakeDataTriggered(false); }},
                 {"TDC", [](SR7265& l) { l.curveBuffer.TakeDataContinuous(); }}};
    lia.curveBuffer.DefineCurves(0x3);
    lia.curveBuffer.SetCurveLength(100);
    ASSERT_TRUE(WaitForReceived(Sim(), "LEN 100"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Sim().ClearLog();
        c.start(lia);
        EXPECT_TRUE(lia.JobRequests() & SR7265::CaptureRequest);
        ASSERT_TRUE(WaitForReceived(Sim(), c.line));
        EXPECT_EQ(c.line, Sim().ReceivedLines().front());
        lia.curveBuffer.HaltCurves();
        EXPECT_EQ(0u, lia.JobRequests() & SR7265::CaptureRequest);
        EXPECT_TRUE(WaitForReceived(Sim(), "HC"));
        EXPECT_EQ(0, Sim().AcquisitionState());
    }
}

/// The capture's last status is `text`, in place of "ok".
std::function<bool(const std::string&)> Says(const std::string& text)
{
    return [text](const std::string& status) { return status == text; };
}

TEST_F(Capture, AShortBinaryDumpDecodesOnlyTheWordsReceivedAndIsSaid)
{
    Start(0x8, 20, true); // phase: no sensitivity needed
    Sim().ShortenDumps(6);
    const std::string said = "Curve 3: 17 of 20 points received";
    ASSERT_TRUE(RunToCapture(Says(said)));
    const auto curves = events.Get(events.captures).front().curves;
    ASSERT_EQ(1u, curves.size());
    EXPECT_EQ(17u, curves[0].size());
    EXPECT_NEAR(30.0, curves[0].back(), 0.02);
    EXPECT_TRUE(events.Until(
        [&] { return std::find(events.log.begin(), events.log.end(), said) != events.log.end(); }));
    EXPECT_FALSE(events.StatusSeen("ok"));
}

TEST_F(Capture, AShortSensitivityCurveIsSaidAndLeavesThePointsWithoutItUnscaled)
{
    Start(0x11, 20, true); // X and its sensitivity; the sensitivity dump comes first
    Sim().ShortenDumps(4);
    const std::string said = "Curve 4: 18 of 20 points received";
    ASSERT_TRUE(RunToCapture(Says(said)));
    const auto x = events.Get(events.captures).front().curves.at(0);
    ASSERT_EQ(20u, x.size());
    EXPECT_NEAR(8.66e-4, x[17], 2e-6);
    EXPECT_TRUE(std::isnan(x[18]));
    EXPECT_TRUE(std::isnan(x[19]));
    const auto log = events.Get(events.log);
    EXPECT_EQ(1, std::count(log.begin(), log.end(), said));
    EXPECT_FALSE(events.StatusSeen("ok"));
}

TEST_F(Capture, AnUnansweredStatusQueryIsAFailureNotACapture)
{
    lia.SetTimeout(300);
    Start(0x13, 20, false);
    Sim().DropReplies("M");
    ASSERT_TRUE(events.Until([&] { return !events.log.empty(); }));
    EXPECT_EQ("Capture stopped: no valid reply to \"M\"", events.Get(events.log).back());
    EXPECT_EQ(1, events.Get(events.finished));
    ASSERT_TRUE(events.Until([&] { return events.ends == 1; }));
    InstrumentTest::PumpFor(100);
    EXPECT_TRUE(events.Get(events.captures).empty());
    EXPECT_FALSE(events.StatusSeen("ok"));
    EXPECT_TRUE(events.EndedLast());
}

TEST_F(Capture, APointReplyLaterThanItsSecondReadIsLeftOutAndTheCaptureStaysInStep)
{
    lia.SetTimeout(1000);
    // Held past the query's time-out and the loop's second read: it comes once "M" is
    // asked, just before M's own reply.
    Sim().HoldReplies("?", 1);
    Start(0xB, 20, true); // X, Y and phase
    ASSERT_TRUE(RunToCapture());
    const auto log = events.Get(events.log);
    EXPECT_EQ(1, std::count_if(log.begin(), log.end(), [](const std::string& line) {
                  return line.find("no reply to \"?\"; not recorded") != std::string::npos;
              }));
    EXPECT_FALSE(events.StatusSeen("Capture stopped: no valid reply to \"M\""));
    // Every point recorded is its own reading, none another query's reply.
    const auto points = events.Get(events.points);
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(3u, points[i].values.size());
        EXPECT_NEAR(30.0, points[i].values[2], 0.02);
        if (i > 0) {
            EXPECT_GT(points[i].index, points[i - 1].index);
        }
    }
    const auto curves = events.Get(events.captures).front().curves;
    ASSERT_EQ(3u, curves.size());
    EXPECT_EQ(20u, curves[2].size());
    // The held reply went out once "M" had come, just before M's own reply.
    std::vector<std::string> exchange;
    for (const std::string& entry : server.Transport().LogText())
        if (entry.rfind("line ", 0) == 0 || entry.rfind("reply ", 0) == 0)
            exchange.push_back(entry);
    const auto asked = std::find(exchange.begin(), exchange.end(), "line ?");
    ASSERT_GE(std::distance(asked, exchange.end()), 4);
    EXPECT_EQ("line M", asked[1]);
    EXPECT_EQ(0u, asked[2].rfind("reply ", 0));
    EXPECT_EQ(0u, asked[3].rfind("reply ", 0));
}

TEST_F(Capture, ALivePointWithoutItsNoiseNumberHoldsNaNForItAndIsLogged)
{
    Vyr::Sim7265::Signal signal = Vyr::Sim7265::Signal::Loopback(1e-3, 30.0);
    signal.noiseDensity = 0.02;
    Sim().SetSignal(signal);
    Sim().GarbleReplies("NN", "#?x"); // the first live point's noise reading
    Start(0x411, 20, true);           // X, noise and the sensitivity a binary dump scales X by
    // Said once, at the end of the live points, with the counts: the job's last status.
    const std::string prefix = "1 of ";
    const std::string tail =
        " live points held a value the amplifier gave no number for: 1 value is recorded as NaN";
    const auto said = [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0 && line.size() > tail.size() &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    ASSERT_TRUE(RunToCapture(said));
    const auto points = events.Get(events.points);
    ASSERT_FALSE(points.empty());
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(2u, points[i].values.size());
        EXPECT_NEAR(8.66e-4, points[i].values[0], 2e-5);
        if (i == 0)
            EXPECT_TRUE(std::isnan(points[i].values[1])) << points[i].values[1];
        else
            EXPECT_GT(points[i].values[1], 0.0f);
    }
    const auto log = events.Get(events.log);
    EXPECT_EQ(1, std::count_if(log.begin(), log.end(), said));
    EXPECT_EQ(0, std::count_if(log.begin(), log.end(), [](const std::string& line) {
                  return line.rfind("Point ", 0) == 0;
              }));
}

// ---- the amplifier going while the capture waits for a reply ------------------------

/// How the amplifier goes while the capture waits for the reply it holds.
enum class Going
{
    Closes,        // its connection closes; the serial poll still gets through meanwhile
    FallsSilent,   // no reply and no serial poll is answered any more
    DropsTheReply, // that one reply is lost; it answers everything else
};

struct GoingCase
{
    const char* name;
    const char* mnemonic; // whose reply is held, or dropped: "DCB" the dump's
    Going going;
    const char* loss;       // the loss reported; "" for none
    const char* lastStatus; // the job's last status text
    bool captured;          // a capture event, with the curves received
    bool halted;            // the job halts the acquisition it gave up on ("HC")
};

constexpr const char* Lost = "Connection to the instrument lost";
constexpr const char* Unanswered = "The instrument did not answer 3 status reads in a row";
constexpr const char* Stopped = "Capture stopped: no valid reply to \"M\"";

const GoingCase goingCases[] = {
    {"ClosesAtTheCurveStatus", "M", Going::Closes, Lost, Lost, false, false},
    {"ClosesAtAPoint", "?", Going::Closes, Lost, Lost, false, false},
    {"ClosesAtTheDump", "DCB", Going::Closes, Lost, Lost, true, false},
    {"FallsSilentAtTheCurveStatus", "M", Going::FallsSilent, Unanswered, Unanswered, false, false},
    {"FallsSilentAtAPoint", "?", Going::FallsSilent, Unanswered, Unanswered, false, false},
    {"FallsSilentAtTheDump", "DCB", Going::FallsSilent, Unanswered, Unanswered, true, false},
    {"DropsTheCurveStatus", "M", Going::DropsTheReply, "", Stopped, false, true},
    {"DropsAPoint", "?", Going::DropsTheReply, "", "ok", true, false},
    {"DropsTheDump", "DCB", Going::DropsTheReply, "", "Curve 3: 0 of 5 points received", true,
     false},
};

class AmplifierGoing : public Capture, public ::testing::WithParamInterface<GoingCase>
{
};

TEST_P(AmplifierGoing, IsReportedAsALossOnlyWhenItIsGoneAndTheCurvesReceivedAreKept)
{
    const GoingCase& c = GetParam();
    const std::vector<std::string> loss =
        *c.loss ? std::vector<std::string>{c.loss} : std::vector<std::string>{};
    // A read that waits for the held reply ends only when the connection goes; the silent
    // amplifier's reads, and the lost reply's, each wait out a time-out.
    lia.SetTimeout(c.going == Going::Closes ? 60000 : 1000);
    if (c.going == Going::FallsSilent)
        server.Transport().WithholdStatus(true); // the capture loop reads no status byte
    const int length = 5;
    // Stores points up to `stored`, one storage interval at a time.
    const auto storeUpTo = [&](int stored) {
        if (Sim().StoredPoints() < stored)
            Sim().StepTime(0.01);
    };
    Start(0x8, length, true); // phase, dumped as "DCB 3"
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] {
        storeUpTo(2);
        return events.Get(events.points).size() == 2;
    }));
    // The next point's "?", or the dump once the buffer is full; "M" is asked at once.
    const int storedForTheReply = std::string(c.mnemonic) == "DCB" ? length : 3;
    if (c.going == Going::DropsTheReply) {
        Sim().DropReplies(c.mnemonic);
    } else {
        // The driver waits for this reply when the amplifier goes.
        Sim().HoldReplies(c.mnemonic);
        ASSERT_TRUE(InstrumentTest::PumpUntil([&] {
            storeUpTo(storedForTheReply);
            return server.WaitForHeldReplies(1, 0);
        }));
        if (c.going == Going::Closes)
            server.Transport().ShutHislipSynchronousChannels();
        else
            server.Transport().WithholdReplies(true); // the held reply too, at the next line
    }
    ASSERT_TRUE(events.Until(
        [&] {
            storeUpTo(length);
            return !events.status.empty() && events.status.back() == c.lastStatus &&
                   events.captures.size() == (c.captured ? 1u : 0u) && events.losses == loss;
        },
        60000));
    ASSERT_TRUE(events.Until([&] { return events.ends == 1; }));
    InstrumentTest::PumpFor(50); // nothing more comes
    EXPECT_TRUE(events.EndedLast());
    EXPECT_EQ(1, events.Get(events.finished));
    EXPECT_EQ(c.captured, events.Get(events.captures).size() == 1u);
    EXPECT_EQ(loss, events.Get(events.losses));
    const auto status = events.Get(events.status);
    EXPECT_EQ(c.captured ? 0 : 1, std::count(status.begin(), status.end(), Stopped));
    EXPECT_EQ(c.lastStatus == std::string("ok"), events.StatusSeen("ok"));
    EXPECT_EQ(c.going == Going::Closes, lia.IsConnectionLost());
    const auto lines = Sim().ReceivedLines();
    EXPECT_EQ(c.halted ? 1 : 0, std::count(lines.begin(), lines.end(), "HC"));
    server.Transport().WithholdStatus(false);
}

INSTANTIATE_TEST_SUITE_P(Rows, AmplifierGoing, ::testing::ValuesIn(goingCases),
                         [](const ::testing::TestParamInfo<GoingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Capture, ANegativeLengthIsRefused)
{
    lia.curveBuffer.SetCurveLength(-1);
    lia.curveBuffer.SetCurveLength(-5);
    lia.frontPanel.SetBacklight(true); // a marker: everything before it has been handled
    EXPECT_EQ((std::vector<std::string>{"LTS 1"}), Lines(1));
    EXPECT_TRUE(events.Until([&] { return events.log.size() == 2; }));
    EXPECT_EQ("Curve length -1 refused: it is negative", events.Get(events.log).front());
}

TEST(CaptureClosed, TakeDataOnAClosedSessionEndsWithTheFailureReport)
{
    SR7265 lia;
    JobEvents events;
    events.Attach(lia);
    lia.curveBuffer.TakeDataTriggered(true);
    EXPECT_TRUE(events.Until(
        [&] { return events.finished == 1 && !events.log.empty() && events.ends == 1; }));
    EXPECT_TRUE(events.Get(events.captures).empty());
    EXPECT_TRUE(events.EndedLast());
}

class Decoding : public ScriptedLia
{
};

TEST_F(Decoding, LivePointsLoseTheSensitivityValuesAndTakeTheFloatNoise)
{
    struct
    {
        int mask;
        const char* reply;
        std::vector<float> values;
    } cases[] = {
        // Bit 4's value at position 3 goes; the words merge: 34464 / 1000 + 1 x 65.536.
        {0xC017, "1,2,3,4,34464,1", {1, 2, 3, 100.0f}},
        {0x1C001, "1,2000,0,7", {1, 2, 7}}, // Ref before X2
        {0x4001, "1,40000", {1, 40}},       // the low word alone, scaled as its dump
        {0x8001, "1,3", {1}},               // the high word alone is no frequency
        {0x110001, "1,7,9", {1, 7}},        // X2 kept, bit 20's last value dropped
        {0x401, "1,2", {1, 0.5f}},          // noise from "NN."
        {0x3, "1,2,", {1, 2}},              // a trailing comma adds nothing
        // A value the reply does not give is none: never a 0 of no signal.
        {0x7, "1", {1, kNaN, kNaN}},  // a short reply
        {0x3, "1,x", {1, kNaN}},      // an unreadable piece
        {0x7, "1,,3", {1, kNaN, 3}},  // nothing between two commas
        {0xC001, "1,x,1", {1, kNaN}}, // a reference word: no frequency
    };
    Answer("NN.", "0.5\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        lia.curveBuffer.DefineCurves(c.mask);
        Answer("?", std::string(c.reply) + "\n");
        EXPECT_TRUE(SameValues(c.values, lia.curveBuffer.ReadPoint()));
    }
}

TEST_F(Decoding, ALivePointWithoutItsValuesSaysSoAndHoldsNaNForThem)
{
    TestSupport::ErrorLog errors(lia);
    lia.curveBuffer.DefineCurves(0x401); // X and noise
    Answer("?", "1,2\n");
    // The noise reading of the point: a garbled line, a bare line end, no reply.
    for (const char* noise : {"#?x\n", "\n", ""}) {
        SCOPED_TRACE(noise);
        errors.Clear();
        if (*noise == '\0')
            bench.instrument.On("NN.", {}); // known, never answered
        else
            Answer("NN.", noise);
        EXPECT_TRUE(SameValues({1, kNaN}, lia.curveBuffer.ReadPoint()));
        EXPECT_TRUE(errors.Named("NN."));
    }
    Answer("NN.", "0.5\n");
    // The point's own reply: a piece without a number, a reply cut short.
    const struct
    {
        int mask;
        const char* reply;
        std::vector<float> values;
    } points[] = {{0x401, "x,2\n", {kNaN, 0.5f}}, {0x7, "1\n", {1, kNaN, kNaN}}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.reply);
        lia.curveBuffer.DefineCurves(p.mask);
        Answer("?", p.reply);
        errors.Clear();
        EXPECT_TRUE(SameValues(p.values, lia.curveBuffer.ReadPoint()));
        EXPECT_TRUE(errors.Named("?"));
    }
}

TEST_F(Decoding, BinaryWordsAreBigEndianAndBoundedByTheLength)
{
    Answer("LEN", "3\n");
    Answer("DCB 0", std::string("\x00\x80\xFF\x80\x80\x00\x01\x02", 8));
    EXPECT_EQ((std::vector<std::int16_t>{128, -128, -32768}), lia.curveBuffer.DumpCurveBinary(0));
    Answer("LEN", "-5\n");
    EXPECT_EQ(0, lia.curveBuffer.GetBoundedCurveLength());
    EXPECT_TRUE(lia.curveBuffer.DumpCurveBinary(0).empty());
    Answer("LEN", "100000\n");
    EXPECT_EQ(SR7265::CurveBuffer::MaxCurveLength, lia.curveBuffer.GetBoundedCurveLength());
    EXPECT_EQ(4u, lia.curveBuffer.DumpCurveBinary(0).size()); // only the words received
}

TEST_F(Decoding, ReferenceWordsAreUnsignedAndMerge)
{
    Answer("LEN", "2\n");
    lia.curveBuffer.DefineCurves(0xC000);
    // 40 Hz (low 0x9C40, high 0) and 66.536 Hz (low 1000, high 1).
    Answer("DCB 14", std::string("\x9C\x40\x03\xE8", 4));
    Answer("DCB 15", std::string("\x00\x00\x00\x01", 4));
    const auto binary = lia.curveBuffer.DumpCurvesBinary();
    ASSERT_EQ(1u, binary.size());
    ASSERT_EQ(2u, binary[0].size());
    EXPECT_NEAR(40.0f, binary[0][0], 1e-4f);
    EXPECT_NEAR(66.536f, binary[0][1], 1e-4f);
    Answer("DC. 14", "40000\n");
    Answer("DC. 15", "0\n");
    Answer("LEN", "1\n");
    const auto text = lia.curveBuffer.DumpCurvesAscii();
    ASSERT_EQ(1u, text.size());
    ASSERT_EQ(1u, text[0].size());
    EXPECT_NEAR(40.0f, text[0][0], 1e-4f);
}

TEST_F(Decoding, ATextDumpTakesSeveralLinesOfOneReplyAndStopsAtTheLength)
{
    lia.SetTimeout(300);
    Answer("LEN", "4\n");
    // A line that is no number is no point of 0.
    Answer("DC. 3", "1.5\r\n2.5\r\nx\r\n4.5\r\n5.5\n");
    EXPECT_TRUE(SameValues({1.5f, 2.5f, kNaN, 4.5f}, lia.curveBuffer.DumpCurveAscii(3)));
    Answer("DC. 10", "1\n"); // one line of four, then nothing more comes
    struct
    {
        int count = 0;
        void On(const Vyr::ProcessStatusEvent&) { ++count; }
    } timeouts;
    lia.timeoutOutput.Connect(&timeouts, &decltype(timeouts)::On);
    EXPECT_EQ((std::vector<float>{1.253f}), lia.curveBuffer.DumpCurveAscii(10));
    EXPECT_EQ(1, timeouts.count); // one time-out, not one per missing line
}

TEST_F(Decoding, BinaryScalingUsesTheSensitivityOfEachPoint)
{
    Answer("LEN", "1\n");
    lia.curveBuffer.DefineCurves(0x411);
    // Sensitivity code 18: setting 18 in voltage mode, 1 mV full scale.
    Answer("DCB 4", std::string("\x00\x12", 2));
    Answer("DCB 0", std::string("\x13\x88", 2));  // 5000
    Answer("DCB 10", std::string("\x13\x88", 2)); // 5000
    lia.curveBuffer.DecodeSensitivityCurves();
    const auto curves = lia.curveBuffer.DumpCurvesBinary();
    ASSERT_EQ(2u, curves.size());
    EXPECT_FLOAT_EQ(0.0005f, curves[0][0]);
    EXPECT_FLOAT_EQ(0.0005f * 1.253f, curves[1][0]);
}

TEST_F(Decoding, ACaptureWithAZeroLengthReportsZeroPercent)
{
    Answer("LEN", "0\n");
    Answer("M", "0,1,0,1\n");
    Answer("?", "1,2\n");
    lia.curveBuffer.DefineCurves(0x3);
    JobEvents events;
    events.Attach(lia);
    lia.curveBuffer.TakeData();
    ASSERT_TRUE(events.Until([&] { return events.captures.size() == 1; }));
    const auto points = events.Get(events.points);
    ASSERT_EQ(1u, points.size());
    EXPECT_EQ(0, points[0].percent);
    EXPECT_EQ(1, points[0].index);
}

} // namespace

} // namespace test_capture
