// The scripted instrument through our VISA layer: the answer table's matching rules and
// reply forms, echo headers, the IEEE 488.2 status model with held and timed operations
// and service requests, the request-mask mode, two clients at once, the pseudo-terminal,
// and the test helper that turns unexpected lines into failures.
#include "platform/visa/VisaTestSupport.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace test_scripted_instrument {

using namespace Vyr::Loopback;
using TestSupport::ExchangeCheck;
using Texts = std::vector<std::string>;

namespace {

constexpr int kWaitMs = 10000;

/// Records the status bytes a service-request handler reads: the first read (with RQS)
/// and a second one right after it.
struct SrqProbe
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> reads;

    static ViStatus Handler(ViSession vi, ViEventType, ViEvent, ViAddr user)
    {
        auto* p = static_cast<SrqProbe*>(user);
        ViUInt16 first = 0, second = 0;
        viReadSTB(vi, &first);
        viReadSTB(vi, &second);
        std::lock_guard<std::mutex> lock(p->mutex);
        p->reads.emplace_back(first, second);
        p->cv.notify_all();
        return VI_SUCCESS;
    }

    bool WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                           [&] { return reads.size() >= count; });
    }

    std::vector<std::pair<int, int>> Reads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reads;
    }
};

class Session
{
public:
    Session(ViSession rm, const std::string& resource)
    {
        EXPECT_EQ(VI_SUCCESS, viOpen(rm, resource.c_str(), VI_NULL, 2000, &vi));
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000);
    }
    ~Session() { viClose(vi); }

    void Write(const std::string& line) { EXPECT_EQ(VI_SUCCESS, VisaTest::Write(vi, line + "\n")); }
    /// One viRead: the whole reply, as it came.
    VisaTest::ReadResult Read() { return VisaTest::Read(vi, 1 << 16); }
    std::string Query(const std::string& line)
    {
        Write(line);
        return Read().bytes;
    }
    void ArmServiceRequests(SrqProbe& probe)
    {
        ASSERT_EQ(VI_SUCCESS,
                  viInstallHandler(vi, VI_EVENT_SERVICE_REQ, SrqProbe::Handler, &probe));
        ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    }

    ViSession vi = VI_NULL;
};

class ScriptedHislip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inst.StartHislip());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        a = std::make_unique<Session>(rm, inst.HislipResourceName());
    }
    void TearDown() override
    {
        a.reset();
        viClose(rm);
    }

    ExchangeCheck::Query SyncA()
    {
        return [this](const std::string& q) { return a->Query(q); };
    }

    /// The log entries since `from` whose texts start with `prefix`, the sync marker and
    /// its reply left out.
    Texts Since(std::uint64_t from, const std::string& prefix)
    {
        Texts out;
        for (const auto& e : inst.Transport().LogSince(from)) {
            if (e.text.find(ScriptedInstrument::kSyncReply) != std::string::npos ||
                e.text == ScriptedInstrument::kSyncLine)
                continue;
            if (e.ToString().rfind(prefix, 0) == 0)
                out.push_back(e.ToString());
        }
        return out;
    }

    ScriptedInstrument inst;
    ViSession rm = VI_NULL;
    std::unique_ptr<Session> a;
};

std::string Trace(std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += (i ? "," : "") + std::to_string(-90.0 + 0.01 * static_cast<double>(i));
    return out;
}

