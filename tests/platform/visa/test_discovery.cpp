// Search expressions, the resource file and viFindRsrc/viFindNext over a test file.
#include "VisaTestSupport.h"

#include "platform/os.h"
#include "platform/visa/Discovery.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace test_discovery {

using namespace VisaTest;
using Vyr::Loopback::Server;

namespace {

// One row of the expression table: a search expression, a resource name and whether the first must
// match the second.
struct MatchCase
{
    const char* expression;
    const char* name;
    bool matches;
};

// Adds nothing to the gtest base. It exists so that the rows below reach the test through
// GetParam(), each reported as a test of its own.
class VisaExpression : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(VisaExpression, MatchesAsVisaDoes)
{
    // Starts as the opposite of the expected answer, so a matcher that returns success without
    // setting its output fails either way.
    bool matches = !GetParam().matches;
    ASSERT_EQ(VI_SUCCESS,
              Vyr::Visa::MatchExpression(GetParam().expression, GetParam().name, matches));
    EXPECT_EQ(GetParam().matches, matches);
}

// The rows come mostly in pairs around one rule. `?*` takes any run of characters, `*` accepts no
// digit while `+` needs one, so `ASRL[0-9]+::INSTR` rejects `ASRL::INSTR`. An empty group matches
// nothing, not even the empty string. Case is ignored, a dot stands only for itself, and a
// backslash makes `?` literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisaExpression,
    ::testing::Values(MatchCase{"(USB|TCPIP|GPIB|ASRL|PXI|VXI)?*INSTR",
                                "TCPIP0::127.0.0.2::hislip0::INSTR", true},
                      MatchCase{"(USB|TCPIP|GPIB|ASRL|PXI|VXI)?*INSTR", "ASRL/dev/ttyUSB0::INSTR",
                                true},
                      MatchCase{"(USB|GPIB)?*INSTR", "ASRL1::INSTR", false},
                      MatchCase{"()?*INSTR", "ASRL1::INSTR", false},
                      MatchCase{"?*INSTR", "asrl1::instr", true},
                      MatchCase{"?*INSTR", "TCPIP0::h::5025::SOCKET", false},
                      MatchCase{"ASRL[0-9]*::INSTR", "ASRL12::INSTR", true},
                      MatchCase{"ASRL[0-9]+::INSTR", "ASRL::INSTR", false},
                      MatchCase{"TCPIP0::127.0.0.2?*", "TCPIP0::127.0.0.2::hislip0::INSTR", true},
                      MatchCase{"TCPIP0::127.0.0.2?*", "TCPIP0::127x0x0x2::hislip0::INSTR", false},
                      MatchCase{"ASRL\\?::INSTR", "ASRL?::INSTR", true},
                      MatchCase{"ASRL\\?::INSTR", "ASRL1::INSTR", false}));

TEST(VisaExpression, UnreadableExpressionsAreInvalid)
{
    bool matches = false;
    // Each string breaks in its own way: an attribute clause in braces, a group left open, a range
    // left open, a `*` with nothing before it to repeat, and a backslash with nothing after it to
    // escape.
    for (const char* bad :
         {"?*INSTR{VI_ATTR_INTF_NUM==0}", "(ASRL?*INSTR", "ASRL[0-9", "*x", "ASRL\\"})
        EXPECT_EQ(VI_ERROR_INV_EXPR, Vyr::Visa::MatchExpression(bad, "ASRL1::INSTR", matches))
            << bad;
}

TEST(VisaExpression, NamesOfAnyLengthMatchInBoundedStack)
{
    // A matcher that recursed once per character would go 300000 levels deep here. The string must
    // outlive the table below, which keeps only pointers into it.
    const std::string longName = "TCPIP0::" + std::string(300000, 'h') + "::hislip0::INSTR";
    // The fourth row is the costly failure: `[^:]*` can take the whole long host before `hislip1`
    // is compared with `hislip0` and the match fails. The last row fails at once, as the name
    // starts with neither ASRL nor GPIB.
    const MatchCase cases[] = {
        {"?*INSTR", longName.c_str(), true},
        {"(USB|TCPIP|GPIB|ASRL|PXI|VXI)?*INSTR", longName.c_str(), true},
        {"TCPIP0::h+::hislip0::INSTR", longName.c_str(), true},
        {"TCPIP0::[^:]*::hislip1::INSTR", longName.c_str(), false},
        {"(ASRL|GPIB)?*", longName.c_str(), false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.expression);
        bool matches = !c.matches;
        ASSERT_EQ(VI_SUCCESS, Vyr::Visa::MatchExpression(c.expression, c.name, matches));
        EXPECT_EQ(c.matches, matches);
    }
    // Deeply nested groups are refused, not followed down.
    bool matches = false;
    EXPECT_EQ(VI_ERROR_INV_EXPR,
              Vyr::Visa::MatchExpression(std::string(100000, '(') + "a" + std::string(100000, ')'),
                                         "a", matches));
}

