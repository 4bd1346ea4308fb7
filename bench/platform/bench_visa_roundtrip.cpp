// Query round trips per second through our VISA layer to the loopback server, over
// HiSLIP on 127.0.0.1 and over a pseudo-terminal.
#include "platform/visa/visa.h"
#include "tools/loopback/Server.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

Vyr::Loopback::Reply Answer(const std::string& line)
{
    return Vyr::Loopback::Reply::Text(line == "*IDN?" ? "Vyr,Loopback,0,1.0" : "0");
}

void RoundTrips(benchmark::State& state, bool hislip)
{
    Vyr::Loopback::Server server(Answer);
    if (!(hislip ? server.StartHislip() : server.StartPty())) {
        state.SkipWithError("cannot start the loopback server");
        return;
    }
    const std::string name = hislip ? server.HislipResourceName() : server.PtyResourceName();
    ViSession rm = 0, vi = 0;
    if (viOpenDefaultRM(&rm) < 0 || viOpen(rm, name.c_str(), VI_NULL, 2000, &vi) < 0) {
        state.SkipWithError("cannot open the session");
        return;
    }
    static const char query[] = "*IDN?\n";
    ViByte reply[256];
    for (auto _ : state) {
        ViUInt32 n = 0;
        viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &n);
        if (viRead(vi, reply, sizeof reply, &n) < 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
    viClose(rm);
}

void BM_HislipQuery(benchmark::State& state)
{
    RoundTrips(state, true);
}
void BM_SerialPtyQuery(benchmark::State& state)
{
    RoundTrips(state, false);
}

} // namespace

BENCHMARK(BM_HislipQuery)->UseRealTime();
BENCHMARK(BM_SerialPtyQuery)->UseRealTime();
BENCHMARK_MAIN();
