// Channel-list text: the run merging of switch lists (in the caller's order, never
// sorted) and the check of channel-list text from outside a driver.
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/ChannelList.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

TEST(FormatChannelList, MergesRunsAsTheyComeAndKeepsTheOrder)
{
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

TEST(ChannelListText, AcceptsTheChannelListFormOnly)
{
    const struct
    {
        const char* text;
        bool ok;
    } cases[] = {
        {"(@101)", true},         {"(@101,103)", true},
        {"(@101:103,105)", true}, {"(@104:105,201:203)", true},
        {"(@)", false},           {"", false},
        {"(@101", false},         {"@101)", false},
        {"(@101,)", false},       {"(@,101)", false},
        {"(@101:)", false},       {"(@101:102:103)", false},
        {"(@101 ,102)", false},   {"(@-101)", false},
        {"(@K1_1)", false},       {"(@101));*RST", false},
        {"(@101)\n*RST", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, Vyr::IsChannelListText(c.text));
        if (c.ok)
            EXPECT_NO_THROW(Vyr::RequireChannelListText(c.text, "Scan list"));
        else
            EXPECT_THROW(Vyr::RequireChannelListText(c.text, "Scan list"), Vyr::Exception);
    }
}

TEST(ChannelListText, RefusalsSayWhatAndWhy)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"(@101);*RST", "Scan list refused: \"(@101);*RST\" holds a control character or \";\""},
        {"(@101)\r", "Scan list refused: \"(@101)\\r\" holds a control character or \";\""},
        {"(@1 01)",
         "Scan list refused: \"(@1 01)\" is not a channel list of the form (@n[,n|:n]...)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Vyr::RequireChannelListText(c.text, "Scan list");
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

} // namespace
