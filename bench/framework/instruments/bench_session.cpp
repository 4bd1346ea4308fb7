// A query through the session layer (VisaScpi::Query: write, the read on the I/O path,
// the events and the trimming) against the same exchange done bare with viWrite and
// viRead, on one HiSLIP session to the loopback server over 127.0.0.1. The session is
// measured as the application uses it (nothing bound to its read-wait output) and with a
// listener bound to that output, so that every read is handed to the I/O thread.
#include "bench/support/HislipRecord.h"
#include "bench/support/Ratio.h"
#include "framework/instruments/VisaScpi.h"
#include "tools/loopback/Server.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <string>

namespace {

const std::string kReply = "Vyr,Loopback,0,1.0";

Vyr::Loopback::Reply Answer(const std::string& line)
{
    return Vyr::Loopback::Reply::Text(line == "*IDN?" ? kReply : "0");
}

// The server keeps a short log: its bookkeeping stands for an instrument's own work.
Vyr::Loopback::ServerOptions ShortLog()
{
    Vyr::Loopback::ServerOptions options;
    options.logCapacity = 1000;
    return options;
}

class Session : public Vyr::VisaScpi
{
public:
    ViSession Handle() const { return session; }
};

struct WaitCounter
{
    long long waits = 0;
    void OnReadWait(const Plexcast::NotifyEvent&) { ++waits; }
};

bool Open(Session& scpi, const Vyr::Loopback::Server& server)
{
    scpi.SetResources({VyrBench::HislipRecord(server.HislipResourceName(), "Loopback")});
    scpi.Open();
    return scpi.IsOpen();
}

void SessionQueries(benchmark::State& state, bool waitListener)
{
    Vyr::Loopback::Server server(Answer, ShortLog());
    Session scpi;
    WaitCounter counter;
    if (waitListener)
        scpi.readWaitOutput.Connect(&counter, &WaitCounter::OnReadWait);
    if (!server.StartHislip() || !Open(scpi, server)) {
        state.SkipWithError("cannot open the session");
        return;
    }
    for (auto _ : state) {
        if (scpi.Query("*IDN?") != kReply) {
            state.SkipWithError("wrong reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["waitEvents"] = double(counter.waits);
}

void BM_SessionQuery(benchmark::State& state)
{
    SessionQueries(state, false);
}

void BM_SessionQueryWaitListener(benchmark::State& state)
{
    SessionQueries(state, true);
}

void BM_BareQuery(benchmark::State& state)
{
    Vyr::Loopback::Server server(Answer, ShortLog());
    Session scpi; // opened the same way; then only its VISA handle is used
    if (!server.StartHislip() || !Open(scpi, server)) {
        state.SkipWithError("cannot open the session");
        return;
    }
    const ViSession vi = scpi.Handle();
    static const char query[] = "*IDN?\n";
    ViByte reply[256];
    for (auto _ : state) {
        ViUInt32 n = 0;
        viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &n);
        if (viRead(vi, reply, sizeof reply, &n) < 0 || n != kReply.size() + 1) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SessionQuery)->UseRealTime();
BENCHMARK(BM_SessionQueryWaitListener)->UseRealTime();
BENCHMARK(BM_BareQuery)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return VyrBench::RunWithRatios(argc, argv,
                                   {{"BM_SessionQuery", "BM_BareQuery",
                                     "session query vs bare viWrite+viRead", VyrBench::Speed, 0.8},
                                    {"BM_SessionQueryWaitListener", "BM_BareQuery",
                                     "the same, reads on the I/O thread", VyrBench::Speed, 0.8}});
}