// Keeps the order and any duplicates, so comparing the result with a list also checks both.
std::vector<std::string> Names(const std::vector<Vyr::Visa::ResourceEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    return names;
}

TEST(VisaResourceFile, HostileFilesAreBoundedAndSoundOnesReadWhole)
{
    // A writable array rather than a pointer to a literal, because mkdtemp replaces the X
    // characters in place with the name it chose.
    char dir[] = "/tmp/visa-rsrc-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    const std::string folder = dir;
    const std::string a = "TCPIP0::127.0.0.1::hislip0::INSTR";
    const std::string b = "TCPIP0::127.0.0.2::hislip0::INSTR";
    // The long line has 8 + 30000 + 16 = 30024 characters, above the 4096 allowed, and only that
    // line is lost: `b` after it is still read. In the long file, 2097152 filler characters push
    // `b` past the limit of 1048576 bytes, so only `a` is listed.
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::string> expected;
        const char* trace; // a part of the trace it leaves; empty for none
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + a + "\n" + b + "\n", {a, b}, ""},
        {"CR and CRLF line ends", a + "\r" + b + "\r\n", {a, b}, ""},
        {"a line too long",
         "TCPIP0::" + std::string(30000, 'h') + "::hislip0::INSTR\n" + b + "\n",
         {b},
         ":1: longer than 4096 characters, skipped"},
        {"a file too long",
         a + "\n" + std::string(2u << 20, '#').replace(1000, 1, "\n") + "\n" + b + "\n",
         {a},
         ": longer than 1048576 bytes, the rest ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/file";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read back.
        std::ofstream(path, std::ios::binary) << c.content;
        // A new log for each case, so a trace left by an earlier case cannot satisfy this one.
        TraceLog log;
        EXPECT_EQ(c.expected, Names(Vyr::Visa::ReadResourceFile(path)));
        if (*c.trace) {
            EXPECT_TRUE(log.Has(c.trace));
        }
        ::unlink(path.c_str());
    }

    // What is no regular file is not read at all: a FIFO would block, a device never end.
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        TraceLog log;
        // Read on a thread of its own, so that a read that blocks shows up as a timeout rather
        // than hanging the test here.
        auto read =
            std::async(std::launch::async, [&] { return Vyr::Visa::ReadResourceFile(path); });
        const bool done = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // This has to come before the assertion below: leaving the scope destroys the future, and
        // the destructor of one from std::async waits for its task. Opening the write end releases
        // a reader blocked in open, and closing it gives that reader end of file.
        if (!done && path == fifo)
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // lets a blocked open go
        ASSERT_TRUE(done);
        EXPECT_TRUE(read.get().empty());
        EXPECT_TRUE(log.Has(path + ": not a regular file, ignored"));
    }
    ::unlink(fifo.c_str());
    ::rmdir(dir);
}

