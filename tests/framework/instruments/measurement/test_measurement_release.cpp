// "Take one result, then let the instrument go" for the counter, the multimeter and the
// power sensor: the client destroys its driver from within the event of each way a
// reading ends (its value, a fetch without a number, a fetch that times out, a start that
// cannot begin, the deadline, a lost connection), on each output that tells of it.
// Nothing of the driver may run after its target returns (the sanitizer runs watch for a
// use after free). And for every measurement family (the meters, the 34970A, the switch
// unit, the attenuator, the delay line): the time-out of a read within a call, whose
// target lets the driver go.
#include "MeasurementTestSupport.h"
#include "framework/instruments/measurement/ColbyPdl.h"
#include "framework/instruments/measurement/Dat64.h"
#include "framework/instruments/measurement/Ex7000.h"
#include "framework/instruments/measurement/Hp34970.h"
#include "support/ReleaseCase.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_measurement_release {

using namespace MeasurementTest;
using InstrumentTest::PumpUntil;
using Vyr::Loopback::Reply;

using Kind = ReadingDriver;

/// The output the client listens to.
enum class Output
{
    Reading, // measureOutput
    Error,   // visaErrorOutput
    Timeout, // timeoutOutput
    Expired  // the cycle's expiredOutput
};

/// A reading driver (ReadingSetup) and a client that lets the driver go at the first event
/// of the output it listens to.
class Client : public ReadingSetup
{
public:
    explicit Client(const Kind& kind) : ReadingSetup(kind) {}

    void Listen(Output output)
    {
        using R = Releaser<Vyr::VisaScpi>;
        switch (output) {
        case Output::Reading:
            driver->measureOutput.Connect(&releaser, &R::OnReading);
            break;
        case Output::Error:
            driver->visaErrorOutput.Connect(&releaser, &R::OnError);
            break;
        case Output::Timeout:
            driver->timeoutOutput.Connect(&releaser, &R::OnError);
            break;
        case Output::Expired:
            Cycle().expiredOutput.Connect(&releaser, &R::OnNotify);
            break;
        }
    }

    Releaser<Vyr::VisaScpi> releaser{driver};
};

/// How a reading ends, and which of its events the client answers.
struct Path
{
    const char* name;
    std::function<void(Client&)> run;
    Output output;
    double value; // of the reading, when the client listens to readings; NaN: a failure
};

const double failed = std::nan("");

void FetchAnswered(Client& c, Vyr::Loopback::Answers answers)
{
    c.instrument->On(c.kind.fetch, std::move(answers));
    c.Start();
    ASSERT_TRUE(c.EndOperation());
}

void FetchTimesOut(Client& c)
{
    c.driver->SetTimeout(300);
    FetchAnswered(c, Reply::None());
}

void StartCannotBegin(Client& c)
{
    c.instrument->On("*SRE?", "garbage");
    c.Start();
}

void ConnectionLost(Client& c)
{
    c.Start();
    ASSERT_TRUE(PumpUntil([&] { return c.Cycle().IsArmed(); }, 10000));
    c.instrument->Transport().Stop();
}

const Path paths[] = {
    {"its value", [](Client& c) { FetchAnswered(c, "+1.00000000E+03"); }, Output::Reading, 1000.0},
    {"a fetch without a number, its reading", [](Client& c) { FetchAnswered(c, "ERR"); },
     Output::Reading, failed},
    {"a fetch without a number, its reason", [](Client& c) { FetchAnswered(c, "ERR"); },
     Output::Error, failed},
    {"a fetch that times out, its reading", FetchTimesOut, Output::Reading, failed},
    {"a fetch that times out, the time-out", FetchTimesOut, Output::Timeout, failed},
    {"a start that cannot begin, its reading", StartCannotBegin, Output::Reading, failed},
    {"a start that cannot begin, its reason", StartCannotBegin, Output::Error, failed},
    {"the deadline",
     [](Client& c) {
         c.Cycle().SetDeadline(200);
         c.Start();
     },
     Output::Expired, failed},
    {"a lost connection, its reading", ConnectionLost, Output::Reading, failed},
    {"a lost connection, its reason", ConnectionLost, Output::Error, failed},
};

