// The session's helpers for drivers, against the loopback server: exchanges that hold the
// I/O lock across their command and reply, checked block reads, refused command text and
// the selected resource of an open.
#include "InstrumentTestSupport.h"
#include "framework/core/Exception.h"
#include "framework/core/StringUtil.h"
#include "framework/instruments/BlockHeader.h"
#include "framework/instruments/CommandShapes.h"
#include "platform/registry/RegistryStore.h"
#include "platform/visa/UsbTmcSearch.h"
#include "support/DriverCase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_driver_helpers {

using namespace InstrumentTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

// A signature with line feeds, NULs, and more line feeds inside the data.
const std::string pngLike = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(2, '\0') + "\n\nend";

Reply Instrument(const std::string& line)
{
    if (line == "*IDN?")
        return Reply::Text("Vyr,Helper,0,1.0");
    if (line == "*OPC?")
        return Reply::Text("1");
    if (line == "SYST:ERR?")
        return Reply::Text("0,\"No error\"");
    if (line == "FETCH:VOLT?" || line == "READ?")
        return Reply::Text("+1.5E+00");
    if (line == "*SRE?" || line == "*ESR?")
        return Reply::Text("16");
    if (line == "PNG?") // nine length digits, a line feed and NULs inside, a terminator after
        return Reply::Raw("#9000000015" + pngLike + "\n");
    if (line == "EXACT?")
        return Reply::Raw("#15abcde");
    if (line == "INDEF?")
        return Reply::Raw(std::string("#0a\nb\0c\n", 8));
    if (line == "TWO?")
        return Reply::Raw(std::string("#A\x05\x00hello\n", 10));
    if (line == "SHORT?")
        return Reply::Raw("#3100" + std::string(10, 'x') + "\n");
    if (line == "HASH?")
        return Reply::Raw("#\n");
    if (line == "NINE?")
        return Reply::Raw("#9\n");
    if (line == "LETTER?")
        return Reply::Raw("#A\n");
    if (line == "DIGITS?")
        return Reply::Raw("#3a12xyz\n");
    if (line == "FORM?")
        return Reply::Raw("#X12\n");
    if (line == "TEXT?")
        return Reply::Text("7265");
    if (line == "JUNK?")
        return Reply::Text("junk");
    if (line == "ON?")
        return Reply::Text("ON");
    if (line == "ZERO?")
        return Reply::Text("0");
    if (line == "BARE?")
        return Reply::Text("");
    if (line == "LIAR?") // a header announcing far more than any image
        return Reply::Raw("#9999999999" + pngLike + "\n");
    return Reply::None();
}

class HelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.StartHislip());
        scpi.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
        scpi.SetTimeout(500);
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
    }

    /// What the server received after the last ClearLog, lines only.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const auto& e : server.Log())
            if (e.kind == Vyr::Loopback::LogEntry::Kind::Line)
                lines.push_back(e.text);
        return lines;
    }

    Server server{Instrument};
    TestSession scpi;
};

// While an exchange waits for its reply, no other thread can take the session.
TEST_F(HelperTest, EachSendThenReadHoldsTheIoLockUntilItsReplyArrives)
{
    struct Case
    {
        const char* name;
        std::function<bool(Vyr::VisaScpi&)> call;
        const char* line;
    };
    const Case cases[] = {
        {"WaitOperationComplete", [](Vyr::VisaScpi& s) { return s.WaitOperationComplete(); },
         "*OPC?"},
        {"GetError", [](Vyr::VisaScpi& s) { return s.GetError() == "0,\"No error\""; },
         "SYST:ERR?"},
        {"FetchValue", [](Vyr::VisaScpi& s) { return s.FetchValue("VOLT") == 1.5; }, "FETCH:VOLT?"},
        {"ReadValue", [](Vyr::VisaScpi& s) { return s.ReadValue() == 1.5; }, "READ?"},
        {"ReadEventStatus", [](Vyr::VisaScpi& s) { return s.ReadEventStatus() == 16; }, "*ESR?"},
        {"GetIdentification",
         [](Vyr::VisaScpi& s) { return s.GetIdentification() == "Vyr,Helper,0,1.0"; }, "*IDN?"},
        {"SetBit", // the register's query and its write are one step
         [](Vyr::VisaScpi& s) {
             s.serviceRequestEnable.SetBit(5, true);
             return true;
         },
         "*SRE?"},
        {"QueryBlock", [](Vyr::VisaScpi& s) { return s.QueryBlock("EXACT?").data == "abcde"; },
         "EXACT?"},
    };
    for (const Case& c : cases) {
        server.ClearLog();
        server.WithholdReplies(true);
        bool result = false;
        std::thread caller([&] { result = c.call(scpi); });
        ASSERT_TRUE(server.WaitForText(std::string("line ") + c.line, 3000)) << c.name;
        EXPECT_TRUE(scpi.ioMutex.IsLocked()) << c.name;
        server.WithholdReplies(false);
        server.ReleaseWithheld();
        caller.join();
        EXPECT_TRUE(result) << c.name;
        EXPECT_FALSE(scpi.ioMutex.IsLocked()) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{"*SRE?", "*SRE 48"}), [&] {
        server.ClearLog();
        scpi.serviceRequestEnable.SetBit(5, true);
        EXPECT_TRUE(server.WaitForText("line *SRE 48", 2000));
        return Lines();
    }());
}

