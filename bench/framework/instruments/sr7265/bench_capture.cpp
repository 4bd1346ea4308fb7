// The 726x driver's capture against the in-process simulated amplifier over loopback
// HiSLIP: points per second delivered as graph events during a full-length capture, and
// the time to dump and decode every curve of a full buffer in text and in binary.
#include "bench/support/HislipRecord.h"
#include "framework/instruments/sr7265/SR7265.h"
#include "tools/sim7265/SimServer.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

// The buffer holds 32768 points: one curve with its sensitivity curve 16384 of them, all
// sixteen dumped curves 2048 each.
constexpr int FullLengthOneCurve = 16384;
constexpr int FullLengthAllCurves = 2048;
constexpr int OneCurveMask = 0x11;    // X and its sensitivity
constexpr int AllCurvesMask = 0xFFFF; // bits 0 to 15

struct Counter
{
    std::atomic<int> points{0};
    std::atomic<int> captures{0};
    void OnPoint(const Vyr::SR7265GraphEvent&) { ++points; }
    void OnCapture(const Vyr::SR7265CaptureEvent&) { ++captures; }
};

/// Runs the GUI thread's events (the thunked outputs) until done or the deadline.
void PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Open(Vyr::SR7265& lia, Vyr::Sim7265::SimServer& server)
{
    server.StartHislip();
    lia.SetResources({VyrBench::HislipRecord(server.HislipResourceName(), "7265")});
    lia.Open();
}

void BM_CaptureGraphEvents(benchmark::State& state)
{
    Vyr::Sim7265::Simulator::Options options;
    // Ten times real time: 16384 points in about 8 s, so that the acquisition outlasts
    // the live reading and every point the driver can read is delivered.
    options.timeScale = 10.0;
    Vyr::Sim7265::SimServer server(options);
    Vyr::SR7265 lia;
    Open(lia, server);
    Counter counter;
    lia.graphOutput.Connect(&counter, &Counter::OnPoint);
    lia.captureOutput.Connect(&counter, &Counter::OnCapture);
    long long points = 0;
    for (auto _ : state) {
        counter.points = 0;
        counter.captures = 0;
        lia.curveBuffer.SetCurveLength(FullLengthOneCurve);
        lia.curveBuffer.SetStorageInterval(5);
        lia.curveBuffer.DefineCurves(OneCurveMask);
        lia.binaryTransfer = true;
        lia.curveBuffer.TakeData();
        PumpUntil([&] { return counter.captures.load() == 1; }, 600000);
        points += counter.points.load();
    }
    state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
    lia.StopThreads();
}

void BM_DumpAndDecodeEveryCurve(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    Vyr::Sim7265::Simulator::Options options;
    options.manualTime = true;
    Vyr::Sim7265::SimServer server(options);
    Vyr::SR7265 lia;
    Open(lia, server);
    lia.curveBuffer.SetCurveLength(FullLengthAllCurves);
    lia.curveBuffer.SetStorageInterval(5);
    lia.curveBuffer.DefineCurves(AllCurvesMask);
    lia.Send("TD");                   // filled by stepping time, without the capture job
    lia.curveBuffer.GetCurveLength(); // the acquisition has begun when this is answered
    server.Instrument().StepTime(FullLengthAllCurves * 0.005 + 1.0);
    if (lia.curveBuffer.GetCurveStatus().points != FullLengthAllCurves) {
        state.SkipWithError("the curve buffer is not full");
        return;
    }
    for (auto _ : state) {
        auto curves = lia.curveBuffer.DumpCapture(binary);
        benchmark::DoNotOptimize(curves);
    }
    state.SetLabel(binary ? "binary (DCB)" : "text (DC.)");
    state.SetItemsProcessed(state.iterations() * 15 * FullLengthAllCurves);
}

BENCHMARK(BM_CaptureGraphEvents)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DumpAndDecodeEveryCurve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
