// VXI-11 and socket resource names, their resource-file options, and the VXI-11 broadcast
// search (pointed at loopback only).
#include "TransportTestSupport.h"

#include "platform/visa/Discovery.h"
#include "platform/visa/Vxi11Search.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace test_lan_discovery {

using namespace VisaTest;
using Vyr::Loopback::Server;
using Vyr::Visa::LanProtocol;
using Vyr::Visa::ResourceName;

namespace {

// One row of the table: a name as typed, the status expected from parsing it and, where that is
// VI_SUCCESS, the parts it must yield.
struct NameCase
{
    const char* text;
    ViStatus status;
    const char* canonical;
    LanProtocol lan;
    const char* host;
    const char* device;
    std::uint16_t port;
};

// Fills the remaining fields only to complete the row. The test returns after comparing the
// status, so they are not looked at for a refused name.
NameCase Invalid(const char* text)
{
    return {text, VI_ERROR_INV_RSRC_NAME, "", LanProtocol::Hislip, "", "", 0};
}

class LanNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(LanNames, ParseToTheirCanonicalForm)
{
    ResourceName n;
    ASSERT_EQ(GetParam().status, Vyr::Visa::ParseResourceName(GetParam().text, n));
    if (GetParam().status != VI_SUCCESS)
        return;
    EXPECT_EQ(GetParam().canonical, n.canonical);
    EXPECT_EQ(GetParam().lan, n.lan);
    EXPECT_EQ(GetParam().host, n.host);
    EXPECT_EQ(GetParam().device, n.subAddress);
    EXPECT_EQ(GetParam().port, n.port);
    // HiSLIP and VXI-11 names share the class INSTR; lan tells them apart.
    EXPECT_EQ(GetParam().lan == LanProtocol::Socket ? "SOCKET" : "INSTR", n.resourceClass);
}

// The accepted rows show what parsing fills in: board 0, device inst0, a missing ::INSTR, and port
// 4880 for HiSLIP, while VXI-11 stays at 0. The brackets of [::1] belong to the canonical name but
// not to the host. The refused rows sit just past the limits: GPIB address 31 where 30 passes as a
// secondary one, and socket ports 0 and 65536.
INSTANTIATE_TEST_SUITE_P(
    Names, LanNames,
    ::testing::Values(
        NameCase{"tcpip::127.0.0.5::INSTR", VI_SUCCESS, "TCPIP0::127.0.0.5::inst0::INSTR",
                 LanProtocol::Vxi11, "127.0.0.5", "inst0", 0},
        NameCase{"TCPIP1::gw.lab::gpib0,12::INSTR", VI_SUCCESS, "TCPIP1::gw.lab::gpib0,12::INSTR",
                 LanProtocol::Vxi11, "gw.lab", "gpib0,12", 0},
        NameCase{"TCPIP0::gw::gpib0,5,30", VI_SUCCESS, "TCPIP0::gw::gpib0,5,30::INSTR",
                 LanProtocol::Vxi11, "gw", "gpib0,5,30", 0},
        NameCase{"TCPIP0::gw::COM1::INSTR", VI_SUCCESS, "TCPIP0::gw::COM1::INSTR",
                 LanProtocol::Vxi11, "gw", "COM1", 0},
        NameCase{"TCPIP0::[::1]::5025::SOCKET", VI_SUCCESS, "TCPIP0::[::1]::5025::SOCKET",
                 LanProtocol::Socket, "::1", "", 5025},
        NameCase{"TCPIP0::h::hislip0::INSTR", VI_SUCCESS, "TCPIP0::h::hislip0::INSTR",
                 LanProtocol::Hislip, "h", "hislip0", 4880},
        Invalid("TCPIP0::gw::gpib0,31::INSTR"), Invalid("TCPIP0::gw::gpib0,x::INSTR"),
        Invalid("TCPIP0::gw::in st0::INSTR"), Invalid("TCPIP0::gw::a:b::INSTR"),
        Invalid("TCPIP0::h::0::SOCKET"), Invalid("TCPIP0::h::65536::SOCKET"),
        Invalid("TCPIP0::h::SOCKET"), Invalid("TCPIP0::h::inst0::5025::SOCKET")));

TEST(LanResourceFile, TakesTheOptionsOfEachKindAndSkipsTheRest)
{
    // Of these ten lines the first three count. The others fail in turn by a port that is no
    // number, port 0, an unknown option, a repeated option, a port on a HiSLIP name and a device
    // path on a socket name; the last is a search setting and no resource.
    ResourceFile file({"TCPIP0::a::inst0::INSTR port=1024",
                       "TCPIP0::b::gpib0,3::INSTR portmapper=1111 port=2222",
                       "TCPIP0::c::5025::SOCKET", "TCPIP0::d::inst0::INSTR port=x",
                       "TCPIP0::e::inst0::INSTR port=0", "TCPIP0::f::inst0::INSTR speed=9",
                       "TCPIP0::g::inst0::INSTR port=1 port=2", "TCPIP0::h::hislip0::INSTR port=5",
                       "TCPIP0::i::5025::SOCKET /dev/ttyS0", "vxi11-broadcast on"});
    const auto entries = Vyr::Visa::ReadResourceFile(file.Path());
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("TCPIP0::a::inst0::INSTR", entries[0].name);
    EXPECT_EQ(1024, entries[0].port);
    EXPECT_EQ(2222, entries[1].port);
    EXPECT_EQ(1111, entries[1].portmapperPort);
    EXPECT_EQ("TCPIP0::c::5025::SOCKET", entries[2].name);

    struct Case
    {
        const char* name;
        std::uint16_t port;
        std::uint16_t portmapper;
    };
    // The port given for inst0 on host a also serves inst1 there, and host B matches the entry for
    // b regardless of case. Host z has no entry, so its port stays 0 and the portmapper keeps the
    // default 111.
    for (const Case& c :
         {Case{"TCPIP0::a::inst0::INSTR", 1024, 111},
          Case{"TCPIP0::a::inst1::INSTR", 1024, 111}, // same host
          Case{"TCPIP0::B::gpib0,3::INSTR", 2222, 1111}, Case{"TCPIP0::z::inst0::INSTR", 0, 111}}) {
        ResourceName n;
        ASSERT_EQ(VI_SUCCESS, Vyr::Visa::ParseResourceName(c.name, n));
        Vyr::Visa::ResolveLanPorts(n);
        EXPECT_EQ(c.port, n.port) << c.name;
        EXPECT_EQ(c.portmapper, n.portmapperPort) << c.name;
    }
}

TEST(LanSearchSettings, InvalidSettingsChangeNothing)
{
    Vyr::Visa::LanSearchSettings s;
    // The refused values are in turn a word other than on or off, one value too many, a host name
    // in place of an address, port 0 and a wait of 5. The defaults must still stand afterwards,
    // the wait at 1000 ms.
    EXPECT_FALSE(Vyr::Visa::ApplySearchSetting("vxi11-broadcast", {"maybe"}, s));
    EXPECT_FALSE(Vyr::Visa::ApplySearchSetting("vxi11-broadcast", {"on", "off"}, s));
    EXPECT_FALSE(Vyr::Visa::ApplySearchSetting("vxi11-broadcast-address", {"lab.local"}, s));
    EXPECT_FALSE(Vyr::Visa::ApplySearchSetting("vxi11-broadcast-address", {"127.0.0.255:0"}, s));
    EXPECT_FALSE(Vyr::Visa::ApplySearchSetting("vxi11-broadcast-wait", {"5"}, s));
    EXPECT_FALSE(s.broadcast);
    EXPECT_TRUE(s.addresses.empty());
    EXPECT_EQ(1000u, s.waitMs);
    EXPECT_TRUE(Vyr::Visa::ApplySearchSetting("VXI11-BROADCAST", {"ON"}, s));
    EXPECT_TRUE(s.broadcast);
    // The same address is added 20 times: repeats take up entries like new ones, and the list
    // stops growing at its limit. The return value is ignored because additions beyond the limit
    // are expected.
    for (int i = 0; i < 20; ++i)
        Vyr::Visa::ApplySearchSetting("vxi11-broadcast-address", {"127.0.0.1"}, s);
    EXPECT_EQ(Vyr::Visa::kMaxBroadcastAddresses, s.addresses.size());
}

/// A UDP socket on loopback that counts what is sent to it.
class UdpProbe
{
public:
    // Binds to port 0, so the kernel assigns a free port, and reads it back so that Address() can
    // name it in a resource file.
    UdpProbe()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~UdpProbe() { ::close(fd_); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    /// Datagrams waiting (a datagram sent on loopback is there once sendto returns).
    int Waiting() const
    {
        int n = 0;
        pollfd p{fd_, POLLIN, 0};
        // The zero time-out makes poll report only what is already there. Receiving removes each
        // datagram, so a later call counts just those that came since.
        while (::poll(&p, 1, 0) == 1) {
            char buffer[2048];
            if (::recv(fd_, buffer, sizeof buffer, 0) < 0)
                break;
            ++n;
        }
        return n;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class LanSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.StartVxi11());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    }
    // Closing the resource manager also closes the sessions opened through it, so the tests need
    // not close their instruments.
    void TearDown() override { viClose(rm); }

