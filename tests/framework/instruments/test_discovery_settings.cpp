// The search expression built from the bus mask and the VISA server host.
#include "framework/instruments/DiscoverySettings.h"
#include "framework/instruments/VisaScpi.h"
#include "platform/os.h"

#include <gtest/gtest.h>

namespace test_discovery_settings {

namespace {

// A bus mask and an optional VISA server host are turned into a search expression, and these
// tables pin down its exact text, along with the wording shown to users. No server is started: the
// tests work on DiscoverySettings values alone. A malformed host yields an empty expression and a
// trace line, while HostRefusal also turns down well-formed hosts that the VISA library cannot
// reach. The mask is cut to six bits before it is used or compared.
TEST(DiscoverySettings, ExpressionFromBusMaskAndHost)
{
    const struct
    {
        int mask;
        std::string host;
        std::string expression;
    } cases[] = {
        {0, "", "()?*INSTR"},
        {0x05, "", "(USB|GPIB)?*INSTR"},
        {0x3F, "", "(USB|TCPIP|GPIB|ASRL|PXI|VXI)?*INSTR"},
        {0x3F | 0x40 | 0x1000, "", "(USB|TCPIP|GPIB|ASRL|PXI|VXI)?*INSTR"},
        {0x08, "", "(ASRL)?*INSTR"},
        {0x20, "", "(VXI)?*INSTR"},
        {0x02, "labhost", "visa://labhost/(TCPIP)?*INSTR"},
        {0x02, "lab-pc.example.org", "visa://lab-pc.example.org/(TCPIP)?*INSTR"},
        {0x03, "192.168.1.20", "visa://192.168.1.20/(USB|TCPIP)?*INSTR"},
        {0x01, "192.168.1.20:3537", "visa://192.168.1.20:3537/(USB)?*INSTR"},
        {0x01, "[::1]", "visa://[::1]/(USB)?*INSTR"},
        {0x01, "[fe80::1]:3537", "visa://[fe80::1]:3537/(USB)?*INSTR"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expression, Vyr::DiscoverySettings(c.mask, c.host).Expression()) << c.host;
}

TEST(DiscoverySettings, HostsThatAreNoHostNameOrAddressAreRefusedWithATraceLine)
{
    std::vector<std::string> lines;
    // The sink writes to the local lines, so the previous one has to be put back before the test
    // ends.
    auto previous = Vyr::Platform::SetDebugSink([&](const std::string& t) { lines.push_back(t); });
    Vyr::Trace::SetGlobalLevel(5);
    // Each entry breaks one rule or more: characters that would alter the expression, empty
    // labels, hyphens at either end, numeric names that are no full IPv4 address, ports outside 1
    // to 65535, unclosed or invalid IPv6 brackets, and a label of 64 characters where DNS allows
    // 63.
    const std::string refused[] = {"lab/(GPIB)?*INSTR|x",
                                   "host name",
                                   "a..b",
                                   "-lead",
                                   "trail-",
                                   "999.1.1.1",
                                   "10.1",
                                   "host:0",
                                   "host:65536",
                                   "host:",
                                   "host:12ab",
                                   "[::1",
                                   "[zz::1]",
                                   "[::1]x",
                                   "a\"b",
                                   "h\n",
                                   "a:1:2",
                                   std::string(64, 'a') + ".org"};
    for (const std::string& host : refused) {
        EXPECT_FALSE(Vyr::DiscoverySettings::IsValidHost(host)) << host;
        EXPECT_EQ("", Vyr::DiscoverySettings(0x3F, host).Expression()) << host;
    }
    Vyr::Platform::SetDebugSink(previous);
    // One line for each host, although each is both checked and turned into an expression, so a
    // refusal must not be traced twice.
    ASSERT_EQ(std::size(refused), lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("VISA search refused"));
}

TEST(DiscoverySettings, MaskKeepsSixBitsAndEqualityIgnoresTheRest)
{
    // 0x7F has a seventh bit; dropping it leaves 0x3F, the six buses listed below.
    Vyr::DiscoverySettings s(0x7F, "h");
    EXPECT_EQ(std::vector<std::string>({"USB", "TCPIP", "GPIB", "ASRL", "PXI", "VXI"}),
              std::vector<std::string>(s.busNames.begin(), s.busNames.end()));
    EXPECT_EQ(Vyr::DiscoverySettings(0x3F, "h"), s);
    // 0x1FF also comes down to 0x3F, so the setter cuts the mask just as the constructor does.
    s.SetBusMask(0x1FF);
    EXPECT_EQ(0x3F, s.GetBusMask());
    // The host does count in the comparison, even when the masks are equal.
    EXPECT_NE(Vyr::DiscoverySettings(0x3F, "other"), s);
    Vyr::BusMaskChangeEvent e(s);
    EXPECT_EQ(s, e.settings);
}

TEST(DiscoverySettings, HostRefusalGivesTheReasonASearchThroughTheHostCannotRun)
{
    // An empty refusal means the search can run, as it does with no host. The syntax is judged
    // first, so "two words" gets the malformed-host text and only a well-formed host gets the one
    // about reaching VISA servers.
    const struct
    {
        std::string host;
        std::string refusal;
    } cases[] = {
        {"", ""},
        {"two words", "\"two words\" is not a host name or IP address (with an optional port)"},
        {"lab1", "the VISA server lab1 cannot be reached: this computer's VISA library does "
                 "not reach VISA servers (visa://)"},
        {"127.0.0.2:3537", "the VISA server 127.0.0.2:3537 cannot be reached: this "
                           "computer's VISA library does not reach VISA servers (visa://)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vyr::DiscoverySettings::HostRefusal(c.host), c.refusal) << c.host;
}

TEST(DiscoverySettings, SearchedNamesTheBusesAndWhere)
{
    // An empty mask gives "no bus" whether or not a host is set. Otherwise the names are joined
    // with commas, followed by the place: this computer when the host is empty, else the VISA
    // server.
    const struct
    {
        int mask;
        std::string host;
        std::string searched;
    } cases[] = {
        {0, "", "no bus"},
        {0, "lab1", "no bus"},
        {0x02, "", "TCPIP on this computer"},
        {0x05, "", "USB, GPIB on this computer"},
        {0x04, "lab1", "GPIB through the VISA server lab1"},
        {0x3F | 0x40, "", "USB, TCPIP, GPIB, ASRL, PXI, VXI on this computer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vyr::DiscoverySettings(c.mask, c.host).Searched(), c.searched) << c.mask;
}

} // namespace

} // namespace test_discovery_settings