TEST_F(HelperTest, BlockRepliesAreCheckedAndCutToTheirDeclaredLength)
{
    struct Case
    {
        const char* query;
        std::string data;
        const char* error; // the start of the reason; "" for a whole block
    };
    const Case cases[] = {
        {"PNG?", pngLike, ""},
        {"EXACT?", "abcde", ""},
        {"INDEF?", std::string("a\nb\0c", 5), ""},
        {"TWO?", "hello", ""},
        {"SHORT?", "", "Block is short: 100 bytes announced, 11 received"},
        {"HASH?", "", "Block header is malformed"},
        {"NINE?", "", "Block header is short: 9 length digits announced, 1 received"},
        {"LETTER?", "", "Block header is short"},
        {"DIGITS?", "", "Block header is malformed"},
        {"FORM?", "", "Block header is malformed"},
        {"TEXT?", "", "Reply is not a block"},
        {"LIAR?", "", "Block too long: 1000000010 bytes with its header, more than the 8388608"},
        {"SILENT?", "", "No block received"},
    };
    for (const Case& c : cases) {
        const Vyr::BlockData block = scpi.QueryBlock(c.query);
        EXPECT_EQ(c.data, block.data) << c.query;
        EXPECT_EQ(0u, block.error.rfind(c.error, 0)) << c.query << ": " << block.error;
        EXPECT_EQ(*c.error == '\0', block.Ok()) << c.query;
    }
    // Past a caller's cap nothing more is read, and the session stays in step.
    const Vyr::BlockData capped = scpi.QueryBlock("PNG?", 25);
    EXPECT_EQ("Block too long: 26 bytes with its header, more than the 25 taken", capped.error);
    EXPECT_TRUE(capped.data.empty());
    EXPECT_EQ(pngLike, scpi.QueryBlock("PNG?", 26).data);
    EXPECT_EQ("Vyr,Helper,0,1.0", scpi.Query("*IDN?"));
    // A block without a length is cut where it passes the cap.
    EXPECT_EQ("Block too long: over the 5 bytes taken", scpi.QueryBlock("INDEF?", 5).error);
    EXPECT_EQ("Vyr,Helper,0,1.0", scpi.Query("*IDN?"));
    scpi.Close();
    EXPECT_EQ("No block received", scpi.QueryBlock("PNG?").error);
}

