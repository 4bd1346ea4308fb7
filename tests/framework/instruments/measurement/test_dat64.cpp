// The DAT64L attenuator driver against the scripted instrument: the 0.5 dB grid and the
// limits of every setting, the reset that re-applies the present attenuation, and the
// refused and closed cases.
#include "MeasurementTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/Dat64.h"
#include "support/FailedReads.h"

#include <limits>

namespace test_dat64 {

using namespace MeasurementTest;

namespace {

class Dat64Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = StartInstrument("DAT64L");
        instrument->OnPattern("POW:ATT .*", {});
        Point(attenuator, *instrument, "DAT64L");
        attenuator.Open();
        ASSERT_TRUE(attenuator.IsOpen());
    }

    std::unique_ptr<ScriptedInstrument> instrument;
    Vyr::Dat64 attenuator;
};

TEST_F(Dat64Test, TheAttenuationIsRoundedToTheGridAndLimited)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float db;
        const char* line;
    } cases[] = {
        {10.2f, "POW:ATT 10"},  {10.25f, "POW:ATT 10.5"}, {10.3f, "POW:ATT 10.5"},
        {10.75f, "POW:ATT 11"}, {62.9f, "POW:ATT 63"},    {63.4f, "POW:ATT 63"},
        {70.0f, "POW:ATT 63"},  {-5.0f, "POW:ATT 0"},     {0.0f, "POW:ATT 0"},
        {-0.3f, "POW:ATT 0"},   {0.24f, "POW:ATT 0"},     {31.5f, "POW:ATT 31.5"},
        {1e30f, "POW:ATT 63"},  {inf, "POW:ATT 63"},      {-inf, "POW:ATT 0"},
    };
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(attenuator));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        attenuator.SetAttenuation(c.db);
        EXPECT_TRUE(check.Received({c.line}));
    }

    // Not a number: refused, nothing sent (it would otherwise land on 0 dB).
    EXPECT_THROW(attenuator.SetAttenuation(std::numeric_limits<float>::quiet_NaN()),
                 Vyr::Exception);
    EXPECT_TRUE(check.Received({}));

    EXPECT_EQ(1, attenuator.GetChannelCount());
    attenuator.SetChannel(3);
    EXPECT_EQ(0, attenuator.GetChannel());
    EXPECT_EQ(63.0f, attenuator.GetMaxAttenuation());
    EXPECT_EQ(0.0f, attenuator.GetMinAttenuation());
    EXPECT_TRUE(check.Received({}));
}

TEST_F(Dat64Test, ResetAppliesThePresentAttenuationAgainWithoutRst)
{
    const struct
    {
        const char* reply;
        float read;
        const char* line;
    } cases[] = {
        {"12.5", 12.5f, "POW:ATT 12.5"},
        {"+6.30000E+01", 63.0f, "POW:ATT 63"},
        {"70.2", 70.2f, "POW:ATT 63"}, // read as it is, limited when set again
        {"10.3", 10.3f, "POW:ATT 10.5"},
    };
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(attenuator));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        instrument->On("POW:ATT?", c.reply);
        EXPECT_EQ(c.read, attenuator.GetAttenuation());
        attenuator.Reset();
        EXPECT_TRUE(check.Received({"POW:ATT?", "POW:ATT?", c.line}));
    }

    // A reply that is no attenuation, or none at all, is not applied as 0 dB.
    instrument->On("POW:ATT?", "ERR");
    attenuator.Reset();
    EXPECT_TRUE(check.Received({"POW:ATT?"}));
    instrument->On("POW:ATT?", {}); // no reply: the read times out
    attenuator.SetTimeout(300);
    attenuator.Reset();
    EXPECT_TRUE(check.Received({"POW:ATT?"}));
    attenuator.SetTimeout(TestSupport::kDriverTimeoutMs);

    attenuator.Close();
    attenuator.Reset();
    attenuator.SetAttenuation(20.0f);
    EXPECT_EQ(0.0f, attenuator.GetAttenuation());
    EXPECT_TRUE(check.Received({}));
}

// A read that gives no attenuation is 0 dB and said; a reset then sets nothing.
TEST_F(Dat64Test, AFailedReadIsZeroAndSaidAndAResetSetsNothing)
{
    using namespace TestSupport;
    ErrorLog errors(attenuator);
    ExchangeCheck check(*instrument, SyncThrough(attenuator));
    RunCases(*instrument, check,
             FailedReadCases(
                 attenuator, *instrument, errors,
                 {
                     {"attenuation?", Get([&] { return attenuator.GetAttenuation(); }), "POW:ATT?"},
                     {"reset", Do([&] { attenuator.Reset(); }), "POW:ATT?", {}, Value{}},
                 }));
}

// SCPI's not-a-number and overload marks are no attenuation: a reset does not apply them
// as the 63 dB maximum (or the minimum).
TEST_F(Dat64Test, AResetDoesNotApplyScpiMarksAsAnAttenuation)
{
    TestSupport::ErrorLog errors(attenuator);
    TestSupport::ExchangeCheck check(*instrument, SyncThrough(attenuator));
    for (const char* mark : {"9.91E37", "+9.91000000E+37", "9.9E37", "-9.9E37"}) {
        SCOPED_TRACE(mark);
        instrument->On("POW:ATT?", mark);
        errors.Clear();
        attenuator.Reset();
        EXPECT_TRUE(check.Received({"POW:ATT?"}));
        EXPECT_EQ(
            std::vector<std::string>{std::string("POW:ATT?: no attenuation in \"") + mark + "\""},
            errors.texts);
    }
    // A read attenuation is set again and says nothing.
    instrument->On("POW:ATT?", "+1.25000000E+01");
    errors.Clear();
    attenuator.Reset();
    EXPECT_TRUE(check.Received({"POW:ATT?", "POW:ATT 12.5"}));
    EXPECT_TRUE(errors.None("POW:ATT?"));
}

} // namespace

} // namespace test_dat64
