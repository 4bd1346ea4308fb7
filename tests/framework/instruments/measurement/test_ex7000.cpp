// The EX7000 switch driver and the EX7204L's groups against the scripted instrument: the
// exact lines of every operation, the flags read back, and what a closed session or a
// group outside the table sends (nothing).
#include "framework/core/Exception.h"
#include "framework/instruments/InstrumentTestSupport.h"
#include "framework/instruments/measurement/Ex7000.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_ex7000 {

using namespace InstrumentTest;
using Vyr::ChannelList;
using Vyr::Loopback::ScriptedInstrument;
using Lines = std::vector<std::string>;
using Flags = std::vector<int>;

namespace {

const char* const kWait = "ROUTe:MODule:WAIT";

class Ex7000Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(unit.StartHislip());
        unit.SetIdentity("Maker", "EX7204L", "S1", "1.0");
        unit.OnPattern("ROUTe:(CLOSe|OPEN)\\(@[KR0-9_:,]*\\)", {});
        unit.OnPattern("ROUTe:CHANnel:VERify(:POLarity)? [01],\\(@[K0-9_:,]*\\)", {});
        unit.On(kWait);
        unit.On("ROUTe:OPEN:ALL;");
        mux.SetResources({Record(unit.HislipResourceName(), Vyr::InterfaceTcpip, "EX7204L")});
        mux.SetTimeout(5000);
        mux.Open();
        ASSERT_TRUE(mux.IsOpen());
    }

    /// The lines of pulsing relay "R<card>_<channel>".
    static Lines Pulse(const std::string& relay)
    {
        return {"ROUTe:CLOSe(@" + relay + ")", kWait, "ROUTe:OPEN(@" + relay + ")", kWait};
    }

    static Lines Join(std::vector<Lines> parts)
    {
        Lines all;
        for (const Lines& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    ScriptedInstrument unit;
    Vyr::Ex7204 mux;
};

TEST_F(Ex7000Test, EveryOperationSendsItsLinesAndReadsItsFlags)
{
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return mux.Query(q); });
    const ChannelList three = {{1, 3}, {1, 4}, {1, 5}};
    const Lines allGroups = Join({
        Pulse("R1_1"),
        {"ROUTe:OPEN(@K1_1,K1_2)", kWait}, // group 0
        Pulse("R1_1"),
        {"ROUTe:OPEN(@K1_4,K1_5)", kWait}, // group 1
        Pulse("R1_2"),
        {"ROUTe:OPEN(@K1_7:K1_12)", kWait}, // group 2
        Pulse("R1_3"),
        {"ROUTe:OPEN(@K1_13,K1_14)", kWait}, // group 3
        Pulse("R1_3"),
        {"ROUTe:OPEN(@K1_16,K1_17)", kWait}, // group 4
        Pulse("R1_8"),
        {"ROUTe:OPEN(@K1_43,K1_44)", kWait}, // group 5
        Pulse("R1_4"),
        {"ROUTe:OPEN(@K1_19,K1_20)", kWait}, // group 6
        Pulse("R1_4"),
        {"ROUTe:OPEN(@K1_22,K1_23)", kWait}, // group 7
        Pulse("R1_9"),
        {"ROUTe:OPEN(@K1_49,K1_50)", kWait}, // group 8
    });
    const struct
    {
        const char* name;
        std::function<void()> replies;
        std::function<Flags()> call;
        Lines lines;
        Flags result;
    } cases[] = {
        {"select in the large group pulses its relay first",
         [] {},
         [&] {
             mux.SelectPosition(2, 2);
             return Flags{};
         },
         Join({Pulse("R1_2"), {"ROUTe:OPEN(@K1_7:K1_12)", kWait, "ROUTe:CLOSe(@K1_9)", kWait}}),
         {}},
        {"select in a pair pulses nothing",
         [] {},
         [&] {
             mux.SelectPosition(0, 1);
             return Flags{};
         },
         {"ROUTe:OPEN(@K1_1,K1_2)", kWait, "ROUTe:CLOSe(@K1_2)", kWait},
         {}},
        {"select in the group after the relay-8 pair",
         [] {},
         [&] {
             mux.SelectPosition(6, 0);
             return Flags{};
         },
         {"ROUTe:OPEN(@K1_19,K1_20)", kWait, "ROUTe:CLOSe(@K1_19)", kWait},
         {}},
        {"position: the first closed channel",
         [&] { unit.On("ROUTe:CLOSe?(@K1_7:K1_12)", "0,0,1,0,1,0"); },
         [&] { return Flags{mux.GetPosition(2)}; },
         {"ROUTe:CLOSe?(@K1_7:K1_12)"},
         {2}},
        {"position: two closed reads the first",
         [&] { unit.On("ROUTe:CLOSe?(@K1_4,K1_5)", "1,1"); },
         [&] { return Flags{mux.GetPosition(1)}; },
         {"ROUTe:CLOSe?(@K1_4,K1_5)"},
         {0}},
        {"position: the second",
         [&] { unit.On("ROUTe:CLOSe?(@K1_4,K1_5)", "0,1"); },
         [&] { return Flags{mux.GetPosition(1)}; },
         {"ROUTe:CLOSe?(@K1_4,K1_5)"},
         {1}},
        {"position: none closed",
         [&] { unit.On("ROUTe:CLOSe?(@K1_4,K1_5)", "0,0"); },
         [&] { return Flags{mux.GetPosition(1)}; },
         {"ROUTe:CLOSe?(@K1_4,K1_5)"},
         {0}},
        {"position: empty reply",
         [&] { unit.On("ROUTe:CLOSe?(@K1_4,K1_5)", ""); },
         [&] { return Flags{mux.GetPosition(1)}; },
         {"ROUTe:CLOSe?(@K1_4,K1_5)"},
         {0}},
        {"pulse",
         [] {},
         [&] {
             mux.PulseGroupRelay(5);
             return Flags{};
         },
         Pulse("R1_8"),
         {}},
        {"open all groups in table order",
         [] {},
         [&] {
             mux.OpenAllGroups();
             return Flags{};
         },
         allGroups,
         {}},
        {"close",
         [] {},
         [&] {
             mux.CloseChannels(three);
             return Flags{};
         },
         {"ROUTe:CLOSe(@K1_3:K1_5)", kWait},
         {}},
        {"open",
         [] {},
         [&] {
             mux.OpenChannels({{1, 3}, {2, 4}});
             return Flags{};
         },
         {"ROUTe:OPEN(@K1_3,K2_4)", kWait},
         {}},
        {"open all channels",
         [] {},
         [&] {
             mux.OpenAllChannels();
             return Flags{};
         },
         {"ROUTe:OPEN:ALL;", kWait},
         {}},
        {"verify on",
         [] {},
         [&] {
             mux.SetVerify(three, true);
             return Flags{};
         },
         {"ROUTe:CHANnel:VERify 1,(@K1_3:K1_5)", kWait},
         {}},
        {"verify off",
         [] {},
         [&] {
             mux.SetVerify({{1, 9}}, false);
             return Flags{};
         },
         {"ROUTe:CHANnel:VERify 0,(@K1_9)", kWait},
         {}},
        {"polarity off",
         [] {},
         [&] {
             mux.SetVerifyPolarity(three, false);
             return Flags{};
         },
         {"ROUTe:CHANnel:VERify:POLarity 0,(@K1_3:K1_5)", kWait},
         {}},
        {"polarity on",
         [] {},
         [&] {
             mux.SetVerifyPolarity({{1, 1}}, true);
             return Flags{};
         },
         {"ROUTe:CHANnel:VERify:POLarity 1,(@K1_1)", kWait},
         {}},
        {"closed flags in reply order, auto base, runs of commas as one",
         [&] { unit.On("ROUTe:CLOSe?(@K1_3:K1_5)", "1,,0x10,x,010"); },
         [&] { return mux.QueryClosedChannels(three); },
         {"ROUTe:CLOSe?(@K1_3:K1_5)"},
         {1, 16, 0, 8}},
        {"verify flags",
         [&] { unit.On("ROUTe:CHANnel:VERify?(@K1_3:K1_5)", "1,0,1"); },
         [&] { return mux.GetVerify(three); },
         {"ROUTe:CHANnel:VERify?(@K1_3:K1_5)"},
         {1, 0, 1}},
        {"polarity flags",
         [&] { unit.On("ROUTe:CHANnel:VERify:POLarity?(@K1_3:K1_5)", "0,0,1"); },
         [&] { return mux.GetVerifyPolarity(three); },
         {"ROUTe:CHANnel:VERify:POLarity?(@K1_3:K1_5)"},
         {0, 0, 1}},
        {"no flags from an empty reply",
         [&] { unit.On("ROUTe:CHANnel:VERify?(@K1_3)", ""); },
         [&] {
             return mux.GetVerify({{1, 3}});
         },
         {"ROUTe:CHANnel:VERify?(@K1_3)"},
         {}},
        {"module busy",
         [&] { unit.On("ROUT:MOD:BUSY?", "1"); },
         [&] { return Flags{mux.IsModuleBusy()}; },
         {"ROUT:MOD:BUSY?"},
         {1}},
        {"module idle",
         [&] { unit.On("ROUT:MOD:BUSY?", "0"); },
         [&] { return Flags{mux.IsModuleBusy()}; },
         {"ROUT:MOD:BUSY?"},
         {0}},
        {"wait for the module",
         [] {},
         [&] {
             mux.WaitForModule();
             return Flags{};
         },
         {kWait},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.replies();
        check.Mark();
        EXPECT_EQ(c.result, c.call());
        EXPECT_TRUE(check.Received(c.lines));
    }
}