TEST(BlockData, HeadersOfEveryFormOnTheirOwn)
{
    struct Case
    {
        std::string reply;
        std::size_t whole; // BlockReplySize
        bool ok;
        std::string data;
    };
    const Case cases[] = {
        {"#3012" + std::string(12, 'd'), 17, true, std::string(12, 'd')},
        {"#3012" + std::string(13, 'd'), 17, true, std::string(12, 'd')},
        {"#3012" + std::string(11, 'd'), 17, false, ""},
        {"#10", 3, true, ""},
        {"#", 0, false, ""},
        {"#9", 0, false, ""},
        {"#912345", 0, false, ""},
        {"#A", 0, false, ""},
        {"#A\x10", 0, false, ""},
        {std::string("#T\x02\x00xyz", 7), 6, true, "xy"},
        {"#0", 0, true, ""},
        {"#Iraw\n", 0, true, "raw\n"},
        {"", 0, false, ""},
        {"BM-image\n#3", 0, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.whole, Vyr::BlockReplySize(c.reply)) << Vyr::EscapeControls(c.reply);
        const Vyr::BlockData block = Vyr::ExtractBlock(c.reply);
        EXPECT_EQ(c.ok, block.Ok()) << Vyr::EscapeControls(c.reply) << ": " << block.error;
        EXPECT_EQ(c.data, block.data) << Vyr::EscapeControls(c.reply);
        // Only a reply that does not begin with "#" is kept whole beside the error.
        const bool unframed = !c.reply.empty() && c.reply[0] != '#';
        EXPECT_EQ(unframed ? c.reply : std::string(), block.unframed)
            << Vyr::EscapeControls(c.reply);
    }
}

// A serial read ends at a line feed, also one inside the data: the block is read on.
TEST(BlockDataSerial, ABlockHoldingLineFeedsArrivesWholeOverASerialLine)
{
    const std::string root = "/tmp/vyr-helpers-registry-" + std::to_string(getpid());
    Vyr::Platform::Registry::SetRoot(root);
    Server server(Instrument);
    ASSERT_TRUE(server.StartPty());
    {
        TestSession scpi;
        scpi.SetResources({Record(server.PtyResourceName(), Vyr::InterfaceAsrl)});
        scpi.SetTimeout(1000);
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
        ASSERT_TRUE(scpi.IsTermCharEnabled());
        const Vyr::BlockData block = scpi.QueryBlock("PNG?");
        EXPECT_TRUE(block.Ok()) << block.error;
        EXPECT_EQ(pngLike, block.data);
        // The session stays in step: the next reply is the next query's.
        EXPECT_EQ("Vyr,Helper,0,1.0", scpi.Query("*IDN?"));

        // A header announcing more than the cap ends the read at its first piece; the
        // rest of the block answers no later query.
        EXPECT_EQ(0u, scpi.QueryBlock("PNG?", 20).error.rfind("Block too long: 26 bytes", 0));
        EXPECT_EQ("Vyr,Helper,0,1.0", scpi.Query("*IDN?"));
        EXPECT_EQ(0u, scpi.QueryBlock("LIAR?").error.rfind("Block too long: 1000000010", 0));
        EXPECT_EQ("Vyr,Helper,0,1.0", scpi.Query("*IDN?"));
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST_F(HelperTest, OutsideTextThatWouldBreakTheLineIsRefusedAndNothingIsSent)
{
    struct Case
    {
        std::string text;
        bool refused;
        bool refusedStrict;
    };
    const Case cases[] = {
        {"VOLT", false, false},      {"Hello \"world\"", false, false},
        {"a\nb", true, true},        {"a\rb", true, true},
        {"1;*RST", true, true},      {"tab\there", false, true},
        {"\xC2\xB5V", false, false}, {std::string("x\0", 2), false, true},
    };
    for (const Case& c : cases) {
        for (bool strict : {false, true}) {
            bool refused = false;
            try {
                Vyr::ScpiBase::RequireCommandText(c.text, "Label", strict);
            } catch (const Vyr::Exception& e) {
                refused = true;
                EXPECT_EQ(0u, std::string(e.what()).rfind("Label refused: \"", 0)) << e.what();
                EXPECT_EQ(std::string::npos, std::string(e.what()).find_first_of("\r\n"));
            }
            EXPECT_EQ(strict ? c.refusedStrict : c.refused, refused)
                << Vyr::EscapeControls(c.text) << " strict " << strict;
        }
    }

    server.ClearLog();
    EXPECT_THROW(scpi.DisplayText("hi\n*RST"), Vyr::Exception);
    EXPECT_THROW(scpi.FetchValue("VOLT;*RST"), Vyr::Exception);
    scpi.DisplayText("ok");
    scpi.Send("MARK");
    ASSERT_TRUE(server.WaitForText("line MARK", 2000));
    EXPECT_EQ((std::vector<std::string>{"DISP:TEXT \"ok\"", "MARK"}), Lines());
}

TEST(SelectedResource, AnIndexOutsideTheListSelectsNothingAndOpenFails)
{
    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    TestSession scpi;
    scpi.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip, "Helper", "7")});
    for (int index : {-1, 1, 2, 1000000}) {
        scpi.SetResourceIndex(index);
        scpi.Open();
        EXPECT_FALSE(scpi.IsOpen()) << index;
        EXPECT_EQ(nullptr, scpi.GetSelectedResource()) << index;
        Vyr::ResourceRecord copy;
        copy.model = "untouched";
        EXPECT_FALSE(scpi.CopySelectedResource(copy)) << index;
        EXPECT_EQ("untouched", copy.model);
    }
    EXPECT_EQ(0u, scpi.OpenCount());

    scpi.SetResourceIndex(0);
    for (unsigned n = 1; n <= 2; ++n) {
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
        scpi.Open(); // already open: the same connection
        EXPECT_EQ(n, scpi.OpenCount());
        Vyr::ResourceRecord copy;
        EXPECT_TRUE(scpi.CopySelectedResource(copy));
        EXPECT_EQ("Helper", copy.model);
        EXPECT_EQ("7", copy.serial);
        scpi.Close();
    }
}

