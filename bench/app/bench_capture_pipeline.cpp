// Throughput of the capture path: each captured point goes into the Async recorder's
// series (one write and one flush per field) and the live plot's series, and the plot
// redraws its last 100 samples, as during a capture. Also the plot's redraw time with
// 100,000 samples per channel.
#include "app/KstGraph.h"
#include "app/QuickGraph.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

// The longest capture: the instrument's curve buffer holds 32768 points of one curve with
// its sensitivity, 16384 points; with four curves (X, Y, Mag, Phase and the sensitivity)
// 6553.
const std::vector<CaptureChannel> fourCurves = {
    {"X", "Volts"}, {"Y", "Volts"}, {"Mag", "Volts"}, {"Phase", "Degrees"}};

std::vector<float> point(size_t k, size_t channels)
{
    std::vector<float> row(channels);
    for (size_t c = 0; c < channels; ++c) {
        row[c] =
            static_cast<float>(std::sin(0.01 * static_cast<double>(k) + static_cast<double>(c)));
    }
    return row;
}

void BM_CapturePointsToDirfileAndPlot(benchmark::State& state)
{
    const size_t points = static_cast<size_t>(state.range(0));
    const std::vector<CaptureChannel> channels(fourCurves.begin(),
                                               fourCurves.begin() + state.range(1));
    QWidget window;
    QCustomPlot plot(&window);
    plot.resize(800, 500);
    window.show();
    QuickGraph graph;
    graph.setup(&window, &plot, "Measurement Results");
    const std::string folder = Poco::TemporaryFile::tempName() + "/";
    size_t run = 0;

    for (auto _ : state) {
        state.PauseTiming();
        KstGraph recorder;
        recorder.setChannels(channels);
        graph.setChannels(channels);
        recorder.openDirfile(folder + std::to_string(run++) + "/Async");
        state.ResumeTiming();
        for (size_t k = 0; k < points; ++k) {
            const std::vector<float> row = point(k, channels.size());
            recorder.series.AppendRow(row);
            graph.series.AppendRow(row);
            graph.updatePlot(100);
        }
        state.PauseTiming();
        recorder.closeDirfile();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points));
    state.counters["fields"] = static_cast<double>(channels.size());
    Poco::File(folder).remove(true);
}
BENCHMARK(BM_CapturePointsToDirfileAndPlot)
    ->Args({16384, 1})
    ->Args({6553, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime() // the flushes wait for the disk
    ->Iterations(1);

void BM_RedrawAtHundredThousandPoints(benchmark::State& state)
{
    QWidget window;
    QCustomPlot plot(&window);
    plot.resize(1200, 700);
    window.show();
    QuickGraph graph;
    graph.setup(&window, &plot, "Measurement Results");
    graph.setChannels(fourCurves);
    for (size_t k = 0; k < 100000; ++k) {
        graph.series.AppendRow(point(k, fourCurves.size()));
    }
    for (auto _ : state) {
        graph.updatePlot(100000);
    }
    state.counters["points"] = 100000;
}
BENCHMARK(BM_RedrawAtHundredThousandPoints)->Unit(benchmark::kMillisecond);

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