TEST_F(Ex7000Test, AGroupOrPositionOutsideTheTableIsRefusedAndSendsNothing)
{
    TestSupport::ExchangeCheck check(unit, [&](const std::string& q) { return mux.Query(q); });
    const struct
    {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"group 9", [&] { mux.SelectPosition(9, 0); },
         "Switch group 9 does not exist: the table has 9 groups"},
        {"group -1", [&] { mux.PulseGroupRelay(-1); },
         "Switch group -1 does not exist: the table has 9 groups"},
        {"position of group 9", [&] { mux.GetPosition(9); },
         "Switch group 9 does not exist: the table has 9 groups"},
        {"position 2 of a pair", [&] { mux.SelectPosition(0, 2); },
         "Position 2 does not exist in switch group 0 of 2 channels"},
        {"position -1", [&] { mux.SelectPosition(2, -1); },
         "Position -1 does not exist in switch group 2 of 6 channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check.Mark();
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ(c.message, e.what());
        }
        EXPECT_TRUE(check.Received({}));
    }
}

TEST_F(Ex7000Test, ClosedSessionSendsNothingAndReadsNothing)
{
    mux.Close();
    ASSERT_FALSE(mux.IsOpen());
    unit.Transport().ClearLog();
    mux.SelectPosition(2, 1);
    mux.OpenAllGroups();
    mux.SetVerify({{1, 1}}, true);
    EXPECT_EQ(0, mux.GetPosition(2));
    EXPECT_EQ(Flags{}, mux.QueryClosedChannels({{1, 1}}));
    EXPECT_EQ(Flags{}, mux.GetVerifyPolarity({{1, 1}}));
    EXPECT_FALSE(mux.IsModuleBusy());
    // Reopened, the first line the unit sees is the one sent now.
    mux.Open();
    ASSERT_TRUE(mux.IsOpen());
    mux.WaitForModule();
    ASSERT_TRUE(unit.Transport().WaitForText(std::string("line ") + kWait, 10000));
    for (const std::string& e : unit.Transport().LogText())
        EXPECT_EQ(std::string::npos, e.find("line ROUTe:CLOSe")) << e;
}

