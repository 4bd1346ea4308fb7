// The base bodies of the function-generator interface, on a driver that keeps them.
#include "framework/instruments/generators/VisaArbBase.h"
#include "support/DriverCase.h"

namespace test_visa_arb_base {

using namespace TestSupport;

namespace {

/// Implements the pure operations only, sending nothing.
class BareArb : public Vyr::VisaArbBase
{
public:
    // None of these bodies stores its argument, so each getter gives its fixed value whatever was
    // set before.
    int GetChannelCount() override { return 1; }
    void SetChannel(int) override {}
    int GetChannel() override { return 0; }
    void SetFrequency(double) override {}
    double GetFrequency() override { return 0; }
    void SetAmplitude(double) override {}
    double GetAmplitude() override { return 0; }
    void SetAmplitudeUnit(int) override {}
    int GetAmplitudeUnit() override { return 0; }
    void SetOutputEnabled(bool) override {}
    bool IsOutputEnabled() override { return false; }
    void SetWaveform(int) override {}
    int GetWaveform() override { return 0; }
    void SetOffset(double) override {}
    double GetOffset() override { return 0; }
    void SetPulseWidth(double) override {}
    double GetPulseWidth() override { return 0; }
    void SetHighImpedanceLoad(bool) override {}
    bool IsHighImpedanceLoad() override { return false; }
    void SetReferenceSource(bool) override {}
    bool GetReferenceSource() override { return false; }
};

// Each setter row sets and reads back in a single call, so its result shows whether the base kept
// the value. The empty braces are the row's expected exchange: no lines.
TEST(VisaArbBase, BaseBodiesSendNothing)
{
    DriverBench<BareArb> bench("BARE1");
    // BareArb overrides none of the operations called below, so the calls run the bodies inherited
    // from the base.
    Vyr::VisaArbBase& d = bench.driver;
    bench.Run({
        {"screen image", Bytes([&] { return d.GetScreenImage(); }), {}, ""},
        {"duty cycle",
         Get([&] {
             // The value set must differ from the expected 50: a body that stored it would return
             // 20 and fail the row.
             d.SetDutyCycle(20);
             return d.GetDutyCycle();
         }),
         {},
         50.0},
        {"phase",
         Get([&] {
             d.SetPhase(90);
             return d.GetPhase();
         }),
         {},
         0.0},
        {"spare flag",
         Get([&] {
             // False is set because the getter is expected to give true, compared as 1.0; setting
             // true could not tell an ignored value from a stored one.
             d.SetSpareFlag(false);
             return d.GetSpareFlag();
         }),
         {},
         1.0},
    });
}

} // namespace

} // namespace test_visa_arb_base