/// The kit's verbs, opened to the test.
class KitSession : public Vyr::CommandShapes
{
public:
    using CommandShapes::QueryNumber;
    using CommandShapes::QueryState;
    using CommandShapes::QuerySwitch;
    using CommandShapes::QuerySwitchUnless;
    using CommandShapes::SendNumber;
};

std::string Plain(double value)
{
    return Vyr::ClassicNumberText(value, 6);
}

// A number that could not be read reads 0 as before, and the error output says which
// query got what; a value that is no finite number goes out through neither writer.
TEST(CommandShapes, AFailedNumberIsSaidAndANonFiniteOneIsNeverSent)
{
    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    Recorder recorder; // outlives the session, which raises its close to it
    KitSession kit;
    recorder.Attach(kit);
    EXPECT_EQ(0.0, kit.QueryNumber("TEXT?")); // closed: nothing asked, nothing said
    kit.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
    kit.SetTimeout(500);
    kit.Open();
    ASSERT_TRUE(kit.IsOpen());

    struct Case
    {
        const char* query;
        double value;
        const char* error; // "" when the reply is a number
    };
    const Case cases[] = {
        {"TEXT?", 7265, ""},
        {"JUNK?", 0, "JUNK?: no number in \"junk\""},
        {"SILENT?", 0, "SILENT?: no number in the reply (none came)"},
    };
    for (const Case& c : cases) {
        const std::size_t before = recorder.Get(recorder.errors).size();
        EXPECT_EQ(c.value, kit.QueryNumber(c.query)) << c.query;
        if (*c.error == '\0') {
            // The next error, if any, is another query's: ask one that fails and look.
            kit.QueryNumber("JUNK?");
            ASSERT_TRUE(PumpUntil([&] { return recorder.Get(recorder.errors).size() > before; }));
            EXPECT_EQ("JUNK?: no number in \"junk\"", recorder.Get(recorder.errors)[before]);
            continue;
        }
        ASSERT_TRUE(PumpUntil([&] {
            for (const std::string& e : recorder.Get(recorder.errors))
                if (e == c.error)
                    return true;
            return false;
        })) << c.query;
    }

    server.ClearLog();
    const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (double v : bad) {
        EXPECT_THROW(kit.SendNumber("FREQ ", v), Vyr::Exception);
        EXPECT_THROW(kit.SendNumber("FREQ ", v, Plain, " Hz"), Vyr::Exception);
    }
    kit.SendNumber("FREQ ", 1.5, Plain, " Hz");
    ASSERT_TRUE(server.WaitForText("line FREQ 1.5 Hz", 3000));
    // Only the finite value went out.
    const auto log = server.Log();
    EXPECT_EQ(1, std::count_if(log.begin(), log.end(), [](const auto& e) {
                  return e.kind == Vyr::Loopback::LogEntry::Kind::Line;
              }));
}

