// Shared pieces of the 726x driver tests: benches (tests/support/DriverCase.h) with the
// driver opened on the simulated amplifier, or on a scripted instrument whose replies a
// test chooses, and the set-up of a row's reference mode.
#pragma once

#include "framework/instruments/InstrumentTestSupport.h"
#include "framework/instruments/sr7265/SR7265.h"
#include "support/DriverCase.h"
#include "tools/sim7265/SimServer.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Sr7265Test {

/// Selects the one resource of a server in the driver.
inline void Select(Vyr::SR7265& lia, const std::string& resourceName)
{
    lia.SetResources({InstrumentTest::Record(resourceName, Vyr::InterfaceTcpip, "7265")});
}

using Rows = std::vector<TestSupport::DriverRow<Vyr::SR7265>>;

/// A row's set-up: the cached reference mode (0 single, 1 dual harmonic, 2 dual reference)
/// whose channel digit the row's lines carry.
inline std::function<void(Vyr::SR7265&)> InMode(int mode)
{
    return TestSupport::Assign(&Vyr::SR7265::referenceMode, mode);
}

/// A bench on the simulated amplifier (time stepped by hand): rows run on `lia` and are
/// checked against the amplifier's server log; the check and the amplifier's own line log
/// start after the open's "MSK 0". Over HiSLIP unless made for the amplifier's serial port (a
/// pseudo-terminal), where the status byte is read with "ST".
class SimulatedLia : public ::testing::Test
{
protected:
    explicit SimulatedLia(bool serialPort = false)
        : serial(serialPort),
          bench(server, "7265", "0",
                serialPort ? TestSupport::BenchPort::Serial : TestSupport::BenchPort::Hislip)
    {
    }

    static Vyr::Sim7265::Simulator::Options ManualTime()
    {
        Vyr::Sim7265::Simulator::Options o;
        o.manualTime = true;
        return o;
    }

    void SetUp() override
    {
        ASSERT_TRUE(bench.opened);
        ASSERT_TRUE(server.WaitForLines(1, 10000));
        Sim().ClearLog();
        bench.check->Mark();
        handled = server.LinesHandled();
    }

    /// The received lines without the status queries of a serial session.
    std::vector<std::string> CommandLines()
    {
        std::vector<std::string> lines;
        for (const auto& line : Sim().ReceivedLines())
            if (line != "ST")
                lines.push_back(line);
        return lines;
    }

    Vyr::Sim7265::Simulator& Sim() { return server.Instrument(); }

    /// The lines received since the last call, once `count` of them have been handled.
    std::vector<std::string> Lines(std::size_t count)
    {
        EXPECT_TRUE(server.WaitForLines(handled + count, 10000));
        handled = server.LinesHandled();
        return Sim().TakeReceivedLines();
    }

    /// The one line the last operation sent.
    std::string Line()
    {
        auto lines = Lines(1);
        return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
    }

    Vyr::Sim7265::SimServer server{ManualTime()};
    bool serial = false;
    TestSupport::DriverBench<Vyr::SR7265, Vyr::Sim7265::SimServer> bench;
    Vyr::SR7265& lia = bench.driver;
    std::size_t handled = 0;
};

/// SimulatedLia over either transport: the parameter is true for the serial port.
class EitherTransport : public SimulatedLia, public ::testing::WithParamInterface<bool>
{
protected:
    EitherTransport() : SimulatedLia(GetParam()) {}
};

inline std::string TransportName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Serial" : "Hislip";
}

/// Records what a driver's outputs raise; thunked outputs arrive on the GUI thread, the
/// direct ones on the worker threads, so everything is kept under a lock.
struct JobEvents
{
    std::mutex lock;
    std::vector<std::string> status, log, losses;
    std::vector<int> progress, completions;
    std::vector<Vyr::SR7265GraphEvent> points;
    std::vector<Vyr::SR7265CaptureEvent> captures;
    int interrogationsDone = 0, loads = 0, ticks = 0, virtualReferences = 0, finished = 0;
    /// Capture ends, and how many other events had come when the last one came.
    int ends = 0;
    std::size_t raisedBeforeEnd = 0;

    void Attach(Vyr::SR7265& lia)
    {
        lia.statusOutput.Connect(this, &JobEvents::OnStatus);
        lia.logOutput.Connect(this, &JobEvents::OnLog);
        lia.progressOutput.Connect(this, &JobEvents::OnProgress);
        lia.sweepCompleteOutput.Connect(this, &JobEvents::OnCompletion);
        lia.virtualReferenceOutput.Connect(this, &JobEvents::OnVirtualReference);
        lia.interrogationDoneOutput.Connect(this, &JobEvents::OnInterrogationDone);
        lia.pollTickOutput.Connect(this, &JobEvents::OnTick);
        lia.graphOutput.Connect(this, &JobEvents::OnPoint);
        lia.captureOutput.Connect(this, &JobEvents::OnCapture);
        lia.acquisitionFinishedOutput.Connect(this, &JobEvents::OnFinished);
        lia.captureEndOutput.Connect(this, &JobEvents::OnEnd);
        lia.connectionLostOutput.Connect(this, &JobEvents::OnLoss);
    }

