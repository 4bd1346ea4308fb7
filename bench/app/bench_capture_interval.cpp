// The fastest storage interval at which a full-length capture loses no point: the whole
// window (Start, the driver's capture thread, the Async recorder and the live plot) against
// the in-process simulated amplifier over loopback HiSLIP. The amplifier's clock runs ten
// times faster than real time, so its intervals of 5 ms and more stand for real intervals
// of 0.5 ms and more; the intervals are tried from the fastest up and the first one whose
// Async record holds every point is the result. Prints one line per interval tried.
#include "app/MainWindow.h"
#include "app/forms/MainWindowForm.h"
#include "tools/sim7265/SimServer.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

constexpr double TimeScale = 10.0;
// X, Y, Mag and Phase with the sensitivity: five curves, 32768 / 5 points.
constexpr int FullLength = 6553;

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Result
{
    size_t delivered = 0;
    double seconds = 0;
    bool complete = false;
};

Result Capture(MainWindow& window, int simIntervalMs)
{
    MainWindowForm& f = *window.form;
    f.CaptureRecordIntervalEdit->setText(QString::number(simIntervalMs));
    f.CaptureRecordLengthEdit->setText(QString::number(FullLength));
    const auto start = std::chrono::steady_clock::now();
    f.CaptureRecordStartButton->click();
    Result r;
    const double realSeconds = FullLength * simIntervalMs / 1000.0 / TimeScale;
    r.complete = PumpUntil([&] { return f.CaptureRecordStartButton->isEnabled(); },
                           int(realSeconds * 1000) + 60000);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto& series = window.asyncDataset.series.series;
    r.delivered = series.empty() ? 0 : series[0].count;
    if (!r.complete)
        f.CaptureRecordStopButton->click();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    const std::string folder = Poco::TemporaryFile::tempName() + "/";
    Poco::File(folder).createDirectories();
    const std::string resources = folder + "visa-resources";
    const std::string settings = folder + "Settings.ini";
    setenv("VYR_VISA_RESOURCES", resources.c_str(), 1);
    std::ofstream(settings) << "Mask=2\n";
    if (chdir(folder.c_str()) != 0)
        return 1;

    Vyr::Sim7265::Simulator::Options options;
    options.timeScale = TimeScale;
    Vyr::Sim7265::SimServer lia(options);
    if (!lia.StartHislip())
        return 1;
    std::ofstream(resources) << lia.HislipResourceName() << "\n";
    lia.Instrument().SetSignal(Vyr::Sim7265::Signal::Loopback(0.3, 30.0));

    int fastest = 0;
    {
        auto window = std::make_unique<MainWindow>(nullptr, settings);
        MainWindowForm& f = *window->form;
        if (!PumpUntil([&] { return f.ModelLabel->text() == "7265"; }, 30000)) {
            std::printf("the simulated amplifier was not opened\n");
            return 1;
        }
        f.MainTab->setCurrentWidget(f.CaptureTab);
        for (QCheckBox* box :
             {f.CaptureXCheckBox, f.CaptureYCheckBox, f.CaptureMagCheckBox, f.CapturePhaseCheckBox})
            box->setChecked(true);
        f.CaptureBinaryCheckBox->setChecked(true);
        f.CaptureRecordModeComboBox->setCurrentIndex(0);
        f.PlotGroupBox->setChecked(false);

        std::printf("full-length capture of %d points (X, Y, Mag, Phase), amplifier clock x%g\n",
                    FullLength, TimeScale);
        for (const int simInterval : {5, 10, 20, 25, 30, 40, 80}) {
            const Result r = Capture(*window, simInterval);
            const double real = simInterval / TimeScale;
            std::printf("interval %5.2f ms (real time): %zu of %d points delivered%s, %.1f s\n",
                        real, r.delivered, FullLength, r.complete ? "" : " (did not complete)",
                        r.seconds);
            std::fflush(stdout);
            if (r.complete && r.delivered == size_t(FullLength)) {
                fastest = simInterval;
                break;
            }
        }
    }
    if (fastest > 0)
        std::printf("fastest lossless storage interval: %.2f ms real time (%d ms on the "
                    "amplifier's x%g clock)\n",
                    fastest / TimeScale, fastest, TimeScale);
    else
        std::printf("no interval up to 8 ms real time was lossless\n");
    try {
        Poco::File(folder).remove(true);
    } catch (...) {
    }
    return 0;
}