TEST(VisaResourceNames, ParseToTheirCanonicalForm)
{
    Vyr::Visa::ResourceName n;
    // The parts left out are filled in: no board number gives 0 and no class gives INSTR.
    // `HISLIP2,5000` is lowered in case and split into sub-address `hislip2` and port 5000.
    ASSERT_EQ(VI_SUCCESS, Vyr::Visa::ParseResourceName("tcpip::192.168.1.5::HISLIP2,5000", n));
    EXPECT_EQ("TCPIP0::192.168.1.5::hislip2,5000::INSTR", n.canonical);
    EXPECT_EQ("192.168.1.5", n.host);
    EXPECT_EQ("hislip2", n.subAddress);
    EXPECT_EQ(5000, n.port);
    // The brackets keep the colons of an IPv6 address apart from the `::` separators and are not
    // part of the host. With no port in the name, HiSLIP's 4880 is used.
    ASSERT_EQ(VI_SUCCESS, Vyr::Visa::ParseResourceName("TCPIP3::[::1]::hislip0::INSTR", n));
    EXPECT_EQ("::1", n.host);
    EXPECT_EQ(4880, n.port);
    EXPECT_EQ(3, n.board);
    ASSERT_EQ(VI_SUCCESS, Vyr::Visa::ParseResourceName("asrl4::instr", n));
    EXPECT_EQ("ASRL4::INSTR", n.canonical);
    EXPECT_EQ("ASRL4", n.interfaceName);
    // A numbered port gets its device path in this separate step. VISA counts from 1 and the Linux
    // devices from 0, so ASRL4 becomes ttyS3.
    ASSERT_EQ(VI_SUCCESS, Vyr::Visa::ResolveSerialDevice(n));
    EXPECT_EQ("/dev/ttyS3", n.devicePath);
    // Here the name itself carries the path, so parsing alone fills in the device, and the
    // interface is named after the last path component.
    ASSERT_EQ(VI_SUCCESS, Vyr::Visa::ParseResourceName("ASRL/dev/ttyUSB1::INSTR", n));
    EXPECT_EQ("ttyUSB1", n.interfaceName);
    EXPECT_EQ("/dev/ttyUSB1", n.devicePath);
}

// Gives each test two running servers, a resource file that names them and an open resource
// manager.
class VisaDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both servers must be running before the file is written, since it holds the resource
        // name of one and the pty path of the other.
        ASSERT_TRUE(lan.StartHislip());
        ASSERT_TRUE(serial.StartPty());
        char dir[] = "/tmp/visa-discovery-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(dir));
        folder = dir;
        file = folder + "/visa-resources";
        std::ofstream out(file);
        // Besides the two usable entries, the file has a comment line, a bus without a driver,
        // plain text and a blank line. The ASRL77 line also tests leading blanks, a device path
        // after the name and a trailing comment.
        out << "# instruments of this test\n"
            << lan.HislipResourceName() << "\n"
            << "  ASRL77::INSTR   " << serial.PtyPath() << "   # the loopback pty\n"
            << "GPIB0::12::INSTR\n"
            << "not a resource\n"
            << "\n";
        // Closed explicitly so that the content is on disk before the first search reads it.
        out.close();
        ::setenv("VYR_VISA_RESOURCES", file.c_str(), 1);
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    }
    // The environment belongs to the whole process, so the variable is removed along with the file
    // it points to.
    void TearDown() override
    {
        viClose(rm);
        ::unsetenv("VYR_VISA_RESOURCES");
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }

    // Runs one complete search and returns the names in the order found, with the search's own
    // result in `status`. A failed search gives an empty list and must report a count of 0.
    std::vector<std::string> Find(const std::string& expression, ViStatus& status)
    {
        std::vector<std::string> names;
        ViFindList list = 0;
        ViUInt32 count = 0;
        ViChar desc[VI_FIND_BUFLEN] = {};
        // Resource manager attribute 1 is set before each search by the instrument layer.
        EXPECT_EQ(VI_SUCCESS, viSetAttribute(rm, 1, 1));
        status = viFindRsrc(rm, expression.c_str(), &list, &count, desc);
        if (status < 0) {
            EXPECT_EQ(0u, count);
            return names;
        }
        // viFindRsrc has already delivered the first match, so the loop fetches only the rest:
        // with a count of 3, viFindNext is called for i = 1 and 2. One more call must then report
        // that nothing is left.
        names.push_back(desc);
        for (ViUInt32 i = 1; i < count; ++i) {
            EXPECT_EQ(VI_SUCCESS, viFindNext(list, desc));
            names.push_back(desc);
        }
        EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viFindNext(list, desc));
        EXPECT_EQ(VI_SUCCESS, viClose(list));
        return names;
    }

    Server lan{Instrument};
    Server serial{Instrument};
    std::string folder, file;
    ViSession rm = 0;
};