    std::vector<std::string> Find(const std::string& expression)
    {
        std::vector<std::string> names;
        ViFindList list = 0;
        ViUInt32 count = 0;
        ViChar desc[VI_FIND_BUFLEN] = {};
        // A negative status, which includes finding nothing, gives an empty list.
        if (viFindRsrc(rm, expression.c_str(), &list, &count, desc) < 0)
            return names;
        names.push_back(desc);
        // viFindRsrc has already delivered the first match and count includes it: with a count of
        // 3, two calls of viFindNext remain.
        for (ViUInt32 i = 1; i < count; ++i)
            if (viFindNext(list, desc) == VI_SUCCESS)
                names.push_back(desc);
        viClose(list);
        return names;
    }
    std::string PortmapperAddress() const
    {
        return "127.0.0.1:" + std::to_string(server.Vxi11PortmapperPort());
    }

    Server server{Instrument};
    ViSession rm = 0;
};

TEST_F(LanSearch, BroadcastFindsAndOpensTheInstrumentsThatAnswer)
{
    UdpProbe silent; // listed, never answers
    ResourceFile file({"vxi11-broadcast on", "vxi11-broadcast-address " + PortmapperAddress(),
                       "vxi11-broadcast-address " + silent.Address(), "vxi11-broadcast-wait 300"});
    const auto found = Find("(TCPIP)?*INSTR");
    EXPECT_EQ(std::vector<std::string>{"TCPIP0::127.0.0.1::inst0::INSTR"}, found);
    // Exactly one datagram shows that the search did reach the silent address and did not send to
    // it again while waiting.
    EXPECT_EQ(1, silent.Waiting());
    // The portmapper that answered is asked again by the open.
    ViSession vi = 0;
    // The file gives no port options for this name, so the open depends on what the search
    // learned.
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", VI_NULL, 2000, &vi));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
    EXPECT_EQ("Vyr,Loopback,0,1.0\n", Read(vi).bytes);
}

TEST_F(LanSearch, NothingIsSentUnlessTurnedOnOrForOtherBuses)
{
    UdpProbe probe;
    // The first list gives an address without switching the search on, which checks that it is off
    // by default; the second switches it off explicitly.
    for (const std::vector<std::string>& lines :
         {std::vector<std::string>{"vxi11-broadcast-address " + probe.Address()},
          std::vector<std::string>{"vxi11-broadcast off",
                                   "vxi11-broadcast-address " + probe.Address()}}) {
        ResourceFile file(lines);
        EXPECT_TRUE(Find("(TCPIP)?*INSTR").empty());
        EXPECT_EQ(0, probe.Waiting());
    }
    ResourceFile file({"vxi11-broadcast on", "vxi11-broadcast-address " + probe.Address(),
                       "vxi11-broadcast-wait 50"});
    // No TCPIP name can match this expression, so the search must stay silent although it is on.
    // The next one can match LAN names and sends one datagram, which proves that the settings did
    // take effect.
    Find("(ASRL|GPIB)?*INSTR");
    EXPECT_EQ(0, probe.Waiting());
    Find("?*INSTR");
    EXPECT_EQ(1, probe.Waiting());
}

} // namespace

} // namespace test_lan_discovery
