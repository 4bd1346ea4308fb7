// The setting check: while it lives, every line the thread sends is followed, under its
// I/O lock, by a status read, and the first line the amplifier marks as an invalid
// command or a parameter error is kept with the bit's text, the first line whose status
// went unanswered as unconfirmed; lines of other threads and lines sent without a check
// are not watched.
#include "Sr7265TestSupport.h"

#include <thread>

namespace test_setting_check {

using Sr7265Test::SimulatedLia;
using Vyr::SR7265;

class SettingCheckTest : public SimulatedLia
{
protected:
    /// The transport's exchange from the next line on: the lines by their text, the
    /// status queries as "stb".
    std::vector<std::string> Exchange()
    {
        std::vector<std::string> out;
        for (const std::string& e : server.Transport().LogText())
            if (e.rfind("line ", 0) == 0)
                out.push_back(e.substr(5));
            else if (e.rfind("stb", 0) == 0)
                out.push_back("stb");
        return out;
    }
};

TEST_F(SettingCheckTest, TheFirstLineTheAmplifierRefusesIsKeptWithItsReason)
{
    struct Case
    {
        const char* what;
        std::function<void(SR7265&)> send;
        const char* line;   // "" when every line is taken
        const char* reason; // "" likewise
    } cases[] = {
        {"a harmonic it takes", [](SR7265& d) { d.reference.SetHarmonic(0, 2); }, "", ""},
        {"a harmonic past its range", [](SR7265& d) { d.reference.SetHarmonic(0, 200); },
         "REFN 200", "Command parameter error"},
        {"a DAC past its range", [](SR7265& d) { d.auxOutputs.SetDac(1, 20.0f); }, "DAC. 2 20",
         "Command parameter error"},
        {"no such command", [](SR7265& d) { d.Send("XYZZY 1"); }, "XYZZY 1", "Invalid command"},
        {"a refusal, then a line it takes",
         [](SR7265& d) {
             d.filters.SetSlope(0, 9);
             d.filters.SetSlope(0, 2);
         },
         "SLOPE 9", "Command parameter error"},
        {"the middle line of an equation",
         [](SR7265& d) {
             SR7265::EquationDefinition e;
             e.c1 = 200000; // past the constants' range
             d.measurement.DefineEquation(0, e);
         },
         "C1 1 200000", "Command parameter error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SR7265::SettingCheck check(lia);
        c.send(lia);
        EXPECT_EQ(check.Refused(), *c.line != '\0');
        EXPECT_EQ(check.Line(), c.line);
        EXPECT_EQ(check.Reason(), c.reason);
    }
}

TEST_F(SettingCheckTest, EachLineIsFollowedByItsStatusReadAndUncheckedLinesByNone)
{
    server.Transport().ClearLog();
    {
        SR7265::SettingCheck check(lia);
        lia.reference.SetHarmonic(0, 3);
        lia.filters.SetTimeConstant(0, 5);
    }
    lia.reference.SetHarmonic(0, 4);
    ASSERT_TRUE(server.WaitForLines(handled + 3, 10000));
    EXPECT_EQ(Exchange(), (std::vector<std::string>{"REFN 3", "stb", "TC 5", "stb", "REFN 4"}));
}

TEST_F(SettingCheckTest, ALineWhoseStatusGoesUnansweredIsUnconfirmedNotTaken)
{
    lia.SetTimeout(300);
    SR7265::SettingCheck check(lia);
    lia.reference.SetHarmonic(0, 2); // its status is read: taken
    EXPECT_TRUE(check.Unconfirmed().empty());
    lia.reference.SetHarmonic(0, 200);
    server.Transport().WithholdStatus(true);
    lia.reference.SetHarmonic(0, 3);
    lia.filters.SetSlope(0, 2);
    EXPECT_EQ(check.Line(), "REFN 200");
    EXPECT_EQ(check.Unconfirmed(), "REFN 3");
    server.Transport().WithholdStatus(false);
}

TEST_F(SettingCheckTest, AnotherThreadsRefusedLineIsNotThisThreadsRefusal)
{
    SR7265::SettingCheck check(lia);
    std::thread other([&] { lia.reference.SetHarmonic(0, 300); });
    other.join();
    lia.reference.SetHarmonic(0, 5);
    EXPECT_FALSE(check.Refused());
    EXPECT_EQ(Sim().GetSettings().channel[0].harmonic, 5);
}

TEST_F(SettingCheckTest, AnInnerCheckHidesTheOuterUntilItEnds)
{
    SR7265::SettingCheck outer(lia);
    {
        SR7265::SettingCheck inner(lia);
        lia.reference.SetHarmonic(0, 250);
        EXPECT_EQ(inner.Line(), "REFN 250");
    }
    EXPECT_FALSE(outer.Refused());
    lia.reference.SetHarmonic(0, 251);
    EXPECT_EQ(outer.Line(), "REFN 251");
}

TEST_F(SettingCheckTest, WithoutASessionNothingIsSentAndNothingRefused)
{
    lia.Connect(false);
    server.Transport().ClearLog();
    SR7265::SettingCheck check(lia);
    lia.reference.SetHarmonic(0, 200);
    EXPECT_FALSE(check.Refused());
    EXPECT_TRUE(Exchange().empty());
}

} // namespace test_setting_check
