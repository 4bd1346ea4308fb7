// A driver-shaped session against the scripted instrument, written as driver tests are: a
// table of set-up, call, the lines expected on the wire and the result. The session runs
// the measurement cycle through the status system (arm, INIT, "*OPC", service request,
// completion on the GUI thread, fetch).
#include "InstrumentTestSupport.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace test_scripted_cycle {

using namespace InstrumentTest;
using Vyr::Loopback::Operation;
using Vyr::Loopback::ScriptedInstrument;
using Lines = std::vector<std::string>;

namespace {

// The common order of the cycle, as a counter driver runs it.
class CycleSession : public TestSession
{
public:
    CycleSession() { serviceRequestOutput.Connect(this, &CycleSession::OnComplete); }

    void Start()
    {
        ReadEventStatus();
        eventStatusEnable.SetBit(0, true);
        serviceRequestEnable.SetBit(5, true);
        WaitOperationComplete();
        Initiate();
        OperationComplete();
    }

    void OnComplete(const Vyr::ProcessCompletionEvent&)
    {
        serviceRequestEnable.SetBit(5, false);
        ReadEventStatus();
        value = FetchValue("FREQuency");
        ++completions;
    }

    double value = -1.0;
    int completions = 0;
};

TEST(ScriptedCycle, ArmingAndCompletionExchangeExactlyTheirLines)
{
    ScriptedInstrument counter;
    ASSERT_TRUE(counter.StartHislip());
    counter.SetIdentity("Maker", "53131A", "0", "1.0");
    counter.SetOperation("INIT", Operation::Held());
    CycleSession s;
    s.SetResources({Record(counter.HislipResourceName(), Vyr::InterfaceTcpip, "53131A")});
    s.SetTimeout(2000);
    s.Open();
    ASSERT_TRUE(s.IsOpen());
    TestSupport::ExchangeCheck check(counter, [&](const std::string& q) { return s.Query(q); });

    const Lines arm = {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?", "INIT", "*OPC"};
    const struct
    {
        const char* name;
        std::function<void()> setup;
        Lines start, completion;
        double result;
    } cases[] = {
        {"first cycle",
         [&] { counter.On("FETCH:FREQuency?", "+1.00000000E+03"); },
         arm,
         {"*SRE?", "*SRE 0", "*ESR?", "FETCH:FREQuency?"},
         1000.0},
        // Enable bit 0 stays set from the first cycle and is written back unchanged.
        {"second cycle",
         [&] { counter.On("FETCH:FREQuency?", ""); },
         arm,
         {"*SRE?", "*SRE 0", "*ESR?", "FETCH:FREQuency?"},
         0.0},
        // Other bits of the register stay.
        {"other bits",
         [&] { s.Send("*SRE 16"); },
         {"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 48", "*OPC?", "INIT", "*OPC"},
         {"*SRE?", "*SRE 16", "*ESR?", "FETCH:FREQuency?"},
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        check.Mark();
        const int before = s.completions;
        s.Start();
        EXPECT_TRUE(check.Received(c.start));
        EXPECT_EQ(before, s.completions); // held: no request yet
        ASSERT_TRUE(counter.Release());
        ASSERT_TRUE(PumpUntil([&] { return s.completions == before + 1; }, 10000));
        EXPECT_TRUE(check.Received(c.completion));
        EXPECT_EQ(c.result, s.value);
    }
    EXPECT_EQ(1u, counter.EventStatusEnable());
}

} // namespace

} // namespace test_scripted_cycle
