#pragma once
// The query loop of the VISA benchmarks: one write and one read of the reply on an open
// session per iteration; a read that fails ends the run with an error.
#include "platform/visa/visa.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace VyrBench {

inline void QueryLoop(benchmark::State& state, ViSession vi, const char* query)
{
    const auto size = static_cast<ViUInt32>(std::strlen(query));
    ViByte reply[256];
    for (auto _ : state) {
        ViUInt32 n = 0;
        viWrite(vi, reinterpret_cast<ViConstBuf>(query), size, &n);
        if (viRead(vi, reply, sizeof reply, &n) < 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
}

} // namespace VyrBench
