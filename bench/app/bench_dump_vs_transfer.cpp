// The curve dump at the end of a capture (5 curves x 6553 points, dumped, decoded, scaled
// and written to a Sync record, as the window does) against the transfer of the same
// replies alone over the same loopback HiSLIP session, in binary and in text. Two more
// lines show what the record alone costs against the same transfer: the window's recorder
// writing curves already dumped, and the same folder, format text and field bytes written
// with the fewest plain file calls.
#include "app/KstGraph.h"
#include "bench/support/HislipRecord.h"
#include "bench/support/Ratio.h"
#include "framework/instruments/sr7265/SR7265.h"
#include "tools/sim7265/SimServer.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <QApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// X, Y, Mag and Phase with the sensitivity: five curves, 32768 / 5 points.
constexpr int FullLength = 6553;
constexpr int Mask = 0x1F;
constexpr int DumpedBits[] = {0, 1, 2, 3, 4};

struct Fixture
{
    Fixture() : server(Options())
    {
        server.StartHislip();
        lia.SetResources({VyrBench::HislipRecord(server.HislipResourceName(), "7265")});
        lia.Open();
        lia.curveBuffer.SetCurveLength(FullLength);
        lia.curveBuffer.SetStorageInterval(5);
        lia.curveBuffer.DefineCurves(Mask);
        lia.Send("TD");                   // filled by stepping time, without the capture job
        lia.curveBuffer.GetCurveLength(); // the acquisition has begun when this is answered
        server.Instrument().StepTime(FullLength * 0.005 + 1.0);
        const int stored = lia.curveBuffer.GetCurveStatus().points;
        if (stored != FullLength)
            throw std::runtime_error("the curve buffer holds " + std::to_string(stored) +
                                     " points, not " + std::to_string(FullLength));
    }
    ~Fixture() { lia.StopThreads(); }

    static Vyr::Sim7265::Simulator::Options Options()
    {
        Vyr::Sim7265::Simulator::Options options;
        options.manualTime = true;
        return options;
    }

    Vyr::Sim7265::SimServer server;
    Vyr::SR7265 lia;
};

std::unique_ptr<Fixture> shared; // made and ended inside main, with the application

Fixture& Shared()
{
    return *shared;
}

std::string RecordFolder()
{
    static const std::string folder = Poco::TemporaryFile::tempName() + "/";
    return folder;
}

// X, Y, Mag and Phase, each with every point (the sensitivity scales them).
bool Whole(const std::vector<std::vector<float>>& curves)
{
    if (curves.size() != 4)
        return false;
    for (const auto& curve : curves)
        if (curve.size() != std::size_t(FullLength))
            return false;
    return true;
}

void BM_DumpToRecord(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    Fixture& f = Shared();
    KstGraph sync;
    static int round = 0;
    const std::vector<CaptureChannel> channels = f.lia.curveBuffer.CurveList();
    for (auto _ : state) {
        sync.setChannels(channels); // as at each Start: the series begin empty
        auto curves = f.lia.curveBuffer.DumpCapture(binary);
        if (!Whole(curves)) {
            state.SkipWithError("short curves");
            break;
        }
        if (!sync.openDirfile(RecordFolder() + std::to_string(round++) + "/Sync/", true)) {
            state.SkipWithError(sync.error().c_str());
            break;
        }
        sync.series.AppendColumns(curves);
        sync.closeDirfile();
    }
    state.SetLabel(binary ? "binary (DCB)" : "text (DC.)");
}

// Curves dumped once, for the lines that time the record alone.
const std::vector<std::vector<float>>& DumpedCurves()
{
    static const std::vector<std::vector<float>> curves =
        Shared().lia.curveBuffer.DumpCapture(true);
    return curves;
}

void BM_RecordAlone(benchmark::State& state)
{
    const auto& curves = DumpedCurves();
    if (!Whole(curves)) {
        state.SkipWithError("short curves");
        return;
    }
    KstGraph sync;
    const std::vector<CaptureChannel> channels = Shared().lia.curveBuffer.CurveList();
    static int round = 0;
    for (auto _ : state) {
        sync.setChannels(channels);
        if (!sync.openDirfile(RecordFolder() + "r" + std::to_string(round++) + "/Sync/", true)) {
            state.SkipWithError(sync.error().c_str());
            break;
        }
        sync.series.AppendColumns(curves);
        sync.closeDirfile();
    }
    state.SetLabel("the window's recorder, curves already dumped");
}

