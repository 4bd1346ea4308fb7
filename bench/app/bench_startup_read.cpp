// The read of the amplifier's whole state that follows the open's interrogation
// (ApplicationIo::ReadAllFromInstrument against the simulated 7265 over loopback HiSLIP),
// against the same exchanges made bare with viWrite and viRead on the same session: the
// lines one read sends, taken from the simulator's log, each written and its reply read.
// A third figure times the whole step as the program takes it after an open: the
// interrogation job, the read on the driver's support thread and the notification
// delivered to the window on the GUI thread.
#include "app/ApplicationIo.h"
#include "bench/support/HislipRecord.h"
#include "bench/support/Ratio.h"
#include "tools/sim7265/SimServer.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The window's side: counts the notifications of a state read, and ends a waiting event
/// loop once they reach `awaited`.
class QuietUi : public IUserInterface
{
public:
    void AppendLog(const std::string&) override {}
    void SetStatus(const std::string&) override {}
    void GuiToSettings() override {}
    void SettingsToGui() override {}
    void InstrumentListChanged() override {}
    void ConfigurationRead() override
    {
        if (++configurationReads >= awaited && waiting != nullptr)
            waiting->quit();
    }
    void MeasurementUpdated() override {}
    void VirtualReferenceEnabled() override {}
    void SweepComplete(const Vyr::ProcessCompletionEvent&) override {}
    void CaptureComplete(const Vyr::SR7265CaptureEvent&) override {}
    void ExperimentFinished() override {}
    void CaptureEnded() override {}
    void GraphAppend(const Vyr::SR7265GraphEvent&) override {}
    void SetProgress(int) override {}
    void InstrumentLost() override {}

    int configurationReads = 0;
    int awaited = 0;
    QEventLoop* waiting = nullptr;
};

/// The driver's VISA handle, for the bare exchanges.
struct SessionOf : Vyr::SR7265
{
    static ViSession Of(const Vyr::SR7265& driver)
    {
        return (driver.*(&SessionOf::session)).load();
    }
};

Vyr::Loopback::ServerOptions ShortLog()
{
    Vyr::Loopback::ServerOptions options;
    options.logCapacity = 1000;
    return options;
}

/// Runs the GUI thread's event loop, as the program does, until the window has been told
/// of `count` state reads; false after 20 s.
bool WaitForReads(QuietUi& ui, int count)
{
    if (ui.configurationReads < count) {
        QEventLoop loop;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        ui.awaited = count;
        ui.waiting = &loop;
        loop.exec();
        ui.waiting = nullptr;
    }
    return ui.configurationReads >= count;
}

struct Fixture
{
    Fixture() : server(Vyr::Sim7265::Simulator::Options(), ShortLog())
    {
        std::ofstream(SettingsFile()) << "Mask=2\n";
        if (!server.StartHislip()) {
            failure = "cannot start the simulator";
            return;
        }
        io = std::make_unique<ApplicationIo>(&ui, SettingsFile());
        io->instrument.scpi.SetResources(
            {VyrBench::HislipRecord(server.HislipResourceName(), "7265")});
        if (!io->Open(0) || !WaitForReads(ui, 1)) {
            failure = "cannot open the amplifier";
            return;
        }
        server.Instrument().ClearLog();
        io->ReadAllFromInstrument();
        lines = server.Instrument().ReceivedLines();
        server.Instrument().ClearLog();
    }
    ~Fixture()
    {
        io.reset();
        server.Stop();
    }

    std::string SettingsFile() const
    {
        return QDir(dir.path()).filePath("Settings.ini").toStdString();
    }

    QTemporaryDir dir;
    Vyr::Sim7265::SimServer server;
    QuietUi ui;
    std::unique_ptr<ApplicationIo> io;
    std::vector<std::string> lines; // what one read of the whole state sends
    std::string failure;
};

std::unique_ptr<Fixture> shared; // made and ended inside main, with the application

bool Ready(benchmark::State& state)
{
    if (!shared->failure.empty()) {
        state.SkipWithError(shared->failure.c_str());
        return false;
    }
    state.counters["exchanges"] = double(shared->lines.size());
    return true;
}

void BM_StateRead(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Fixture& f = *shared;
    for (auto _ : state) {
        f.io->ReadAllFromInstrument();
        f.server.Instrument().ClearLog();
    }
}

void BM_BareExchanges(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Fixture& f = *shared;
    const ViSession vi = SessionOf::Of(*f.io->driver);
    std::vector<std::string> written;
    for (const std::string& line : f.lines)
        written.push_back(line + "\n");
    ViByte reply[1024];
    for (auto _ : state) {
        Vyr::ScpiBase::IoLock lock(*f.io->driver);
        for (const std::string& line : written) {
            ViUInt32 n = 0;
            viWrite(vi, reinterpret_cast<ViConstBuf>(line.data()), ViUInt32(line.size()), &n);
            if (viRead(vi, reply, sizeof reply, &n) < 0 || n == 0) {
                state.SkipWithError(("no reply to " + line).c_str());
                return;
            }
        }
        f.server.Instrument().ClearLog();
    }
}

void BM_InterrogationAndStateRead(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Fixture& f = *shared;
    for (auto _ : state) {
        const int before = f.ui.configurationReads;
        f.io->driver->Interrogate("");
        if (!WaitForReads(f.ui, before + 1)) {
            state.SkipWithError("the state read did not end");
            return;
        }
        f.server.Instrument().ClearLog();
    }
}

BENCHMARK(BM_StateRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InterrogationAndStateRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    shared = std::make_unique<Fixture>();
    const int rc = VyrBench::RunWithRatios(
        argc, argv,
        {{"BM_StateRead", "BM_BareExchanges", "state read after open vs bare exchanges",
          VyrBench::Within, 0.040},
         {"BM_InterrogationAndStateRead", "BM_BareExchanges",
          "interrogation, read and notice vs bare", VyrBench::Within, 0.040}});
    shared.reset();
    return rc;
}