TEST(MeasurementRelease, AClientMayReleaseTheDriverFromEveryEventThatEndsAReading)
{
    for (const Kind& kind : ReadingDrivers()) {
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(kind.name) + ", " + path.name);
            Client c(kind);
            ASSERT_TRUE(c.driver->IsOpen());
            c.Listen(path.output);
            path.run(c);
            ASSERT_TRUE(PumpUntil([&] { return c.driver == nullptr; }, 20000));
            // Whatever was still on its way went with the driver.
            InstrumentTest::PumpFor(100);
            EXPECT_EQ(1, c.releaser.events);
            if (path.output == Output::Reading) {
                ASSERT_EQ(1u, c.releaser.values.size());
                if (std::isnan(path.value))
                    EXPECT_TRUE(std::isnan(c.releaser.values[0])) << c.releaser.values[0];
                else
                    EXPECT_EQ(path.value, c.releaser.values[0]);
            }
        }
    }
}

using TestSupport::ReleaseRow;
using TestSupport::ReleasingClient;

/// A 34970A with three empty slots, its driver opened on it.
Vyr::Hp34970& OpenMainframe(ScriptedInstrument& unit, ReleasingClient& client)
{
    for (const char* slot : {"100", "200", "300"})
        unit.On(std::string("SYSTem:CTYPe? ") + slot, "0,0,0,0");
    unit.On("DIAGnostic:DMM:CYCLes?", "0");
    return client.Open<Vyr::Hp34970>("34970A");
}

/// Each row leaves a read of the call unanswered and lets the driver go at its time-out.
const ReleaseRow timeOuts[] = {
    {"34401A aperture, the configuration read under its lock",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Hp34401& d = client.Open<Vyr::Hp34401>("34401A");
         client.Listen(d.timeoutOutput);
         d.GetAperture();
     }},
    {"34401A reading whose start reads no enable register",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         unit.On("*SRE?");
         Vyr::Hp34401& d = client.Open<Vyr::Hp34401>("34401A");
         client.Listen(d.timeoutOutput);
         d.Initiate();
     }},
    {"34465A screen image",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Hp3446x& d = client.Open<Vyr::Hp3446x>("34465A");
         client.Listen(d.timeoutOutput);
         d.GetScreenImage();
     }},
    {"U2004A average count",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::AgilentU2000& d = client.Open<Vyr::AgilentU2000>("U2004A");
         client.Listen(d.timeoutOutput);
         d.GetAverageCount();
     }},
    {"34970A configure against a silent unit",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         Vyr::Hp34970& d = OpenMainframe(unit, client);
         unit.On("*OPC?");
         d.SetChannel(101, Vyr::Hp34970::ChannelSettings(Vyr::Hp34970::Voltage));
         client.Listen(d.timeoutOutput);
         d.Configure();
     }},
    {"34970A scan whose start reads no enable register",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         Vyr::Hp34970& d = OpenMainframe(unit, client);
         unit.On("*SRE?");
         d.SetChannel(101, Vyr::Hp34970::ChannelSettings(Vyr::Hp34970::Voltage));
         client.Listen(d.timeoutOutput);
         d.StartScan(true);
     }},
    {"34970A date and time",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         Vyr::Hp34970& d = OpenMainframe(unit, client);
         client.Listen(d.timeoutOutput);
         d.mainframe.GetDateTime();
     }},
    {"EX7204 position",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Ex7204& d = client.Open<Vyr::Ex7204>("EX7204L");
         client.Listen(d.timeoutOutput);
         d.GetPosition(0);
     }},
    {"DAT64L reset, its attenuation read",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Dat64& d = client.Open<Vyr::Dat64>("DAT64L");
         client.Listen(d.timeoutOutput);
         d.Reset();
     }},
    {"PDL 10A delay",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Pdl10& d = client.Open<Vyr::Pdl10>("PDL 10A");
         client.Listen(d.timeoutOutput);
         d.GetDelay();
     }},
};

class MeasurementTimeOut : public ::testing::TestWithParam<ReleaseRow>
{
};

TEST_P(MeasurementTimeOut, MayReleaseTheDriver)
{
    TestSupport::RunRelease(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reads, MeasurementTimeOut, ::testing::ValuesIn(timeOuts),
                         TestSupport::ReleaseRowName);

} // namespace test_measurement_release