TEST_F(ScriptedHislip, TableAnswersExactLinesPatternsAndTurnsWithEveryReplyForm)
{
    const std::string png = std::string("#9000000010\x89PNG\r\n\x1A\n\0\n", 21);
    std::string curve = "#3100";
    for (int i = 0; i < 100; ++i)
        curve += static_cast<char>(i % 3 == 0 ? '\n' : i % 3 == 1 ? '\0' : 'A' + i % 26);
    curve += "\n";

    inst.On("SCDP", Reply::Raw(png));
    inst.On("CURV?", Reply::Raw(curve));
    inst.On("AMPL?VP", "1.00VP");
    inst.On("ROUTe:CLOSe? (@101)", "1");
    inst.On("*OPC?", Answers::InTurn({"0", "1"}));
    inst.On("SYST:BEEP");
    inst.On("LATE?", Reply::Text("late").After(300));
    inst.OnPattern("SYSTem:CTYPe\\? ([0-9]+)", Answers::Compute([](const Match& m) {
                       return Reply::Text("MAKER,34901A,0," + m.groups[1]);
                   }));
    inst.OnPattern("TRAC:DATA\\? TRACE([0-9])|:TRACe\\? TRACE([0-9])",
                   Answers::Compute([](const Match& m) {
                       return Reply::Text(Trace(m.groups[1].empty() ? 1001 : 601));
                   }));
    inst.On("AMPL?VP", "2.00VP"); // a newer entry for a key replaces the older one

    ExchangeCheck check(inst, SyncA());
    const struct
    {
        std::string line;
        std::string reply;
    } cases[] = {
        {"SCDP", png}, // binary blocks with LF and NUL inside arrive whole in one read
        {"CURV?", curve},
        {"AMPL?VP", "2.00VP\n"},
        {"ROUTe:CLOSe? (@101)", "1\n"},
        {"SYSTem:CTYPe? 200", "MAKER,34901A,0,200\n"},
        {"*OPC?", "0\n"},
        {"*OPC?", "1\n"},
        {"*OPC?", "1\n"}, // the last of a sequence repeats
        {"TRAC:DATA? TRACE0", Trace(601) + "\n"},
        {":TRACe? TRACE1", Trace(1001) + "\n"},
        {"LATE?", "late\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        a->Write(c.line);
        const VisaTest::ReadResult r = a->Read();
        EXPECT_EQ(VI_SUCCESS, r.status);
        EXPECT_EQ(c.reply, r.bytes);
        EXPECT_TRUE(check.Received({c.line}));
    }

    // A pattern matches the whole line only; a command entry has no reply.
    const std::uint64_t from = inst.Transport().LogPosition();
    a->Write("SYST:BEEP");
    a->Write("SYSTem:CTYPe? 200 x");
    EXPECT_EQ(Texts({"line SYST:BEEP", "line SYSTem:CTYPe? 200 x"}), check.Entries(2));
    EXPECT_EQ(Texts({"unexpected line \"SYSTem:CTYPe? 200 x\""}), inst.TakeFailures());

    // The delayed reply left the server at least its delay after its line came.
    const auto log = inst.Transport().Log();
    auto at = [&](const std::string& text) {
        for (const auto& e : log)
            if (e.ToString() == text)
                return e.time;
        return std::chrono::steady_clock::time_point{};
    };
    EXPECT_GE(at("reply late\\n") - at("line LATE?"), std::chrono::milliseconds(300));
    EXPECT_TRUE(Since(from, "reply").empty());
}

TEST_F(ScriptedHislip, EchoHeadersAnswerTheLastValueSetInTheirTextForm)
{
    inst.Echo("FREQ:STOP");
    inst.Echo("FA", "1e+09");
    inst.Echo("VOLT", "1", ScriptedInstrument::Printf("%+.8E"));
    ExchangeCheck check(inst, SyncA());

    const struct
    {
        std::string line;
        std::string reply; // "" for a setter
    } cases[] = {
        {"FREQ:STOP 3e9", ""}, {"FREQ:STOP?", "3e9\n"},
        {"FA?", "1e+09\n"},    {"FA 1.5e+09;", ""}, // a command closed by ';'
        {"FA?", "1.5e+09\n"},  {"VOLT?", "+1.00000000E+00\n"},
        {"VOLT 2.5", ""},      {"VOLT?", "+2.50000000E+00\n"},
        {"*RST", ""},          {"FA?", "1e+09\n"}, // back to the initial value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.reply.empty())
            a->Write(c.line);
        else
            EXPECT_EQ(c.reply, a->Query(c.line));
        EXPECT_TRUE(check.Received({c.line}));
    }
    // Without an initial value, a query before any set is a fault of the test.
    a->Write("FREQ:STOP?");
    EXPECT_EQ(Texts{"FREQ:STOP?"}, check.Lines(1));
    EXPECT_EQ(Texts({"query \"FREQ:STOP?\" before any value was set"}), inst.TakeFailures());
}

TEST_F(ScriptedHislip, HeldOperationEndsOnReleaseWithOperationCompleteAndAServiceRequest)
{
    SrqProbe probe;
    a->ArmServiceRequests(probe);
    inst.SetOperation("INIT", Operation::Held());
    ExchangeCheck check(inst, SyncA());

    // Arming in the common order: six exchanges before INIT.
    for (const char* q : {"*ESR?", "*ESE?"})
        EXPECT_EQ("0\n", a->Query(q));
    a->Write("*ESE 1");
    EXPECT_EQ("0\n", a->Query("*SRE?"));
    a->Write("*SRE 32");
    EXPECT_EQ("1\n", a->Query("*OPC?")); // nothing pending
    a->Write("INIT");
    a->Write("*OPC");
    EXPECT_TRUE(check.Logged({"line *ESR?", "reply 0\\n", "line *ESE?", "reply 0\\n", "line *ESE 1",
                              "line *SRE?", "reply 0\\n", "line *SRE 32", "line *OPC?",
                              "reply 1\\n", "line INIT", "line *OPC"}));
    EXPECT_EQ(0, inst.StatusByte()); // held: no Operation Complete yet

    // "*OPC?" waits for the operation as well.
    const std::uint64_t from = inst.Transport().LogPosition();
    const std::size_t handled = inst.LinesHandled();
    a->Write("*OPC?");
    ASSERT_TRUE(inst.WaitForHandled(handled + 1, kWaitMs));
    EXPECT_TRUE(Since(from, "reply").empty());
    EXPECT_TRUE(Since(from, "srq").empty());

    ASSERT_TRUE(inst.Release());
    const VisaTest::ReadResult opc = a->Read();
    EXPECT_EQ(VI_SUCCESS, opc.status);
    EXPECT_EQ("1\n", opc.bytes);
    ASSERT_TRUE(probe.WaitFor(1));
    // The handler read ESB with RQS, and its second read no longer has RQS.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0x60, 0x20}}), probe.Reads());
    EXPECT_EQ(Texts({"srq 96"}), Since(from, "srq"));
    EXPECT_EQ(Texts({"stb 96", "stb 32"}), Since(from, "stb"));
    EXPECT_EQ("1\n", a->Query("*ESR?")); // read and clear
    EXPECT_EQ("0\n", a->Query("*STB?"));

    // Disarmed: the operation ends and sets ESR bit 0, but no request is raised.
    const std::uint64_t disarmed = inst.Transport().LogPosition();
    a->Write("*SRE 0");
    a->Write("INIT");
    a->Write("*OPC");
    ASSERT_TRUE(inst.Release());
    EXPECT_EQ("32\n", a->Query("*STB?"));
    EXPECT_TRUE(Since(disarmed, "srq").empty());
    // Arming over a standing event summary is a rising edge: the request comes at once.
    a->Write("*SRE 32");
    ASSERT_TRUE(probe.WaitFor(2));
    EXPECT_EQ(Texts({"srq 96"}), Since(disarmed, "srq"));
}

TEST_F(ScriptedHislip, TimedOperationEndsByItselfAndUnpromptedRequestsComeWhenAsked)
{
    SrqProbe probe;
    a->ArmServiceRequests(probe);
    inst.SetOperation("INIT:RESTart", Operation::Lasting(200));
    a->Write("*ESE 1;*SRE 32"); // one line of two commands
    a->Write("INIT:RESTart");
    a->Write("*OPC");
    ASSERT_TRUE(probe.WaitFor(1));
    EXPECT_EQ(0x60, probe.Reads()[0].first);
    const auto log = inst.Transport().Log();
    std::chrono::steady_clock::time_point started, requested;
    for (const auto& e : log) {
        if (e.ToString() == "line INIT:RESTart")
            started = e.time;
        if (e.kind == LogEntry::Kind::ServiceRequest)
            requested = e.time;
    }
    EXPECT_GE(requested - started, std::chrono::milliseconds(200));

    inst.RequestService(0x10); // whatever SRE holds
    ASSERT_TRUE(probe.WaitFor(2));
    EXPECT_EQ(0x50 | 0x20, probe.Reads()[1].first); // ESB still stands: ESR was not read
    EXPECT_TRUE(inst.TakeFailures().empty());
}

TEST_F(ScriptedHislip, RequestMaskModeRaisesTheRequestAtTheEndOfTheSweep)
{
    SrqProbe probe;
    a->ArmServiceRequests(probe);
    inst.UseRequestMask("RQS", 0x04);
    inst.SetOperation("TS", Operation::Held());
    inst.On("TDF P;");
    inst.On("TRA?", Trace(601));
    ExchangeCheck check(inst, SyncA());

    a->Write("TDF P;");
    ViUInt16 stb = 0xFF;
    ASSERT_EQ(VI_SUCCESS, viReadSTB(a->vi, &stb));
    EXPECT_EQ(0, stb);
    a->Write("TS;RQS 4;");
    EXPECT_TRUE(check.Logged({"line TDF P;", "stb 0", "line TS;RQS 4;"}));
    EXPECT_EQ(4u, inst.ServiceRequestEnable());

    ASSERT_TRUE(inst.Release());
    ASSERT_TRUE(probe.WaitFor(1));
    // The status read clears RQS and the end-of-sweep bit.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0x44, 0}}), probe.Reads());
    a->Write("RQS 0;");
    EXPECT_EQ(Trace(601) + "\n", a->Query("TRA?"));
    EXPECT_TRUE(check.Logged(
        {"srq 68", "stb 68", "stb 0", "line RQS 0;", "line TRA?", "reply " + Trace(601) + "\\n"}));
    EXPECT_EQ(0u, inst.ServiceRequestEnable());
}

TEST_F(ScriptedHislip, TwoClientsShareTheInstrumentAndEachGetsItsOwnAnswers)
{
    Session b(rm, inst.HislipResourceName());
    SrqProbe probeA, probeB;
    a->ArmServiceRequests(probeA);
    b.ArmServiceRequests(probeB);
    inst.SetIdentity("Maker", "SDG2042X", "SN01", "2.01");
    inst.SetOperation("INIT", Operation::Held());
    inst.On("FREQ?", "1000");

    a->Write("INIT");
    const std::size_t handled = inst.LinesHandled();
    a->Write("*OPC?");
    ASSERT_TRUE(inst.WaitForHandled(handled + 1, kWaitMs));
    EXPECT_EQ("1000\n", b.Query("FREQ?")); // b is served while a waits
    EXPECT_EQ("Maker,SDG2042X,SN01,2.01\n", b.Query("*IDN?"));
    ASSERT_TRUE(inst.Release());
    EXPECT_EQ("1\n", a->Read().bytes);
    EXPECT_EQ("1000\n", b.Query("FREQ?")); // nothing of a's was left for b

    const std::size_t set = inst.LinesHandled();
    b.Write("*ESE 1;*SRE 32"); // the registers are the instrument's, not a client's
    ASSERT_TRUE(inst.WaitForHandled(set + 1, kWaitMs));
    EXPECT_EQ("1\n", a->Query("*ESE?"));
    inst.RequestService(0);
    ASSERT_TRUE(probeA.WaitFor(1));
    ASSERT_TRUE(probeB.WaitFor(1));

    // An instrument that ignores "*IDN?": known, never answered.
    inst.IgnoreIdentity();
    const std::uint64_t from = inst.Transport().LogPosition();
    const std::size_t before = inst.LinesHandled();
    b.Write("*IDN?");
    ASSERT_TRUE(inst.WaitForHandled(before + 1, kWaitMs));
    EXPECT_TRUE(Since(from, "reply").empty());
    EXPECT_TRUE(inst.TakeFailures().empty());
}

TEST_F(ScriptedHislip, UnexpectedLinesAndWrongLinesFailTheTest)
{
    inst.On("KNOWN");
    const struct
    {
        std::function<void()> step;
        const char* failure;
    } cases[] = {
        {[&] {
             ExchangeCheck check(inst, SyncA());
             a->Write("BOGUS 1");
             EXPECT_TRUE(check.Received({"BOGUS 1"}));
         },
         "unexpected line \"BOGUS 1\""},
        {[&] {
             ExchangeCheck check(inst, SyncA());
             a->Write("*CLS;FOO");
             EXPECT_TRUE(check.Received({"*CLS;FOO"}));
         },
         "unexpected command \"FOO\" in line \"*CLS;FOO\""},
        {[&] {
             ExchangeCheck check(inst, SyncA());
             a->Write("KNOWN");
             EXPECT_TRUE(check.Received({"OTHER"}));
         },
         "received {\"KNOWN\"}"},
        {[&] {
             ExchangeCheck check(inst); // reported when the check ends
             const std::size_t n = inst.LinesHandled();
             a->Write("STRAY");
             inst.WaitForHandled(n + 1, kWaitMs);
         },
         "unexpected line \"STRAY\""},
        {[&] {
             ExchangeCheck check(inst, SyncA());
             a->Write("*ESE x");
             EXPECT_TRUE(check.Received({"*ESE x"}));
         },
         "bad value in \"*ESE x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        EXPECT_NONFATAL_FAILURE(c.step(), c.failure);
    }

    // Not strict: an unexpected line is only left unanswered.
    inst.SetStrict(false);
    ExchangeCheck check(inst, SyncA());
    a->Write("BOGUS 2");
    EXPECT_TRUE(check.Received({"BOGUS 2"}));
}

TEST(ScriptedPty, AnswersAndDeferredOperationCompleteOnThePseudoTerminal)
{
    ScriptedInstrument inst;
    ASSERT_TRUE(inst.StartPty());
    inst.SetIdentity("Maker", "DS360", "1234", "1.03");
    inst.On("FREQ?", "1000");
    inst.SetOperation("INIT", Operation::Held());
    ViSession rm = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    {
        Session s(rm, inst.PtyResourceName());
        ExchangeCheck check(inst, [&](const std::string& q) { return s.Query(q); });
        EXPECT_EQ("Maker,DS360,1234,1.03\n", s.Query("*IDN?"));
        EXPECT_EQ("1000\n", s.Query("FREQ?"));
        s.Write("INIT");
        const std::size_t handled = inst.LinesHandled();
        s.Write("*OPC?");
        ASSERT_TRUE(inst.WaitForHandled(handled + 1, kWaitMs));
        ASSERT_TRUE(inst.Release());
        EXPECT_EQ("1\n", s.Read().bytes);
        EXPECT_TRUE(check.Received({"*IDN?", "FREQ?", "INIT", "*OPC?"}));
    }
    viClose(rm);
}

} // namespace

} // namespace test_scripted_instrument
