// Channel lists: the run merging of switch lists (in the caller's order, never sorted),
// and caller text taken as a channel list: only "(@n[,n|:n]...)" passes.
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/ChannelList.h"

#include <climits>
#include <gtest/gtest.h>

#include <string>

namespace test_channel_list {

namespace {

// Checks two separate sides of channel lists from tables: number pairs turned into the text of a
// switch list, and ready-made text admitted or refused. A run is shortened only while the second
// number rises by one under the same first number. On the other side, the yes-or-no check and the
// throwing one must agree on each text, and the last test looks at the message thrown.
TEST(FormatChannelList, MergesRunsAsTheyComeAndKeepsTheOrder)
{
    // A repeat or a step down ends a run: 1, 2, 3, 2, 3, 4 becomes 1 to 3 and 2 to 4, with
    // channels 2 and 3 named twice. Looking for a successor of INT_MAX by adding one would
    // overflow an int, which is undefined. An empty list gives "(@)", a text the check in the next
    // test refuses.
    const struct
    {
        Vyr::ChannelList list;
        bool k;
        const char* text;
    } cases[] = {
        {{}, true, "(@)"},
        {{{1, 5}}, true, "(@K1_5)"},
        // A run of two ending the list stays two items; followed by more it is a range.
        {{{1, 1}, {1, 2}}, true, "(@K1_1,K1_2)"},
        {{{1, 1}, {1, 2}, {1, 5}}, true, "(@K1_1:K1_2,K1_5)"},
        {{{1, 1}, {1, 2}, {1, 3}}, true, "(@K1_1:K1_3)"},
        {{{1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {1, 12}}, true, "(@K1_7:K1_12)"},
        {{{1, 1}, {1, 3}}, true, "(@K1_1,K1_3)"},
        {{{1, 3}, {1, 2}, {1, 1}}, true, "(@K1_3,K1_2,K1_1)"},
        {{{1, 1}, {1, 1}}, true, "(@K1_1,K1_1)"},
        {{{1, 4}, {2, 5}}, true, "(@K1_4,K2_5)"},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}}, true, "(@K1_1:K1_4,K2_1,K2_2)"},
        {{{2, 1}, {2, 2}, {1, 1}}, true, "(@K2_1:K2_2,K1_1)"},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 5}, {1, 6}}, true, "(@K1_1:K1_3,K1_5,K1_6)"},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 2}, {1, 3}, {1, 4}}, true, "(@K1_1:K1_3,K1_2:K1_4)"},
        {{{-1, -2}, {-1, -1}, {-1, 0}}, true, "(@K-1_-2:K-1_0)"},
        // The top of the int range continues nothing.
        {{{1, INT_MAX}, {1, INT_MIN}}, true, "(@K1_2147483647,K1_-2147483648)"},
        {{{1, 2}}, false, "(@R1_2)"},
        {{{1, 1}, {1, 2}, {1, 3}}, false, "(@R1_1:R1_3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, Vyr::FormatChannelList(c.list, c.k));
    }
}

TEST(ChannelList, OnlyTheChannelListFormPasses)
{
    const struct
    {
        // A std::string, so that the last row can hold a zero byte: with its length of 7 the text
        // runs on to the closing parenthesis, where a plain C string would end after "(@101".
        std::string text;
        bool ok;
    } cases[] = {
        {"(@101)", true},
        {"(@101,102)", true},
        {"(@101:110)", true},
        {"(@101:103,105,201:220)", true},
        {"(@1)", true},
        {"(@)", false},
        {"", false},
        {"101", false},
        {"(101)", false},
        {"(@101", false},
        {"@101)", false},
        {"(@101,)", false},
        {"(@,101)", false},
        {"(@101::102)", false},
        {"(@101, 102)", false},
        {"(@+101)", false},
        {"(@-101)", false},
        {"(@101)\n*RST", false},
        {"(@101);*RST", false},
        {"(@101)\n", false},
        {"(@101;102)", false},
        {"(@101)x", false},
        {" (@101)", false},
        {std::string("(@101\0)", 7), false},
    };
    // The whole text has to match, so a valid list followed by a newline or a semicolon fails;
    // otherwise a second command such as *RST could ride along.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, Vyr::IsChannelListText(c.text));
        if (c.ok)
            EXPECT_NO_THROW(Vyr::RequireChannelListText(c.text, "Channel list"));
        else
            EXPECT_THROW(Vyr::RequireChannelListText(c.text, "Channel list"), Vyr::Exception);
    }
}

TEST(ChannelList, TheRefusalNamesWhatAndShowsTheTextEscaped)
{
    try {
        Vyr::RequireChannelListText("(@101)\n*RST", "Relays to open");
        // Reached only when the call returns; without it a missing refusal would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        const std::string what = e.what();
        // Position 0 means the message begins with the caller's label. The newline must show as a
        // backslash and an n, which keeps the refused text on one line.
        EXPECT_EQ(0u, what.find("Relays to open refused: \"(@101)\\n*RST\"")) << what;
        EXPECT_NE(std::string::npos, what.find("(@n[,n|:n]...)")) << what;
    }
}

} // namespace

} // namespace test_channel_list
