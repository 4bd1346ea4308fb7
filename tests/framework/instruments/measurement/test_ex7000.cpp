// The EX7000 switch driver and the EX7204L's groups as rows on the scripted instrument: the
// exact lines of every operation, the flags read back, and what a closed session or a
// group outside the table sends (nothing).
#include "framework/instruments/measurement/Ex7000.h"
#include "support/DriverCase.h"
#include "support/FailedReads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_ex7000 {

using namespace TestSupport;
using Vyr::ChannelList;

const char* const kWait = "ROUTe:MODule:WAIT";
const ChannelList kThree = {{1, 3}, {1, 4}, {1, 5}};
const ChannelList kOne = {{1, 1}};

/// The lines of pulsing relay "R<card>_<channel>".
WireLines Pulse(const std::string& relay)
{
    return {"ROUTe:CLOSe(@" + relay + ")", kWait, "ROUTe:OPEN(@" + relay + ")", kWait};
}

WireLines Join(const std::vector<WireLines>& parts)
{
    WireLines all;
    for (const WireLines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

/// A getter of flags: the flags joined by "," ("1,16,0,8"; "" for none).
template <typename F> auto Flags(F f)
{
    return Bytes([f](auto&... mux) {
        std::string text;
        for (const int flag : f(mux...))
            text += (text.empty() ? "" : ",") + std::to_string(flag);
        return text;
    });
}

/// Every group's relay pulsed and its channels opened, in table order (the group of
/// channels 43 and 44 before that of 19 and 20).
WireLines OpenAllGroupsLines()
{
    const struct
    {
        const char* relay;
        const char* channels;
    } groups[] = {{"R1_1", "K1_1,K1_2"},   {"R1_1", "K1_4,K1_5"},   {"R1_2", "K1_7:K1_12"},
                  {"R1_3", "K1_13,K1_14"}, {"R1_3", "K1_16,K1_17"}, {"R1_8", "K1_43,K1_44"},
                  {"R1_4", "K1_19,K1_20"}, {"R1_4", "K1_22,K1_23"}, {"R1_9", "K1_49,K1_50"}};
    WireLines lines;
    for (const auto& g : groups)
        lines =
            Join({lines, Pulse(g.relay), {std::string("ROUTe:OPEN(@") + g.channels + ")", kWait}});
    return lines;
}

/// GetPosition of the group: its one query of the channels' states, answered with the
/// flags, and the position they give.
DriverRow<Vyr::VisaMuxBase> Position(const char* name, int group, const std::string& query,
                                     const char* flags, int position)
{
    return {name,
            Get([group](auto& m) { return m.GetPosition(group); }),
            {{query, flags}},
            static_cast<double>(position)};
}

const char* const kPair = "ROUTe:CLOSe?(@K1_4,K1_5)";

/// The groups of the EX7204L, through the switch-matrix interface.
const std::vector<DriverRow<Vyr::VisaMuxBase>> kGroupRows = {
    {"select in the large group pulses its relay first",
     Do([](auto& m) { m.SelectPosition(2, 2); }),
     Join({Pulse("R1_2"), {"ROUTe:OPEN(@K1_7:K1_12)", kWait, "ROUTe:CLOSe(@K1_9)", kWait}})},
    {"select in a pair pulses nothing",
     Do([](auto& m) { m.SelectPosition(0, 1); }),
     {"ROUTe:OPEN(@K1_1,K1_2)", kWait, "ROUTe:CLOSe(@K1_2)", kWait}},
    {"select in the group after the relay-8 pair",
     Do([](auto& m) { m.SelectPosition(6, 0); }),
     {"ROUTe:OPEN(@K1_19,K1_20)", kWait, "ROUTe:CLOSe(@K1_19)", kWait}},
    Position("position: the first closed channel", 2, "ROUTe:CLOSe?(@K1_7:K1_12)", "0,0,1,0,1,0",
             2),
    Position("position: two closed reads the first", 1, kPair, "1,1", 0),
    Position("position: the second", 1, kPair, "0,1", 1),
    Position("position: none closed", 1, kPair, "0,0", 0),
    Position("position: empty reply", 1, kPair, "", 0),
    {"pulse", Do([](auto& m) { m.PulseGroupRelay(5); }), Pulse("R1_8")},
    {"open all groups in table order", Do([](auto& m) { m.OpenAllGroups(); }),
     OpenAllGroupsLines()},
};

/// The EX7000 command set on channel lists.
const std::vector<DriverRow<Vyr::Ex7000>> kChannelRows = {
    {"close", Do([](auto& m) { m.CloseChannels(kThree); }), {"ROUTe:CLOSe(@K1_3:K1_5)", kWait}},
    {"open",
     Do([](auto& m) {
         m.OpenChannels({{1, 3}, {2, 4}});
     }),
     {"ROUTe:OPEN(@K1_3,K2_4)", kWait}},
    {"open all channels", Do([](auto& m) { m.OpenAllChannels(); }), {"ROUTe:OPEN:ALL;", kWait}},
    {"verify on",
     Do([](auto& m) { m.SetVerify(kThree, true); }),
     {"ROUTe:CHANnel:VERify 1,(@K1_3:K1_5)", kWait}},
    {"verify off",
     Do([](auto& m) {
         m.SetVerify({{1, 9}}, false);
     }),
     {"ROUTe:CHANnel:VERify 0,(@K1_9)", kWait}},
    {"polarity off",
     Do([](auto& m) { m.SetVerifyPolarity(kThree, false); }),
     {"ROUTe:CHANnel:VERify:POLarity 0,(@K1_3:K1_5)", kWait}},
    {"polarity on",
     Do([](auto& m) { m.SetVerifyPolarity(kOne, true); }),
     {"ROUTe:CHANnel:VERify:POLarity 1,(@K1_1)", kWait}},
    {"closed flags in reply order, auto base, runs of commas as one",
     Flags([](auto& m) { return m.QueryClosedChannels(kThree); }),
     {{"ROUTe:CLOSe?(@K1_3:K1_5)", "1,,0x10,x,010"}},
     "1,16,0,8"},
    {"verify flags",
     Flags([](auto& m) { return m.GetVerify(kThree); }),
     {{"ROUTe:CHANnel:VERify?(@K1_3:K1_5)", "1,0,1"}},
     "1,0,1"},
    {"polarity flags",
     Flags([](auto& m) { return m.GetVerifyPolarity(kThree); }),
     {{"ROUTe:CHANnel:VERify:POLarity?(@K1_3:K1_5)", "0,0,1"}},
     "0,0,1"},
    {"no flags from an empty reply",
     Flags([](auto& m) {
         return m.GetVerify({{1, 3}});
     }),
     {{"ROUTe:CHANnel:VERify?(@K1_3)", ""}},
     ""},
    {"module busy", Get([](auto& m) { return m.IsModuleBusy(); }), {{"ROUT:MOD:BUSY?", "1"}}, 1.0},
    {"module idle", Get([](auto& m) { return m.IsModuleBusy(); }), {{"ROUT:MOD:BUSY?", "0"}}, 0.0},
    {"wait for the module", Do([](auto& m) { m.WaitForModule(); }), {kWait}},
};

/// A group or a position outside the table: refused, and nothing is sent.
const std::string kNoGroup9 = "Switch group 9 does not exist: the table has 9 groups";
const std::vector<DriverRow<Vyr::VisaMuxBase>> kRefusedRows = {
    {"group 9", Refusal([](auto& m) { m.SelectPosition(9, 0); }), {}, kNoGroup9},
    {"group -1",
     Refusal([](auto& m) { m.PulseGroupRelay(-1); }),
     {},
     "Switch group -1 does not exist: the table has 9 groups"},
    {"position of group 9", Refusal([](auto& m) { m.GetPosition(9); }), {}, kNoGroup9},
    {"position 2 of a pair",
     Refusal([](auto& m) { m.SelectPosition(0, 2); }),
     {},
     "Position 2 does not exist in switch group 0 of 2 channels"},
    {"position -1",
     Refusal([](auto& m) { m.SelectPosition(2, -1); }),
     {},
     "Position -1 does not exist in switch group 2 of 6 channels"},
};

/// Closed: nothing is sent and every query reads nothing.
const std::vector<DriverRow<Vyr::Ex7000>> kClosedRows = {
    {"select", Do([](auto& m) { m.SelectPosition(2, 1); })},
    {"open all groups", Do([](auto& m) { m.OpenAllGroups(); })},
    {"verify", Do([](auto& m) { m.SetVerify(kOne, true); })},
    {"position", Get([](auto& m) { return m.GetPosition(2); }), {}, 0.0},
    {"closed flags", Flags([](auto& m) { return m.QueryClosedChannels(kOne); }), {}, ""},
    {"polarity flags", Flags([](auto& m) { return m.GetVerifyPolarity(kOne); }), {}, ""},
    {"module busy", Get([](auto& m) { return m.IsModuleBusy(); }), {}, 0.0},
};

TEST(Ex7000, EveryOperationSendsItsLinesAndReadsItsFlags)
{
    DriverBench<Vyr::Ex7204> bench("EX7204L");
    bench.Run(kGroupRows);
    bench.Run(kChannelRows);
}

TEST(Ex7000, AGroupOrPositionOutsideTheTableIsRefusedAndSendsNothing)
{
    DriverBench<Vyr::Ex7204> bench("EX7204L");
    bench.Run(kRefusedRows);
}

// A busy flag that does not read is idle, and said.
TEST(Ex7000, AFailedBusyReadIsIdleAndSaid)
{
    DriverBench<Vyr::Ex7204> bench("EX7204L");
    Vyr::Ex7204& mux = bench.driver;
    ErrorLog errors(mux);
    bench.Run(FailedReadCases(
        mux, bench.instrument, errors,
        {{"module busy?", Get([&] { return mux.IsModuleBusy(); }), "ROUT:MOD:BUSY?"}}));
}

// A flag reply that does not give every channel of the list a number is said: the position
// read from it (0 for a flag that is none) is no silent guess. Group 2 holds six channels.
TEST(Ex7000, AFlagReplyWithoutANumberForEveryChannelIsSaid)
{
    DriverBench<Vyr::Ex7204> bench("EX7204L");
    Vyr::Ex7204& mux = bench.driver;
    ErrorLog errors(mux);
    const std::string closed = "ROUTe:CLOSe?(@K1_7:K1_12)";
    const auto position = Get([&] { return mux.GetPosition(2); });
    bench.Run(FailedReadCases(mux, bench.instrument, errors, {{"position?", position, closed}}));
    const auto read = [&](const char* name, const char* reply, double result, bool said) {
        return ReadCase(errors, name, position, {{closed, reply}}, result, closed, said);
    };
    const std::string verify = "ROUTe:CHANnel:VERify?(@K1_3:K1_5)";
    bench.Run({
        read("a flag for every channel", "0,0,1,0,0,0", 2.0, false),
        read("two flags for six channels", "0,1", 1.0, true),
        read("a flag that is no number", "0,0,x,1,0,0", 3.0, true),
        read("an empty line", "", 0.0, true),
        ReadCase(errors, "verify: one flag for three channels",
                 Flags([&] { return mux.GetVerify(kThree); }), {{verify, "1"}}, "1", verify, true),
    });
}

TEST(Ex7000, AClosedSessionSendsNothingAndReadsNothing)
{
    Vyr::Ex7204 never;
    RunClosed(never, CasesOf(kClosedRows, never));

    // Closed after it was open: nothing goes out then, nor once it is opened again.
    DriverBench<Vyr::Ex7204> bench("EX7204L");
    Vyr::Ex7204& mux = bench.driver;
    mux.Close();
    ASSERT_FALSE(mux.IsOpen());
    bench.instrument.Transport().ClearLog();
    for (const DriverCase& c : CasesOf(kClosedRows, mux)) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Same(c.result, c.call()));
    }
    // Reopened, the first line the unit sees is the one sent now.
    mux.Open();
    ASSERT_TRUE(mux.IsOpen());
    mux.WaitForModule();
    ASSERT_TRUE(bench.instrument.Transport().WaitForText(std::string("line ") + kWait, 10000));
    for (const std::string& e : bench.instrument.Transport().LogText())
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

} // namespace test_ex7000
