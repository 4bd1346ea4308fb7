// Queries through our VISA client to the simulated 726x over VXI-11 (as a gateway's GPIB
// device), beside the same queries to the scripted instrument over VXI-11 from the same
// run; the simulator's HiSLIP figure for comparison. The simulator should never be the
// slow end: its VXI-11 query rate is meant to be at least 0.8 of the scripted one's.
#include "bench/support/Ratio.h"
#include "bench/support/VisaQueries.h"
#include "platform/visa/visa.h"
#include "tools/loopback/Server.h"
#include "tools/sim7265/SimServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr char kQuery[] = "ID\n";

/// A resource file naming the VXI-11 core port, for as long as it lives.
class ResourceLine
{
public:
    explicit ResourceLine(const std::string& line)
        : path_("/tmp/vyr-bench-sim-" + std::to_string(::getpid()) + ".rsrc")
    {
        std::ofstream(path_) << line << "\n";
        ::setenv("VYR_VISA_RESOURCES", path_.c_str(), 1);
    }
    ~ResourceLine()
    {
        ::unsetenv("VYR_VISA_RESOURCES");
        ::unlink(path_.c_str());
    }

private:
    std::string path_;
};

void Queries(benchmark::State& state, const std::string& name)
{
    ViSession rm = 0, vi = 0;
    if (viOpenDefaultRM(&rm) < 0 || viOpen(rm, name.c_str(), VI_NULL, 2000, &vi) < 0) {
        state.SkipWithError("cannot open the session");
        if (rm)
            viClose(rm);
        return;
    }
    VyrBench::QueryLoop(state, vi, kQuery);
    state.SetItemsProcessed(state.iterations());
    viClose(rm);
}

void BM_SimulatorVxi11Query(benchmark::State& state)
{
    Vyr::Sim7265::SimServer sim;
    if (!sim.StartVxi11()) {
        state.SkipWithError("cannot start the simulator");
        return;
    }
    ResourceLine file(sim.Vxi11ResourceLine());
    Queries(state, sim.Vxi11ResourceName());
}

void BM_SimulatorHislipQuery(benchmark::State& state)
{
    Vyr::Sim7265::SimServer sim;
    if (!sim.StartHislip()) {
        state.SkipWithError("cannot start the simulator");
        return;
    }
    Queries(state, sim.HislipResourceName());
}

void BM_ScriptedVxi11Query(benchmark::State& state)
{
    // The simulator's answer to the same line, from a handler that does nothing else.
    Vyr::Loopback::Server server(
        [](const std::string&) { return Vyr::Loopback::Reply::Raw("7265\r\n"); });
    if (!server.StartVxi11({"gpib0,12"})) {
        state.SkipWithError("cannot start the scripted instrument");
        return;
    }
    ResourceLine file(server.Vxi11ResourceLine());
    Queries(state, server.Vxi11ResourceName());
}

} // namespace

BENCHMARK(BM_SimulatorVxi11Query)->UseRealTime();
BENCHMARK(BM_ScriptedVxi11Query)->UseRealTime();
BENCHMARK(BM_SimulatorHislipQuery)->UseRealTime();

int main(int argc, char** argv)
{
    return VyrBench::RunWithRatios(argc, argv,
                                   {{"BM_SimulatorVxi11Query", "BM_ScriptedVxi11Query",
                                     "simulator vs scripted VXI-11 query", VyrBench::Speed, 0.8}});
}
