// Events per second from a worker thread to a handler on the GUI thread: through a
// thunked output, and through a plain Qt queued signal carrying the same payload.
// Each iteration a worker raises range(0) events while the GUI thread runs its loop
// until all have arrived.
#include "framework/core/EventThunker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <benchmark/benchmark.h>
#include <thread>

namespace {

struct Sample
{
    int index = 0;
    double value = 0.0;
};

} // namespace

Q_DECLARE_METATYPE(Sample)

namespace {

class SampleEvent : public Plexcast::Event
{
public:
    explicit SampleEvent(const Sample& s) : sample(s) {}
    Sample sample;
};

struct EventCounter
{
    int received = 0;
    double sum = 0.0;
    void OnSample(const SampleEvent& e)
    {
        ++received;
        sum += e.sample.value;
    }
};

void PumpUntil(const int& received, int wanted)
{
    while (received < wanted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

} // namespace

class SampleEmitter : public QObject
{
    Q_OBJECT
signals:
    void sample(const Sample& s);
};

class SampleReceiver : public QObject
{
    Q_OBJECT
public:
    int received = 0;
    double sum = 0.0;
public slots:
    void onSample(const Sample& s)
    {
        ++received;
        sum += s.value;
    }
};

static void BM_ThunkedOutputWorkerToGui(benchmark::State& state)
{
    const int n = int(state.range(0));
    EventCounter counter;
    Plexcast::ThunkedEventHandler<SampleEvent> output;
    output.Connect(&counter, &EventCounter::OnSample);
    for (auto _ : state) {
        counter.received = 0;
        std::thread worker([&] {
            for (int i = 0; i < n; ++i)
                output.Fire(SampleEvent(Sample{i, 0.5 * i}));
        });
        PumpUntil(counter.received, n);
        worker.join();
    }
    benchmark::DoNotOptimize(counter.sum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ThunkedOutputWorkerToGui)->Arg(100)->Arg(10000)->UseRealTime();

static void BM_QtQueuedSignalWorkerToGui(benchmark::State& state)
{
    const int n = int(state.range(0));
    SampleEmitter emitter;
    SampleReceiver receiver;
    QObject::connect(&emitter, &SampleEmitter::sample, &receiver, &SampleReceiver::onSample,
                     Qt::QueuedConnection);
    for (auto _ : state) {
        receiver.received = 0;
        std::thread worker([&] {
            for (int i = 0; i < n; ++i)
                emit emitter.sample(Sample{i, 0.5 * i});
        });
        PumpUntil(receiver.received, n);
        worker.join();
    }
    benchmark::DoNotOptimize(receiver.sum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QtQueuedSignalWorkerToGui)->Arg(100)->Arg(10000)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<Sample>("Sample");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_thunker.moc"
