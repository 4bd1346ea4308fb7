// Events per second from a worker thread to a handler on the GUI thread: through a
// thunked output, and through a plain Qt queued signal carrying the same payload. Each
// iteration the worker (one thread for the whole benchmark) raises range(0) events while
// the GUI thread runs its loop until all have arrived.
#include "bench/support/Ratio.h"
#include "framework/core/EventThunker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <functional>
#include <mutex>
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

/// A thread that runs one burst each time it is asked, so that starting a thread is not
/// part of what is measured.
class Worker
{
public:
    explicit Worker(std::function<void()> burst)
        : burst(std::move(burst)), thread([this] { Run(); })
    {
    }
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> l(m);
            quit = true;
        }
        cv.notify_all();
        thread.join();
    }
    void Go()
    {
        {
            std::lock_guard<std::mutex> l(m);
            ++requested;
        }
        cv.notify_all();
    }
    /// Waits until every requested burst has been raised.
    void Finish()
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return finished == requested; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> l(m);
        for (;;) {
            cv.wait(l, [&] { return quit || finished < requested; });
            if (quit)
                return;
            l.unlock();
            burst();
            l.lock();
            ++finished;
            cv.notify_all();
        }
    }

    std::function<void()> burst;
    std::mutex m;
    std::condition_variable cv;
    long requested = 0, finished = 0;
    bool quit = false;
    std::thread thread;
};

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
    Worker worker([&] {
        for (int i = 0; i < n; ++i)
            output.Fire(SampleEvent(Sample{i, 0.5 * i}));
    });
    for (auto _ : state) {
        counter.received = 0;
        worker.Go();
        PumpUntil(counter.received, n);
        worker.Finish();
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
    Worker worker([&] {
        for (int i = 0; i < n; ++i)
            emit emitter.sample(Sample{i, 0.5 * i});
    });
    for (auto _ : state) {
        receiver.received = 0;
        worker.Go();
        PumpUntil(receiver.received, n);
        worker.Finish();
    }
    benchmark::DoNotOptimize(receiver.sum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QtQueuedSignalWorkerToGui)->Arg(100)->Arg(10000)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<Sample>("Sample");
    return VyrBench::RunWithRatios(
        argc, argv,
        {{"BM_ThunkedOutputWorkerToGui/100", "BM_QtQueuedSignalWorkerToGui/100",
          "thunker vs Qt queued signal, bursts of 100", VyrBench::Speed, 2.0},
         {"BM_ThunkedOutputWorkerToGui/10000", "BM_QtQueuedSignalWorkerToGui/10000",
          "thunker vs Qt queued signal, bursts of 10000", VyrBench::Speed, 2.0}});
}

#include "bench_thunker.moc"