TEST_F(VisaDiscovery, FindsTheLanAndSerialEntriesOfTheResourceFile)
{
    ViStatus s = 0;
    EXPECT_EQ(std::vector<std::string>{lan.HislipResourceName()}, Find("(TCPIP)?*INSTR", s));
    EXPECT_EQ(VI_SUCCESS, s);
    // Checked by membership rather than as an exact list, so further serial entries do not fail
    // the test.
    const auto all = Find("(USB|TCPIP|GPIB|ASRL|PXI|VXI)?*INSTR", s);
    EXPECT_EQ(VI_SUCCESS, s);
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), "ASRL77::INSTR"));
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), lan.HislipResourceName()));
    // The GPIB line of the file matches this expression too, so this loop is what shows that it
    // was dropped.
    for (const auto& name : all)
        EXPECT_TRUE(name.rfind("ASRL", 0) == 0 || name.rfind("TCPIP", 0) == 0) << name;
}

TEST_F(VisaDiscovery, FoundResourcesOpenAndAnswerTheirAttributes)
{
    struct Expected
    {
        std::string name;
        ViUInt16 type;
        ViUInt16 number;
        std::string interfaceName;
    };
    for (const Expected& e : {Expected{lan.HislipResourceName(), VI_INTF_TCPIP, 0, "TCPIP0"},
                              Expected{"ASRL77::INSTR", VI_INTF_ASRL, 77, "ASRL77"}}) {
        ViSession vi = 0;
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, e.name.c_str(), VI_NULL, 500, &vi)) << e.name;
        // The number starts at 99 because 0 is the right answer for the TCPIP entry, and an output
        // left unset would otherwise pass.
        ViUInt16 type = 0, number = 99;
        EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type));
        EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_INTF_NUM, &number));
        EXPECT_EQ(e.type, type);
        EXPECT_EQ(e.number, number);
        EXPECT_EQ(e.name, AttrString(vi, VI_ATTR_RSRC_NAME));
        EXPECT_EQ(e.interfaceName, AttrString(vi, VI_ATTR_INTF_INST_NAME));
        ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
        EXPECT_EQ("Vyr,Loopback,0,1.0\n", Read(vi).bytes);
        EXPECT_EQ(VI_SUCCESS, viClose(vi));
    }
}

TEST_F(VisaDiscovery, BusesWithoutADriverAndRemoteServersFindNothing)
{
    ViStatus s = 0;
    // The file does list a GPIB instrument, so the empty result comes from the bus and not from a
    // lack of entries.
    EXPECT_TRUE(Find("(GPIB|PXI|VXI)?*INSTR", s).empty());
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, s);
    EXPECT_TRUE(Find("()?*INSTR", s).empty());
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, s);
    // A remote server and an unreadable expression each have their own error, distinct from a
    // search that simply finds nothing.
    EXPECT_TRUE(Find("visa://127.0.0.1/(ASRL|TCPIP)?*INSTR", s).empty());
    EXPECT_EQ(VI_ERROR_MACHINE_NAVAIL, s);
    EXPECT_TRUE(Find("?*INSTR{VI_ATTR_INTF_NUM==0}", s).empty());
    EXPECT_EQ(VI_ERROR_INV_EXPR, s);
}

TEST_F(VisaDiscovery, AMissingFileListsNoLanInstrument)
{
    ::setenv("VYR_VISA_RESOURCES", (folder + "/absent").c_str(), 1);
    // The variable changed after SetUp opened the resource manager, so this also shows that the
    // path is looked up again for later calls.
    ViStatus s = 0;
    EXPECT_TRUE(Find("(TCPIP)?*INSTR", s).empty());
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, s);
    ViSession vi = 0;
    // Without the file, nothing ties ASRL77 to the pty, so the name that opens in the test above
    // is not found here.
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viOpen(rm, "ASRL77::INSTR", VI_NULL, 0, &vi));
}

TEST(VisaResourceFile, DefaultsUnderTheUsersConfigurationFolder)
{
    ::unsetenv("VYR_VISA_RESOURCES");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before the variable is changed, since setenv may invalidate the pointer from getenv.
    // Afterwards `old` serves only to tell a variable that was set from one that was not.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ("/tmp/cfg/tivane/visa-resources", Vyr::Visa::ResourceFilePath());
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace

} // namespace test_discovery