    void OnStatus(const Vyr::ProcessStatusEvent& e) { Add(status, e.text); }
    void OnLog(const Vyr::ProcessStatusEvent& e) { Add(log, e.text); }
    void OnLoss(const Vyr::ProcessStatusEvent& e) { Add(losses, e.text); }
    void OnProgress(const Vyr::ProcessProgressEvent& e) { Add(progress, e.percent); }
    void OnCompletion(const Vyr::ProcessCompletionEvent& e) { Add(completions, e.code); }
    void OnPoint(const Vyr::SR7265GraphEvent& e) { Add(points, e); }
    void OnCapture(const Vyr::SR7265CaptureEvent& e) { Add(captures, e); }
    void OnVirtualReference(const Plexcast::NotifyEvent&) { Count(virtualReferences); }
    void OnInterrogationDone(const Plexcast::NotifyEvent&) { Count(interrogationsDone); }
    void OnTick(const Plexcast::NotifyEvent&) { Count(ticks); }
    void OnFinished(const Plexcast::NotifyEvent&) { Count(finished); }
    void OnEnd(const Plexcast::NotifyEvent&)
    {
        std::lock_guard<std::mutex> l(lock);
        ++ends;
        raisedBeforeEnd = raised;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> l(lock);
        status.clear();
        log.clear();
        losses.clear();
        progress.clear();
        completions.clear();
        points.clear();
        captures.clear();
        interrogationsDone = loads = ticks = virtualReferences = finished = ends = 0;
        raised = raisedBeforeEnd = 0;
    }

    /// A copy of any member, taken under the lock.
    template <typename T> T Get(const T& member)
    {
        std::lock_guard<std::mutex> l(lock);
        return member;
    }
    /// Pumps the GUI thread until the condition holds (read under the lock).
    bool Until(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return InstrumentTest::PumpUntil(
            [&] {
                std::lock_guard<std::mutex> l(lock);
                return condition();
            },
            timeoutMs);
    }
    bool StatusSeen(const std::string& text)
    {
        return std::find(status.begin(), status.end(), text) != status.end();
    }
    /// One capture end, and nothing raised after it.
    bool EndedLast()
    {
        std::lock_guard<std::mutex> l(lock);
        return ends == 1 && raisedBeforeEnd == raised;
    }

private:
    template <typename T> void Add(std::vector<T>& v, const T& x)
    {
        std::lock_guard<std::mutex> l(lock);
        v.push_back(x);
        ++raised;
    }
    void Count(int& n)
    {
        std::lock_guard<std::mutex> l(lock);
        ++n;
        ++raised;
    }
    std::size_t raised = 0; // every event but the capture ends
};

/// Sets the simulated amplifier's frequency sweep: linear from 100 Hz to 200 Hz in 10 Hz
/// steps, a step every 100 ms.
inline void SetLinearFrequencySweep(Vyr::Sim7265::Simulator& sim)
{
    sim.ModifySettings([](Vyr::Sim7265::Settings& s) {
        s.freqStartMilli = 100000;
        s.freqStopMilli = 200000;
        s.freqStep = 10.0;
        s.freqLaw = 1;
        s.sweepRateMilli = 100;
    });
}

/// Waits (without pumping) until the simulated amplifier has received `line`.
inline bool WaitForReceived(Vyr::Sim7265::Simulator& sim, const std::string& line,
                            int timeoutMs = 30000)
{
    const long long end = InstrumentTest::NowMs() + timeoutMs;
    do {
        const auto lines = sim.ReceivedLines();
        if (std::find(lines.begin(), lines.end(), line) != lines.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (InstrumentTest::NowMs() < end);
    return false;
}

/// A bench on a scripted instrument whose replies a test chooses as raw bytes: a line
/// answers what is set for it, any other line nothing (its read times out after 300 ms).
class ScriptedLia : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bench.opened);
        lia.SetTimeout(300);
    }

    /// The raw bytes the instrument answers to `line`.
    void Answer(const std::string& line, const std::string& bytes)
    {
        bench.instrument.On(line, TestSupport::Raw(bytes));
        answered.insert(line);
    }

    /// Forgets every answer: lines get no reply again.
    void ClearAnswers()
    {
        for (const auto& line : answered)
            bench.instrument.Forget(line);
        answered.clear();
    }

    /// The command lines received since the last call (or the open).
    std::vector<std::string> Lines()
    {
        const auto lines = bench.check->Lines();
        bench.check->Mark();
        return lines;
    }

    TestSupport::DriverBench<Vyr::SR7265> bench{"7265"};
    Vyr::SR7265& lia = bench.driver;
    std::set<std::string> answered;
};

} // namespace Sr7265Test
