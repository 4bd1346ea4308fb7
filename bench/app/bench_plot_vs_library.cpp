// The live plot's update (4 channels, the last n samples, axes fitted, replotted) against
// the plotting library's own work for the same picture: the same sorted data set on four
// graphs and one replot. Before each round a capture's worth of new rows arrives (a
// replot interval at 3000 points a second), untimed: the window slides on. Each round
// starts once the plot's replot interval has passed, so that the update replots at once.
#include "app/QuickGraph.h"
#include "bench/support/Ratio.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int Channels = 4;
constexpr int RowsPerRound = 100;

std::vector<CaptureChannel> FourChannels()
{
    return {{"X", "Volts"}, {"Y", "Volts"}, {"Mag", "Volts"}, {"Phase", "deg"}};
}

float Sample(int channel, int k)
{
    return float(std::sin(k * 1e-3 + channel) * (channel + 1));
}

void BM_LivePlotUpdate(benchmark::State& state)
{
    const int n = int(state.range(0));
    QWidget window;
    window.resize(800, 500);
    auto* plot = new QCustomPlot(&window);
    plot->resize(800, 500);
    QuickGraph graph;
    graph.setup(&window, plot, "Measurement Results");
    graph.setChannels(FourChannels());
    for (int k = 0; k < n; ++k)
        graph.series.AppendRow({Sample(0, k), Sample(1, k), Sample(2, k), Sample(3, k)});
    graph.updatePlot(std::size_t(n));
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    int next = n;
    for (auto _ : state) {
        state.PauseTiming();
        for (int r = 0; r < RowsPerRound; ++r, ++next)
            graph.series.AppendRow(
                {Sample(0, next), Sample(1, next), Sample(2, next), Sample(3, next)});
        while (sinceUpdate.elapsed() < 40)
            QThread::msleep(1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        graph.updatePlot(std::size_t(n));
        sinceUpdate.start();
    }
}

void BM_LibraryReplot(benchmark::State& state)
{
    const int n = int(state.range(0));
    QWidget window;
    window.resize(800, 500);
    auto* plot = new QCustomPlot(&window);
    plot->resize(800, 500);
    std::vector<QVector<double>> values(Channels, QVector<double>(n));
    QVector<double> keys(n);
    for (int k = 0; k < n; ++k) {
        keys[k] = k;
        for (int c = 0; c < Channels; ++c)
            values[std::size_t(c)][k] = Sample(c, k);
    }
    for (int c = 0; c < Channels; ++c)
        plot->addGraph();
    for (auto _ : state) {
        for (int c = 0; c < Channels; ++c)
            plot->graph(c)->setData(keys, values[std::size_t(c)], true);
        plot->rescaleAxes();
        plot->replot(QCustomPlot::rpRefreshHint);
    }
}

BENCHMARK(BM_LivePlotUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryReplot)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return VyrBench::RunWithRatios(argc, argv,
                                   {{"BM_LivePlotUpdate/100000", "BM_LibraryReplot/100000",
                                     "live plot vs library, 4 x 100k", VyrBench::Time, 1.5},
                                    {"BM_LivePlotUpdate/1000000", "BM_LibraryReplot/1000000",
                                     "live plot vs library, 4 x 1M", VyrBench::Time, 1.5}});
}