TEST(Ex7000Table, OnlyTheEx7204LHasGroups)
{
    Vyr::Ex7000 plain;
    EXPECT_TRUE(plain.Groups().empty());
    Vyr::Ex7204 unit;
    ASSERT_EQ(9u, unit.Groups().size());
    const struct
    {
        int card, first, relay;
        std::size_t channels;
    } rows[] = {{1, 1, 1, 2},  {1, 4, 1, 2},  {1, 7, 2, 6},  {1, 13, 3, 2}, {1, 16, 3, 2},
                {1, 43, 8, 2}, {1, 19, 4, 2}, {1, 22, 4, 2}, {1, 49, 9, 2}};
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const Vyr::MuxGroup& g = unit.Groups()[i];
        EXPECT_EQ(rows[i].card, g.card);
        EXPECT_EQ(rows[i].first, g.firstChannel);
        EXPECT_EQ(rows[i].relay, g.relayChannel);
        ASSERT_EQ(rows[i].channels, g.channels.size());
        for (std::size_t c = 0; c < g.channels.size(); ++c) {
            EXPECT_EQ(1, g.channels[c].card);
            EXPECT_EQ(rows[i].first + static_cast<int>(c), g.channels[c].channel);
        }
    }
}

} // namespace

} // namespace test_ex7000
