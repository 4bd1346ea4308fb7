// The DAT64L attenuator driver against the scripted instrument: the 0.5 dB grid and the
// limits of every setting, the one channel it inherits, the reset that re-applies the
// present attenuation, and the refused, failed and closed cases.
#include "MeasurementTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/Dat64.h"
#include "support/FailedReads.h"

#include <limits>

namespace test_dat64 {

using namespace MeasurementTest;
using namespace TestSupport;
using Vyr::Dat64;
using Row = DriverRow<Dat64>;

class Dat64Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bench.opened);
        bench.BeforeEach([](Dat64& d) { d.SetTimeout(kDriverTimeoutMs); });
    }

    DriverBench<Dat64> bench{"DAT64L"};
};

/// Sets the attenuation; the line it must send.
Row Set(float db, const char* line)
{
    return {std::to_string(db), Do([db](Dat64& d) { d.SetAttenuation(db); }), {line}};
}

TEST_F(Dat64Test, TheAttenuationIsRoundedToTheGridAndLimited)
{
    const float inf = std::numeric_limits<float>::infinity();
    bench.Run(std::vector<Row>{
        Set(10.2f, "POW:ATT 10"),
        Set(10.25f, "POW:ATT 10.5"),
        Set(10.3f, "POW:ATT 10.5"),
        Set(10.75f, "POW:ATT 11"),
        Set(62.9f, "POW:ATT 63"),
        Set(63.4f, "POW:ATT 63"),
        Set(70.0f, "POW:ATT 63"),
        Set(-5.0f, "POW:ATT 0"),
        Set(0.0f, "POW:ATT 0"),
        Set(-0.3f, "POW:ATT 0"),
        Set(0.24f, "POW:ATT 0"),
        Set(31.5f, "POW:ATT 31.5"),
        Set(1e30f, "POW:ATT 63"),
        Set(-1e30f, "POW:ATT 0"),
        // Not a number, or infinite: refused, nothing sent (each would otherwise land on a
        // limit, 0 or 63 dB).
        {"NaN",
         Refused([](Dat64& d) { d.SetAttenuation(std::numeric_limits<float>::quiet_NaN()); }),
         {},
         "<refused>"},
        {"infinity",
         Refusal([inf](Dat64& d) { d.SetAttenuation(inf); }),
         {},
         "Attenuation refused: inf is not a finite number"},
        {"minus infinity", Refused([inf](Dat64& d) { d.SetAttenuation(-inf); }), {}, "<refused>"},
        {"maximum", Get([](Dat64& d) { return d.GetMaxAttenuation(); }), {}, 63.0f},
        {"minimum", Get([](Dat64& d) { return d.GetMinAttenuation(); }), {}, 0.0f},
    });
}

// The channel of a one-channel attenuator, inherited: nothing is sent for it.
TEST_F(Dat64Test, ItHasOneChannel)
{
    bench.Run(std::vector<DriverRow<Vyr::VisaAttenuatorBase>>{
        {"one channel", Get([](auto& a) { return a.GetChannelCount(); }), {}, 1.0},
        {"any channel is channel 0",
         Get([](auto& a) { return a.GetChannel(); }),
         {},
         0.0,
         [](auto& a) { a.SetChannel(3); }},
    });
}

TEST_F(Dat64Test, ResetAppliesThePresentAttenuationAgainWithoutRst)
{
    const auto attenuation = Get([](Dat64& d) { return d.GetAttenuation(); });
    const auto reset = Do([](Dat64& d) { d.Reset(); });
    SyncWhileOpen(bench);
    bench.Run(std::vector<Row>{
        {"12.5 read", attenuation, {{"POW:ATT?", "12.5"}}, 12.5f},
        {"12.5 set again", reset, {{"POW:ATT?", "12.5"}, "POW:ATT 12.5"}},
        {"63 read", attenuation, {{"POW:ATT?", "+6.30000E+01"}}, 63.0f},
        {"63 set again", reset, {{"POW:ATT?", "+6.30000E+01"}, "POW:ATT 63"}},
        // Read as it is, limited when set again.
        {"70.2 read", attenuation, {{"POW:ATT?", "70.2"}}, 70.2f},
        {"70.2 set again", reset, {{"POW:ATT?", "70.2"}, "POW:ATT 63"}},
        {"10.3 read", attenuation, {{"POW:ATT?", "10.3"}}, 10.3f},
        {"10.3 set again", reset, {{"POW:ATT?", "10.3"}, "POW:ATT 10.5"}},
        // A reply that is no attenuation, or none at all, is not applied as 0 dB.
        {"no number", reset, {{"POW:ATT?", "ERR"}}},
        {"no reply", reset, {{"POW:ATT?", NoReply()}}, {}, [](Dat64& d) { d.SetTimeout(300); }},
        {"closed: reset", reset, {}, {}, [](Dat64& d) { d.Close(); }},
        {"closed: set", Do([](Dat64& d) { d.SetAttenuation(20.0f); })},
        {"closed: read", attenuation, {}, 0.0f},
    });
}

// A read that gives no attenuation is 0 dB and said; a reset then sets nothing.
TEST_F(Dat64Test, AFailedReadIsZeroAndSaidAndAResetSetsNothing)
{
    Dat64& attenuator = bench.driver;
    ErrorLog errors(attenuator);
    bench.Run(FailedReadCases(
        attenuator, bench.instrument, errors,
        {
            {"attenuation?", Get([&] { return attenuator.GetAttenuation(); }), "POW:ATT?"},
            {"reset", Do([&] { attenuator.Reset(); }), "POW:ATT?", {}, Value{}},
        }));
}

// SCPI's not-a-number and overload marks are no attenuation: a reset does not apply them
// as the 63 dB maximum (or the minimum).
TEST_F(Dat64Test, AResetDoesNotApplyScpiMarksAsAnAttenuation)
{
    ErrorLog errors(bench.driver);
    /// A reset that says exactly `said` on the error output.
    const auto reset = [&errors](std::vector<std::string> said) {
        return Do([&errors, said](Dat64& d) {
            errors.Clear();
            d.Reset();
            if (said.empty())
                EXPECT_TRUE(errors.None("POW:ATT?"));
            else
                EXPECT_TRUE(InstrumentTest::PumpUntil([&] { return errors.texts == said; }))
                    << (errors.texts.empty() ? std::string("nothing said") : errors.texts[0]);
        });
    };
    std::vector<Row> rows;
    for (const char* mark : {"9.91E37", "+9.91000000E+37", "9.9E37", "-9.9E37"})
        rows.push_back({mark,
                        reset({std::string("POW:ATT?: no attenuation in \"") + mark + "\""}),
                        {{"POW:ATT?", mark}}});
    // A read attenuation is set again and says nothing.
    rows.push_back(
        {"a read attenuation", reset({}), {{"POW:ATT?", "+1.25000000E+01"}, "POW:ATT 12.5"}});
    bench.Run(rows);
}

} // namespace test_dat64
