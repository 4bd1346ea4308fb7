// "One result, then let the amplifier go": the client destroys the 726x driver from within
// the first event of one of its outputs, for the outputs its jobs raise (a sweep's
// completion, a capture's finish, curves and end, the status text, the loss of the connection)
// and those a call on the GUI thread raises (a read's time-out, the status and the loss a
// status read finds). Nothing of the driver may run once the target returns (the sanitizer
// runs watch for a use after free).
#include "Sr7265TestSupport.h"
#include "support/ReleaseCase.h"

#include <functional>
#include <memory>
#include <string>

namespace test_release {

using TestSupport::ReleaseRow;
using TestSupport::ReleasingClient;
using Vyr::SR7265;
using Vyr::Loopback::ScriptedInstrument;

/// Calls on the GUI thread against a silent scripted amplifier, or one whose connection is
/// gone.
const ReleaseRow calls[] = {
    {"sensitivity, its time-out",
     [](ScriptedInstrument&, ReleasingClient& client) {
         SR7265& lia = client.Open<SR7265>("7265");
         client.Listen(lia.timeoutOutput);
         lia.input.GetSensitivity(0);
     }},
    {"equation, three reads under one lock, the first one's time-out",
     [](ScriptedInstrument&, ReleasingClient& client) {
         SR7265& lia = client.Open<SR7265>("7265");
         client.Listen(lia.timeoutOutput);
         lia.measurement.GetEquation(0);
     }},
    {"digital bit, the read before its write",
     [](ScriptedInstrument&, ReleasingClient& client) {
         SR7265& lia = client.Open<SR7265>("7265");
         client.Listen(lia.timeoutOutput);
         lia.auxOutputs.SetDigitalBit(3, true);
     }},
    {"fast mode, the reference mode read first",
     [](ScriptedInstrument&, ReleasingClient& client) {
         SR7265& lia = client.Open<SR7265>("7265");
         client.Listen(lia.timeoutOutput);
         lia.output.GetFastMode();
     }},
    {"status read of a gone amplifier, its status text",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         SR7265& lia = client.Open<SR7265>("7265");
         client.Listen(lia.statusOutput);
         unit.Transport().Stop();
         lia.ReadStatusByte();
     },
     "Connection to the instrument lost"},
    {"status read of a gone amplifier, its loss",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         SR7265& lia = client.Open<SR7265>("7265");
         client.Listen(lia.connectionLostOutput);
         unit.Transport().Stop();
         lia.ReadStatusByte();
     },
     "Connection to the instrument lost"},
};

class AmplifierCall : public ::testing::TestWithParam<ReleaseRow>
{
};

TEST_P(AmplifierCall, MayReleaseTheDriver)
{
    TestSupport::RunRelease(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, AmplifierCall, ::testing::ValuesIn(calls),
                         TestSupport::ReleaseRowName);

/// The simulated amplifier (time stepped by hand), the driver opened on it and its client.
struct Bench
{
    Vyr::Sim7265::SimServer server{Options()};
    ReleasingClient client;
    SR7265* lia = nullptr;

    static Vyr::Sim7265::Simulator::Options Options()
    {
        Vyr::Sim7265::Simulator::Options o;
        o.manualTime = true;
        return o;
    }
    Vyr::Sim7265::Simulator& Sim() { return server.Instrument(); }
    bool Open()
    {
        if (!server.StartHislip())
            return false;
        auto made = std::make_unique<SR7265>();
        Sr7265Test::Select(*made, server.HislipResourceName());
        made->Open();
        lia = &client.Adopt(std::move(made));
        return lia->IsOpen();
    }
    bool Released() const { return client.driver == nullptr; }
};

/// A job of the driver whose event lets it go: what the client listens to, what starts the
/// job, and what moves the amplifier on until the driver has gone.
struct JobRow
{
    std::string name;
    std::function<void(Bench&)> listen;
    std::function<void(Bench&)> start;
    std::function<void(Bench&)> step;
};

void StartSweep(Bench& b)
{
    Sr7265Test::SetLinearFrequencySweep(b.Sim());
    b.lia->oscillator.SetSweep(1);
}

void StartCapture(Bench& b)
{
    b.lia->curveBuffer.SetCurveLength(5);
    b.lia->curveBuffer.SetStorageInterval(10);
    b.lia->curveBuffer.DefineCurves(0x3);
    b.lia->curveBuffer.ClearCurves();
    b.lia->curveBuffer.TakeData();
}

void StepTime(Bench& b)
{
    b.Sim().StepTime(0.1);
}

void Idle(Bench&) {}

const JobRow jobs[] = {
    {"sweep complete", [](Bench& b) { b.client.Listen(b.lia->sweepCompleteOutput); }, StartSweep,
     StepTime},
    {"the sweep monitor's status", [](Bench& b) { b.client.Listen(b.lia->statusOutput); },
     StartSweep, StepTime},
    {"a sweep query's time-out",
     [](Bench& b) {
         b.lia->SetTimeout(TestSupport::kReleaseTimeoutMs);
         b.client.Listen(b.lia->timeoutOutput);
     },
     [](Bench& b) {
         StartSweep(b);
         b.server.Transport().WithholdReplies(true);
     },
     Idle},
    {"acquisition finished", [](Bench& b) { b.client.Listen(b.lia->acquisitionFinishedOutput); },
     StartCapture, StepTime},
    {"capture", [](Bench& b) { b.client.Listen(b.lia->captureOutput); }, StartCapture, StepTime},
    {"capture end", [](Bench& b) { b.client.Listen(b.lia->captureEndOutput); }, StartCapture,
     StepTime},
    {"connection lost, found by the poll",
     [](Bench& b) { b.client.Listen(b.lia->connectionLostOutput); },
     [](Bench& b) {
         b.lia->SetPolling(true);
         b.server.Transport().Stop();
     },
     Idle},
};

class AmplifierJob : public ::testing::TestWithParam<JobRow>
{
};

TEST_P(AmplifierJob, MayReleaseTheDriver)
{
    const JobRow& row = GetParam();
    Bench b;
    ASSERT_TRUE(b.Open());
    row.listen(b);
    row.start(b);
    ASSERT_TRUE(InstrumentTest::PumpUntil(
        [&] {
            if (!b.Released())
                row.step(b);
            return b.Released();
        },
        30000));
    // Whatever was still on its way went with the driver.
    InstrumentTest::PumpFor(100);
    EXPECT_EQ(1, b.client.events);
}

void PrintTo(const JobRow& row, std::ostream* os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, AmplifierJob, ::testing::ValuesIn(jobs),
                         TestSupport::RowName<JobRow>);

} // namespace test_release