// A switch or state whose reply is empty reads as before (off, or on for one judged by its
// off token), and the error output says which query got no state; a closed session asks
// and says nothing.
TEST(CommandShapes, AnEmptyStateReplyIsSaid)
{
    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    Recorder recorder; // outlives the session
    KitSession kit;
    recorder.Attach(kit);
    EXPECT_FALSE(kit.QueryState("ON?"));
    kit.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
    kit.SetTimeout(500);
    kit.Open();
    ASSERT_TRUE(kit.IsOpen());

    const struct
    {
        const char* name;
        std::function<bool()> read;
        bool value;
        const char* error; // "" when the reply names a state
    } cases[] = {
        {"switch on", [&] { return kit.QuerySwitch("ON?"); }, true, ""},
        {"state 0", [&] { return kit.QueryState("ZERO?"); }, false, ""},
        {"unless, named", [&] { return kit.QuerySwitchUnless("ON?", "ON"); }, false, ""},
        {"switch, bare line end", [&] { return kit.QuerySwitch("BARE?"); }, false,
         "BARE?: no state in the reply (none came)"},
        {"state, none came", [&] { return kit.QueryState("SILENT?"); }, false,
         "SILENT?: no state in the reply (none came)"},
        {"unless, none came", [&] { return kit.QuerySwitchUnless("SILENT?", "DBM"); }, true,
         "SILENT?: no state in the reply (none came)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = recorder.Get(recorder.errors).size();
        EXPECT_EQ(c.value, c.read());
        // A failing number read after it marks where its own errors end.
        kit.QueryNumber("JUNK?");
        ASSERT_TRUE(PumpUntil([&] {
            const auto errors = recorder.Get(recorder.errors);
            return !errors.empty() && errors.back() == "JUNK?: no number in \"junk\"";
        }));
        const std::vector<std::string> errors = recorder.Get(recorder.errors);
        const std::vector<std::string> own(errors.begin() + long(before), errors.end() - 1);
        if (*c.error == '\0')
            EXPECT_TRUE(own.empty()) << own.front();
        else
            EXPECT_NE(std::find(own.begin(), own.end(), c.error), own.end()) << c.error;
    }
}

} // namespace

/// `size` bytes of every value but the line feed (a stream's read ends there), with line
/// feeds at the `feeds` positions.
std::string BlockBody(std::size_t size, const std::vector<std::size_t>& feeds = {})
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(i % 251 == '\n' ? 'L' : i % 251);
    for (std::size_t at : feeds)
        body[at] = '\n';
    return body;
}

/// 1.5 MB of image: past the longest reply a session takes by default, within the block
/// cap; its first line feed comes after 1.2 MB, so a stream's first piece is longer than
/// the longest reply too.
const std::string& LargeImage()
{
    static const std::string image = BlockBody(1536000, {1200000, 1300000, 1400000, 1500000});
    return image;
}

/// A block that announces 9 MB, more than the cap, and holds `held` bytes.
std::string LyingBlock(std::size_t held)
{
    return "#79000000" + BlockBody(held) + "\n";
}

/// A transport for the block cap: how it is served and opened.
struct BlockTransport
{
    const char* name;
    int interfaceType;
    /// Starts serving; the resource to open ("" when the server could not start).
    std::function<std::string(Server&, InstrumentTest::ResourceFile&)> start;
    /// The data the lying block holds. A reply the session gives up is dropped by the
    /// transport where it can tell the reply's end or the device drops it; a byte stream
    /// (no END) cannot, nor can the USB-TMC stand-in (no abort request), so there the lie
    /// comes whole in the first read: a stream's at its line feed, the stand-in's in one
    /// transfer (still more than one read buffer).
    std::size_t lieBytes = 1536000;
    /// A raw socket: its reads end at the termination character once it is enabled.
    bool socket = false;
};

const BlockTransport blockTransports[] = {
    {"Hislip", Vyr::InterfaceTcpip, InstrumentTest::ServeHislip},
    {"Vxi11", Vyr::InterfaceTcpip, InstrumentTest::ServeVxi11},
    {"Socket", Vyr::InterfaceTcpip, InstrumentTest::ServeSocket, 3000, true},
    {"SerialPty", Vyr::InterfaceAsrl, InstrumentTest::ServePty, 3000},
    {"UsbTmcStream", Vyr::InterfaceUsb, InstrumentTest::ServeUsbTmc, 600000},
};