bool WriteFile(int folder, const std::string& name, const void* data, std::size_t size)
{
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, data, size) == static_cast<ssize_t>(size);
    return ::close(fd) == 0 && whole;
}

// The floor under any dirfile writer: the experiment folder and its "Sync" folder, the
// format text the recorder writes, and each field's bytes, one create, write and close each.
void BM_PlainFiles(benchmark::State& state)
{
    const auto& curves = DumpedCurves();
    const std::string sample = RecordFolder() + "sample/Sync/";
    KstGraph recorder;
    const std::vector<CaptureChannel> channels = Shared().lia.curveBuffer.CurveList();
    recorder.setChannels(channels);
    if (!Whole(curves) || !recorder.openDirfile(sample, true)) {
        state.SkipWithError("no sample record");
        return;
    }
    recorder.series.AppendColumns(curves);
    recorder.closeDirfile();
    std::ifstream in(sample + "format");
    const std::string format{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<std::string> fields = recorder.fields();
    static int round = 0;
    for (auto _ : state) {
        const std::string experiment = RecordFolder() + "p" + std::to_string(round++);
        const std::string folder = experiment + "/Sync";
        bool written = ::mkdir(experiment.c_str(), 0777) == 0 && ::mkdir(folder.c_str(), 0777) == 0;
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        written = written && dir >= 0 && WriteFile(dir, "format", format.data(), format.size());
        for (std::size_t i = 0; written && i < fields.size(); ++i)
            written = WriteFile(dir, fields[i], curves[i].data(), curves[i].size() * sizeof(float));
        if (dir >= 0)
            ::close(dir);
        if (!written) {
            state.SkipWithError("plain write failed");
            break;
        }
    }
    state.SetLabel("the same record by plain file calls");
}

void BM_DumpAlone(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    Fixture& f = Shared();
    for (auto _ : state) {
        auto curves = f.lia.curveBuffer.DumpCapture(binary);
        if (!Whole(curves)) {
            state.SkipWithError("short curves");
            break;
        }
        benchmark::DoNotOptimize(curves);
    }
    state.SetLabel(binary ? "binary (DCB), no record" : "text (DC.), no record");
}

void BM_TransferAlone(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    Fixture& f = Shared();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int bit : DumpedBits) {
            Vyr::ScpiBase::IoLock lock(f.lia);
            if (binary || bit == 4) {
                bytes += f.lia.Query("DCB " + std::to_string(bit), true).size();
                continue;
            }
            f.lia.Send("DC. " + std::to_string(bit));
            int lines = 0;
            while (lines < FullLength) {
                const std::string reply = f.lia.Read(true);
                if (reply.empty())
                    break;
                bytes += reply.size();
                for (char c : reply)
                    lines += c == '\n';
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetLabel(binary ? "binary (DCB)" : "text (DC.)");
}

BENCHMARK(BM_DumpToRecord)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpAlone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferAlone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFiles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    shared = std::make_unique<Fixture>();
    const int rc =
        VyrBench::RunWithRatios(argc, argv,
                                {{"BM_DumpToRecord/1", "BM_TransferAlone/1",
                                  "binary dump to record vs transfer", VyrBench::Time, 1.2},
                                 {"BM_DumpToRecord/0", "BM_TransferAlone/0",
                                  "text dump to record vs transfer", VyrBench::Time, 2.0},
                                 // What 1.2x leaves for the record beside the transfer.
                                 {"BM_RecordAlone", "BM_TransferAlone/1",
                                  "record alone vs binary transfer", VyrBench::Time, 0.2},
                                 {"BM_PlainFiles", "BM_TransferAlone/1",
                                  "plain file calls vs binary transfer", VyrBench::Time, 0.2}});
    shared.reset();
    try {
        Poco::File(RecordFolder()).remove(true);
    } catch (const Poco::Exception&) {
    }
    return rc;
}
