// Shared pieces of the delay-line tests: a driver's state after its open, the completions
// a driver's worker raises, as delivered on the GUI thread, and row calls that wait for the
// one completion their job raises.
#pragma once

#include "framework/instruments/CommandShapes.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "framework/instruments/measurement/VisaDelayLineBase.h"
#include "support/DriverCase.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace DelayLineTest {

/// Completions as delivered, with the thread each came on.
struct CompletionSink
{
    std::vector<int> codes;
    std::vector<std::thread::id> threads;

    void On(const Vyr::ProcessCompletionEvent& e)
    {
        codes.push_back(e.code);
        threads.push_back(std::this_thread::get_id());
    }
    /// Runs the GUI thread's events until `count` completions have come in all.
    bool Came(std::size_t count)
    {
        return InstrumentTest::PumpUntil([&] { return codes.size() >= count; }, 20000);
    }
};

/// Opens the driver and, once it is open, syncs through its session, so that every line of
/// the open has been handled: its state then, the mode, the step and the range from bottom
/// to top ("normal 5e-13 0-6.25e-10"; "closed: " first when the open failed).
inline std::string OpenedState(Vyr::VisaDelayLineBase& d)
{
    d.Open();
    if (d.IsOpen())
        d.Query(Vyr::Loopback::ScriptedInstrument::kSyncLine);
    return std::string(d.IsOpen() ? "" : "closed: ") + (d.IsFineMode() ? "fine " : "normal ") +
           Vyr::StreamNumber(d.GetStep()) + " " + Vyr::StreamNumber(d.GetMinDelay()) + "-" +
           Vyr::StreamNumber(d.GetMaxDelay());
}

/// What CompletionOf gives when no completion came.
constexpr int kNoCompletion = std::numeric_limits<int>::min();

/// Runs `start` (it starts a job of the driver's worker) and waits for the one completion
/// the job raises, which must come on this (the GUI) thread and not within the call: its
/// code (kNoCompletion when none came).
template <class Driver, typename Start> int CompletionOf(Driver& d, Start start)
{
    CompletionSink sink;
    d.completionOutput.Connect(&sink, &CompletionSink::On);
    start();
    EXPECT_TRUE(sink.codes.empty()) << "delivered within the call";
    const bool came = sink.Came(1);
    d.completionOutput.Disconnect();
    EXPECT_TRUE(came) << "no completion";
    if (!came)
        return kNoCompletion;
    EXPECT_EQ(std::this_thread::get_id(), sink.threads[0]);
    return sink.codes[0];
}

/// A row's call (a call maker of DriverCase.h) whose job ends with `code`: its result.
template <typename F> auto Completed(int code, F call)
{
    return [code, call](auto& d) {
        TestSupport::Value result;
        EXPECT_EQ(code, CompletionOf(d, [&] { result = call(d); }));
        return result;
    };
}

/// A row's call that starts a job: the code of the job's completion is the row's result.
template <typename F> auto CodeOf(F start)
{
    return [start](auto& d) {
        return TestSupport::Value(static_cast<double>(CompletionOf(d, [&] { start(d); })));
    };
}

} // namespace DelayLineTest