void PrintTo(const BlockTransport& t, std::ostream* os)
{
    *os << t.name;
}

class BlockCap : public ::testing::TestWithParam<BlockTransport>
{
protected:
    BlockCap()
        : root("/tmp/vyr-helpers-registry-" + std::to_string(getpid())),
          server([](const std::string& line) {
              if (line == "IMAGE?")
                  return Reply::Raw("#71536000" + LargeImage() + "\n");
              if (line == "LIE?")
                  return Reply::Raw(LyingBlock(GetParam().lieBytes));
              return Instrument(line);
          })
    {
        Vyr::Platform::Registry::SetRoot(root);
    }
    ~BlockCap() override
    {
        Vyr::Visa::SetUsbTmcRoots("", "");
        std::system(("rm -rf '" + root + "'").c_str());
    }

    void SetUp() override
    {
        const std::string name = GetParam().start(server, file);
        ASSERT_FALSE(name.empty());
        scpi.SetResources({Record(name, GetParam().interfaceType)});
        scpi.SetTimeout(30000); // 1.5 MB through a pseudo-terminal on a loaded machine
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
        if (GetParam().socket) {
            ASSERT_GE(scpi.SetTermCharEnabled(true), VI_SUCCESS); // a socket's lines
        }
    }

    /// The next query gets its own reply, not what is left of the last.
    void ExpectInStep()
    {
        const std::string id = scpi.Query("*IDN?");
        EXPECT_TRUE(id == "Vyr,Helper,0,1.0")
            << id.size() << " bytes: \"" << Vyr::EscapeControls(id.substr(0, 64)) << "\"";
    }

    std::string root;
    InstrumentTest::ResourceFile file;
    Server server;
    TestSession scpi;
};

TEST_P(BlockCap, ABlockPastTheLongestReplyArrivesWholeAndALyingHeaderGetsTheCapsReason)
{
    ASSERT_LT(Vyr::VisaScpi::DefaultMaxReplySize, LargeImage().size());
    const Vyr::BlockData image = scpi.QueryBlock("IMAGE?");
    EXPECT_TRUE(image.Ok()) << image.error;
    EXPECT_TRUE(image.data == LargeImage()) << image.data.size() << " bytes";
    ExpectInStep();

    const Vyr::BlockData lie = scpi.QueryBlock("LIE?");
    EXPECT_EQ("Block too long: 9000009 bytes with its header, more than the 8388608 taken",
              lie.error);
    EXPECT_TRUE(lie.data.empty());
    // The rest of the lie answers no later query.
    ExpectInStep();
    EXPECT_EQ(pngLike, scpi.QueryBlock("PNG?").data);
}

INSTANTIATE_TEST_SUITE_P(Transports, BlockCap, ::testing::ValuesIn(blockTransports),
                         [](const auto& info) { return std::string(info.param.name); });

// A row's result against the call's: NaN matches NaN only, and a mismatch names both.
TEST(DriverRowResults, NaNMatchesOnlyNaNAndAMismatchNamesBothResults)
{
    using TestSupport::Value;
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Row
    {
        Value expected, actual;
        const char* message; // "" when the two are the same
    } rows[] = {
        {nan, nan, ""},
        {1.0, 1.0 + 1e-12, ""},
        {inf, inf, ""},
        {nan, 0.0, "expected nan, got 0"},
        {0.0, nan, "expected 0, got nan"},
        {inf, -inf, "expected inf, got -inf"},
        {std::string("<refused>"), Value{}, "expected \"<refused>\", got no result"},
        {Value{}, 2.5, "expected no result, got the number 2.5"},
        {3.0, std::string("3"), "expected the number 3, got \"3\""},
    };
    for (const Row& row : rows) {
        const ::testing::AssertionResult same = TestSupport::Same(row.expected, row.actual);
        EXPECT_EQ(bool(same), *row.message == 0) << row.message;
        EXPECT_EQ(std::string(same.message()).find(row.message), 0u) << same.message();
    }
}

} // namespace test_driver_helpers
