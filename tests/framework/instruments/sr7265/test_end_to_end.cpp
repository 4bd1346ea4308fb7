// One pass over every command group against the simulated amplifier: what a setter sends
// the instrument takes, and the getter reads it back.
#include "Sr7265TestSupport.h"
#include "framework/core/NumberText.h"

namespace test_end_to_end {

using Sr7265Test::SimulatedLia;
using Vyr::SR7265;

namespace {

// Each test drives the driver's command groups against a simulated amplifier, writing a value
// through a setter and checking what the matching getter returns. Where a round trip is not
// enough, a test goes round the driver through Sim() to change the instrument's state or inspect
// it directly. Tests on this fixture use its lia and Sim(), while the two about opening also
// create a server and driver of their own. Settings persist from line to line within a test, so
// steps that restore a mode or offset matter to the checks after them.
class EndToEnd : public SimulatedLia
{
};

TEST_F(EndToEnd, OpenClearsTheMaskFirst)
{
    // A separate server keeps the fixture's own traffic out of the list, so what it receives comes
    // from fresh alone.
    Vyr::Sim7265::SimServer other;
    ASSERT_TRUE(other.StartHislip());
    SR7265 fresh;
    Sr7265Test::Select(fresh, other.HislipResourceName());
    fresh.Open();
    ASSERT_TRUE(fresh.IsOpen());
    EXPECT_EQ(2000, fresh.GetTimeout());
    // Waiting for the first line keeps the comparison from depending on how quickly the server
    // takes in the command.
    ASSERT_TRUE(other.WaitForLines(1, 10000));
    // The whole list is compared, so any further command received by then would fail the test as
    // surely as a missing one.
    EXPECT_EQ((std::vector<std::string>{"MSK 0"}), other.Instrument().ReceivedLines());
}

TEST(EndToEndOpen, AResourceThatCannotOpenGetsNothing)
{
    Vyr::Sim7265::SimServer server;
    ASSERT_TRUE(server.StartHislip());
    // The name is taken while the server is running, so it is well formed and only the stopped
    // server makes the open fail.
    const std::string name = server.HislipResourceName();
    server.Stop();
    SR7265 lia;
    Sr7265Test::Select(lia, name);
    lia.Open();
    EXPECT_FALSE(lia.IsOpen());
    EXPECT_TRUE(server.Instrument().ReceivedLines().empty());
}

TEST_F(EndToEnd, InputGroup)
{
    lia.input.SetCurrentMode(1);
    EXPECT_EQ(1, lia.input.GetCurrentMode());
    // Current mode goes back to 0 so that the voltage mode is exercised with it switched off.
    lia.input.SetCurrentMode(0);
    lia.input.SetVoltageMode(3);
    EXPECT_EQ(3, lia.input.GetVoltageMode());
    lia.input.SetFetDevice(false);
    EXPECT_FALSE(lia.input.GetFetDevice());
    lia.input.SetFloatingShield(true);
    EXPECT_TRUE(lia.input.GetFloatingShield());
    lia.input.SetDcCoupling(true);
    EXPECT_TRUE(lia.input.GetDcCoupling());
    lia.input.SetAcGain(4);
    EXPECT_EQ(4, lia.input.GetAcGain());
    lia.input.SetLineFilter({2, false});
    EXPECT_EQ(2, lia.input.GetLineFilter().filter);
    EXPECT_FALSE(lia.input.GetLineFilter().fiftyHz);
    lia.input.SetOperatingMode(true);
    EXPECT_TRUE(lia.input.GetOperatingMode());
    lia.input.SetOperatingMode(false);
    lia.input.SetSensitivity(0, 20);
    EXPECT_EQ(20, lia.input.GetSensitivity(0));
    EXPECT_FLOAT_EQ(10e-3f, lia.input.GetSensitivityValue()); // index 20: 10 mV
    lia.input.SetSample(1);
    EXPECT_EQ(1, lia.input.GetSample());
    EXPECT_FALSE(lia.input.GetAutoAcGain());
}

TEST_F(EndToEnd, ReferenceAndFilterGroupsInBothModes)
{
    lia.reference.SetReferenceSource(0);
    EXPECT_EQ(0, lia.reference.GetReferenceSource());
    // Nothing in this test sets a frequency; 1000 is what the simulator already reports with
    // source 0.
    EXPECT_NEAR(1000.0f, lia.reference.GetReferenceFrequency(), 0.01f);
    lia.reference.SetHarmonic(0, 2);
    EXPECT_EQ(2, lia.reference.GetHarmonic(0));
    lia.reference.SetReferencePhase(0, 45.0f);
    EXPECT_FLOAT_EQ(45.0f, lia.reference.GetReferencePhase(0));
    lia.filters.SetSlope(0, 3);
    EXPECT_EQ(3, lia.filters.GetSlope(0));
    lia.filters.SetTimeConstant(0, 12);
    EXPECT_EQ(12, lia.filters.GetTimeConstant(0));
    // The same setting read in seconds: index 12 corresponds to 200 ms.
    EXPECT_FLOAT_EQ(0.2f, lia.filters.GetTimeConstantSeconds(0));
    lia.filters.SetSynchronousFilter(true);
    EXPECT_TRUE(lia.filters.GetSynchronousFilter());
    lia.reference.SetVirtualReference(false);
    EXPECT_FALSE(lia.reference.GetVirtualReference());

    // The instrument in dual harmonic mode (the slow command itself is the jobs' work).
    Sim().ModifySettings([](Vyr::Sim7265::Settings& s) { s.referenceMode = 1; });
    // The mode was changed in the simulator and not through the driver, so the getter has to
    // reflect the instrument's state.
    EXPECT_EQ(1, lia.reference.GetReferenceMode());
    // The two channels get different values, and channel 0 is written last. If that write also
    // touched channel 1, the read below would give 9 instead of 15.
    lia.filters.SetTimeConstant(1, 15);
    lia.filters.SetTimeConstant(0, 9);
    EXPECT_EQ(15, lia.filters.GetTimeConstant(1));
    EXPECT_EQ(9, lia.filters.GetTimeConstant(0));
    lia.input.SetSensitivity(1, 10);
    EXPECT_EQ(10, lia.input.GetSensitivity(1));
    lia.reference.SetHarmonic(1, 3);
    EXPECT_EQ(3, lia.reference.GetHarmonic(1));
    lia.reference.SetReferencePhase(1, -30.5f);
    EXPECT_FLOAT_EQ(-30.5f, lia.reference.GetReferencePhase(1));
    // Looking inside the simulator shows the value reached the second channel; a setter and getter
    // that shared the same wrong channel could still agree with each other.
    EXPECT_EQ(15, Sim().GetSettings().channel[1].timeConstant);
}

TEST_F(EndToEnd, OutputAndMeasurementGroups)
{
    lia.output.SetRearOutput(1, 8);
    EXPECT_EQ(8, lia.output.GetRearOutput(1));
    lia.output.SetFastMode(true);
    EXPECT_TRUE(lia.output.GetFastMode());
    lia.output.SetXOffset(0, {true, 12.5f});
    EXPECT_TRUE(lia.output.GetXOffset(0).on);
    EXPECT_FLOAT_EQ(12.5f, lia.output.GetXOffset(0).percent);
    // The offset is off but carries a percentage, which must survive being switched off.
    lia.output.SetYOffset(0, {false, -3.0f});
    EXPECT_FALSE(lia.output.GetYOffset(0).on);
    EXPECT_FLOAT_EQ(-3.0f, lia.output.GetYOffset(0).percent);
    // The last four values are all different, so exchanging any two of c, d, c1 and c2 would show
    // up below.
    lia.measurement.DefineEquation(1, {0, true, 1, 4, 11, 100, -5});
    const auto e = lia.measurement.GetEquation(1);
    EXPECT_EQ(4, e.c);
    EXPECT_EQ(11, e.d);
    EXPECT_EQ(100, e.c1);
    EXPECT_EQ(-5, e.c2);
    // The 12.5 percent offset has to go before measuring: at 2 mV full scale it would shift X by
    // 0.25 mV, beyond the 0.1 mV tolerance below.
    lia.output.SetXOffset(0, {false, 0.0f});

    // A 1 mV tone in phase with the oscillator, at 2 mV full scale.
    Sim().SetSignal(Vyr::Sim7265::Signal::Loopback(1e-3, 0.0));
    lia.input.SetSensitivity(0, 18); // 2 mV
    lia.reference.SetReferencePhase(0, 0.0f);
    // Simulated time must advance so that the filtered outputs settle on the new signal before
    // they are read.
    Sim().StepTime(10.0);
    EXPECT_NEAR(1e-3, lia.measurement.GetX(0, true), 1e-4);
    // With false the reading is a percentage of full scale: 1 mV of 2 mV is 50. The tolerance of 5
    // percent equals the 0.1 mV allowed above.
    EXPECT_NEAR(50.0, lia.measurement.GetX(0, false), 5.0);
    EXPECT_NEAR(1e-3, lia.measurement.GetMagnitude(0, true), 1e-4);
    EXPECT_NEAR(1e-3, lia.measurement.GetXY(0, true).real(), 1e-4);
    EXPECT_NEAR(0.0, lia.measurement.GetPhase(0, true), 5.0);
    EXPECT_GT(lia.measurement.GetNoiseBandwidth(true), 0.0f);
    const std::string x = lia.FormatDisplayValue(2);
    EXPECT_EQ(" mV", x.substr(x.size() - 3));
    // Parsing the text back to volts checks number and prefix together without fixing the digits
    // shown.
    EXPECT_NEAR(1e-3, Vyr::ParseWithSiPrefix(x.c_str()), 1e-4);
    EXPECT_EQ("1.00 kHz", lia.FormatDisplayValue(14));
}

TEST_F(EndToEnd, OscillatorGroup)
{
    lia.oscillator.SetOscillatorAmplitude(0.5f);
    EXPECT_FLOAT_EQ(0.5f, lia.oscillator.GetOscillatorAmplitude());
    lia.oscillator.SetOscillatorFrequency(1234.5f);
    EXPECT_NEAR(1234.5f, lia.oscillator.GetOscillatorFrequency(), 0.01f);
    lia.oscillator.SetOscillatorSync(true);
    EXPECT_TRUE(lia.oscillator.GetOscillatorSync());
    lia.oscillator.SetFrequencySweepStart(100.0f);
    lia.oscillator.SetFrequencySweepStop(2000.0f);
    // The step travels with its law, and both must come back from the one getter.
    lia.oscillator.SetFrequencySweepStep({10.5f, 1});
    lia.oscillator.SetSweepRate(0.05f);
    EXPECT_FLOAT_EQ(100.0f, lia.oscillator.GetFrequencySweepStart());
    EXPECT_FLOAT_EQ(2000.0f, lia.oscillator.GetFrequencySweepStop());
    EXPECT_FLOAT_EQ(10.5f, lia.oscillator.GetFrequencySweepStep().step);
    EXPECT_EQ(1, lia.oscillator.GetFrequencySweepStep().law);
    EXPECT_FLOAT_EQ(0.05f, lia.oscillator.GetSweepRate());
    lia.oscillator.SetAmplitudeSweepStart(0.1f);
    lia.oscillator.SetAmplitudeSweepStop(0.9f);
    lia.oscillator.SetAmplitudeSweepStep(0.2f);
    EXPECT_FLOAT_EQ(0.1f, lia.oscillator.GetAmplitudeSweepStart());
    EXPECT_FLOAT_EQ(0.9f, lia.oscillator.GetAmplitudeSweepStop());
    EXPECT_FLOAT_EQ(0.2f, lia.oscillator.GetAmplitudeSweepStep());
    // The sweep starts only after its limits, step and rate are set, and is stopped again below.
    lia.oscillator.SetSweep(1);
    EXPECT_EQ(1, lia.oscillator.GetSweep());
    lia.oscillator.SetSweep(0);
    EXPECT_EQ(0, lia.oscillator.GetSweep());
}

TEST_F(EndToEnd, AuxiliaryIdentityFrontPanelAndStatusGroups)
{
    lia.auxOutputs.SetDac(1, 2.5f);
    EXPECT_FLOAT_EQ(2.5f, lia.auxOutputs.GetDac(1));
    lia.auxOutputs.SetDigitalBit(3, true);
    lia.auxOutputs.SetDigitalBit(0, true);
    EXPECT_TRUE(lia.auxOutputs.GetDigitalBit(3));
    EXPECT_FALSE(lia.auxOutputs.GetDigitalBit(2));
    // Bits 3 and 0 give 8 + 1 = 9, so setting the second bit must leave the first one standing.
    EXPECT_EQ(9, Sim().GetSettings().digitalPort);

    // The current signal is copied and only its adc values replaced, leaving its other parts as
    // they were.
    auto signal = Sim().GetSignal();
    signal.adc = {1.25, -0.5, 321.0};
    Sim().SetSignal(signal);
    EXPECT_NEAR(1.25f, lia.auxInputs.GetAdc(0), 1e-3f);
    EXPECT_NEAR(-0.5f, lia.auxInputs.GetAdc(1), 1e-3f);
    EXPECT_NEAR(321.0f, lia.auxInputs.GetAdc(2), 0.5f);
    lia.auxInputs.SetAdc3Time(20);
    EXPECT_EQ(20, lia.auxInputs.GetAdc3Time());
    lia.auxInputs.SetAdcTriggerMode(14);
    EXPECT_EQ(14, lia.auxInputs.GetAdcTriggerMode());
    lia.auxInputs.SetBurstTimePerPoint(30);
    EXPECT_EQ(30, lia.auxInputs.GetBurstTimePerPoint());

    EXPECT_EQ("7265", lia.identity.GetIdentity());
    EXPECT_EQ("2.11", lia.identity.GetVersion());

    lia.frontPanel.SetBacklight(false);
    EXPECT_FALSE(lia.frontPanel.GetBacklight());
    lia.frontPanel.SetRemoteMode(true);
    EXPECT_TRUE(lia.frontPanel.GetRemoteMode());

    lia.status.SetMaskBit(5, true);
    EXPECT_EQ(1, lia.status.GetMaskBit(5));
    lia.status.ClearMask();
    EXPECT_EQ(0, lia.status.GetMaskBit(5));
    EXPECT_EQ(0, lia.status.GetOverload());
    // The simulator is made to report a fixed status, 0x21, which has bits 0 and 5 set.
    Sim().SetStuckStatus(0x21);
    EXPECT_EQ(0x21, lia.status.GetStatusByte());
}

TEST_F(EndToEnd, CurveBufferGroup)
{
    lia.curveBuffer.SetCurveLength(500);
    EXPECT_EQ(500, lia.curveBuffer.GetCurveLength());
    lia.curveBuffer.SetStorageInterval(20);
    EXPECT_EQ(20, lia.curveBuffer.GetStorageInterval());
    lia.curveBuffer.SetEventMarker(3);
    EXPECT_EQ(3, lia.curveBuffer.GetEventMarker());
    lia.curveBuffer.ClearCurves();
    lia.curveBuffer.TakeData();
    // Long enough for some points to be stored, but too short to fill the 500-point curve, so the
    // acquisition still reports 1.
    Sim().StepTime(0.1);
    const auto running = lia.curveBuffer.GetCurveStatus();
    EXPECT_EQ(1, running.acquisitionStatus);
    EXPECT_GT(running.points, 0);
    lia.curveBuffer.HaltCurves();
    EXPECT_EQ(0, lia.curveBuffer.GetCurveStatus().acquisitionStatus);
    // Taking and halting data directly through the curve buffer must not leave a capture job
    // requested.
    EXPECT_EQ(0u, lia.JobRequests() & SR7265::CaptureRequest);
}

} // namespace

} // namespace test_end_to_end
