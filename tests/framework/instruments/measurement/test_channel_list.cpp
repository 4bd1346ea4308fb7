// Caller text taken as a channel list: only "(@n[,n|:n]...)" passes.
#include "framework/core/Exception.h"
#include "framework/instruments/measurement/ChannelList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ChannelList, OnlyTheChannelListFormPasses)
{
    const struct
    {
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
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        const std::string what = e.what();
        EXPECT_EQ(0u, what.find("Relays to open refused: \"(@101)\\n*RST\"")) << what;
        EXPECT_NE(std::string::npos, what.find("(@n[,n|:n]...)")) << what;
    }
}

} // namespace
