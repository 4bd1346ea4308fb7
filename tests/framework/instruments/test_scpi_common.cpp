// IEEE 488.2 common commands, SCPI status registers and operation-complete signalling
// against a loopback instrument that keeps its own status registers.
#include "InstrumentTestSupport.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <thread>

namespace test_scpi_common {

using namespace InstrumentTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

// A small SCPI instrument: *ESE/*SRE/STAT:OPER:ENABle are stored, *ESR? reports and
// clears the event status, "*OPC" sets operation complete (bit 0) and, when the enables
// route it, requests service. Fixed replies override a query.
class ScpiInstrument
{
public:
    // Keyed by the whole command line and looked up before anything else, so an entry also hides a
    // stored register. An empty text means that no answer is sent, which the session sees as a
    // time-out.
    std::map<std::string, std::string> replies;
    // The keys are the exact spellings the session sends, without the question mark. A register
    // missing from this map is neither stored nor reported.
    std::map<std::string, unsigned> registers{{"*ESE", 0}, {"*SRE", 0}, {"STAT:OPER:ENABle", 0}};
    // Collects events until "*ESR?" reads it. Only bit 0 is ever set here, by "*OPC".
    unsigned esr = 0;
    // Not owned. It must be set before an "*OPC" arrives with both enables on, the one path that
    // uses it.
    Server* server = nullptr;

    // The first match wins: fixed reply, register write, register query, then the single commands.
    // Any other line is accepted without an answer, so an unknown query times out instead of
    // failing at once.
    Reply operator()(const std::string& line)
    {
        const auto fixed = replies.find(line);
        if (fixed != replies.end())
            return fixed->second.empty() ? Reply::None() : Reply::Text(fixed->second);
        // Splits at the first blank: "*ESE 5" gives the key "*ESE" and the value 5. A line such as
        // DISP:TEXT "HELLO" has a blank too, but its head is no register, so it falls through.
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos && registers.count(line.substr(0, blank))) {
            registers[line.substr(0, blank)] =
                static_cast<unsigned>(std::stoul(line.substr(blank + 1)));
            return Reply::None();
        }
        // Dropping the last character turns "*ESE?" into the key "*ESE". "*ESR?" is not in the map
        // and reaches its own branch below.
        if (!line.empty() && line.back() == '?' && registers.count(line.substr(0, line.size() - 1)))
            return Reply::Text(std::to_string(registers[line.substr(0, line.size() - 1)]));
        if (line == "*ESR?") {
            // The value is copied first because the read itself clears the register; a second
            // "*ESR?" would report 0.
            const unsigned v = esr;
            esr = 0;
            return Reply::Text(std::to_string(v));
        }
        if (line == "*OPC?")
            return Reply::Text("1");
        if (line == "SYNC?")
            return Reply::Text("sync");
        if (line == "*OPC") {
            esr |= 1;
            // Two gates in a row: *ESE must let bit 0 through, and *SRE must have bit 5 (0x20),
            // the event status summary. With *ESE 1 and *SRE 32 the request goes out; with either
            // at 0 only esr changes.
            if ((esr & registers["*ESE"]) && (registers["*SRE"] & 0x20))
                server->RequestService(0x20);
        }
        return Reply::None();
    }
};

class ScpiCommonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the handler is installed, so no line can reach the instrument while the
        // pointer is still null.
        instrument.server = &server;
        server.SetHandler([this](const std::string& l) { return instrument(l); });
        ASSERT_TRUE(server.StartHislip());
        recorder.Attach(scpi);
        scpi.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
        // Kept short because tests that withhold a reply have to wait it out.
        scpi.SetTimeout(300);
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
    }

    /// The command lines the server received since the last call; a marker query makes
    /// sure every earlier write has arrived.
    std::vector<std::string> Lines()
    {
        // Writes have no reply to wait for. This query follows them on the same session, so its
        // answer shows that they have been handled.
        EXPECT_EQ("sync", scpi.Query("SYNC?"));
        std::vector<std::string> lines;
        // The log holds other entries besides received lines. Those starting with "line " are kept
        // without that prefix of five characters, and the marker itself is left out.
        for (const auto& t : server.LogText())
            if (t.rfind("line ", 0) == 0 && t != "line SYNC?")
                lines.push_back(t.substr(5));
        // Clearing after the copy makes the next call report only what was sent in between.
        server.ClearLog();
        return lines;
    }

    // Members are destroyed in reverse order: session, recorder, server, instrument. The server's
    // handler calls into the instrument, so the instrument has to be declared before it.
    ScpiInstrument instrument;
    Server server;
    Recorder recorder; // outlives the session, which raises its end to it
    TestSession scpi;
};

TEST_F(ScpiCommonTest, CommandsSendTheirExactTexts)
{
    using Lines_ = std::vector<std::string>;
    // The table checks only what is sent. The FETCH queries get no answer from the instrument and
    // run into the time-out, which does not matter here. The 0x80000000 case shows that the top
    // bit is written as an unsigned decimal, not as a negative number.
    const struct
    {
        std::function<void()> call;
        Lines_ lines;
    } cases[] = {
        {[&] { scpi.PresetStatus(); }, {":STAT:PRES"}},
        {[&] { scpi.Reset(); }, {"*RST"}},
        {[&] { scpi.DisplayText("HELLO"); }, {"DISP:TEXT \"HELLO\""}},
        {[&] { scpi.Beep(); }, {"SYST:BEEP"}},
        {[&] { scpi.Initiate(); }, {"INIT"}},
        {[&] { scpi.OperationComplete(); }, {"*OPC"}},
        {[&] { scpi.SetTriggerSource(0); }, {"TRIG:SOUR IMM"}},
        {[&] { scpi.SetTriggerSource(1); }, {"TRIG:SOUR EXT"}},
        {[&] { scpi.SetTriggerSource(2); }, {"TRIG:SOUR BUS"}},
        {[&] { scpi.SetTriggerSource(3); }, {}},
        {[&] { scpi.FetchValue("VOLT"); }, {"FETCH:VOLT?"}},
        {[&] { scpi.FetchValue(""); }, {"FETCH?"}},
        {[&] { scpi.serviceRequestEnable.Set(32); }, {"*SRE 32"}},
        {[&] { scpi.serviceRequestEnable.Set(0x80000000u); }, {"*SRE 2147483648"}},
        {[&] { scpi.eventStatusEnable.Assign(1); }, {"*ESE 1"}},
    };
    for (const auto& c : cases) {
        c.call();
        // Collected once per case, which also empties the log for the next one.
        const Lines_ got = Lines();
        EXPECT_EQ(c.lines, got) << (c.lines.empty() ? "(nothing)" : c.lines[0]);
    }
    // Source 3 has no command text, so nothing was sent for it, yet the session keeps the number.
    EXPECT_EQ(3, scpi.GetTriggerSource());
}

TEST_F(ScpiCommonTest, QueriesParseTheirReplies)
{
    instrument.replies = {{"*TST?", "1"},
                          {"READ?", "+1.00000000E+03"},
                          {"SYST:ERR?", "-113,\"Undefined header\""},
                          {"*IDN?", "Vyr,Scpi,7,2.0"},
                          {"STAT:QUES:EVENt?", "010"},
                          {"*STB?", "abc"}};
    EXPECT_TRUE(scpi.SelfTest());
    EXPECT_DOUBLE_EQ(1000.0, scpi.ReadValue());
    EXPECT_EQ("-113,\"Undefined header\"", scpi.GetError());
    EXPECT_EQ("Vyr,Scpi,7,2.0", scpi.GetIdentification());
    // SCPI integers are decimal: a leading zero is not an octal prefix.
    EXPECT_EQ(10, scpi.ReadQuestionableEvent());
    // "abc" holds no number, so the read gives 0.
    EXPECT_EQ(0, scpi.statusByte.Read());
    instrument.replies["*TST?"] = "0";
    EXPECT_FALSE(scpi.SelfTest());

    // Complete is a reply whose number is 1 (blanks and line end aside), not any reply
    // with a 1 in it.
    for (const auto& [reply, expected] : std::vector<std::pair<std::string, bool>>{{"1", true},
                                                                                   {" 1\r", true},
                                                                                   {"+1", true},
                                                                                   {" +1 ", true},
                                                                                   {"10", false},
                                                                                   {"-1", false},
                                                                                   {"+-1", false},
                                                                                   {"++1", false},
                                                                                   {"1e999", false},
                                                                                   {"0,1", false},
                                                                                   {"1,0", false},
                                                                                   {"#11", false},
                                                                                   {"1 2", false},
                                                                                   {"0x1", false},
                                                                                   {"+", false},
                                                                                   {"0", false},
                                                                                   {"", false}}) {
        // The empty text at the end of the table becomes a missing answer, so that case checks
        // that a time-out does not count as complete.
        instrument.replies["*OPC?"] = reply;
        EXPECT_EQ(expected, scpi.WaitOperationComplete()) << "'" << reply << "'";
    }

    // SCPI's marks are not values: 9.91E37 is not a number, +/-9.9E37 an overload.
    const double inf = std::numeric_limits<double>::infinity();
    // Both ways of reading a value must treat the marks alike. 9.8E+37 lies just below the
    // overload mark and has to stay an ordinary number.
    for (const auto& [reply, expected] :
         std::vector<std::pair<std::string, double>>{{"9.91E37", std::nan("")},
                                                     {"+9.91000000E+37", std::nan("")},
                                                     {"-9.91E+37", std::nan("")},
                                                     {"+9.90000000E+37", inf},
                                                     {"-9.9E37", -inf},
                                                     {"9.8E+37", 9.8e37},
                                                     {"-2.5E-03", -2.5e-3}}) {
        instrument.replies["READ?"] = reply;
        instrument.replies["FETCH:VOLT?"] = reply;
        for (const double value : {scpi.ReadValue(), scpi.FetchValue("VOLT")}) {
            // NaN is unequal even to itself, so it needs its own check; the infinities compare
            // normally.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(value)) << reply << ": " << value;
            else
                EXPECT_EQ(expected, value) << reply;
        }
    }
}

TEST_F(ScpiCommonTest, SetBitReadsOnceWritesOnceAndKeepsOtherBits)
{
    // Changed in the instrument behind the session's back, so the right result can only come from
    // a fresh read.
    instrument.registers["*ESE"] = 4;
    // Discards whatever was logged so far, so that the next call shows SetBit's traffic alone.
    Lines();
    // 4 with bit 0 added is 5; bit 2 survives.
    scpi.eventStatusEnable.SetBit(0, true);
    EXPECT_EQ((std::vector<std::string>{"*ESE?", "*ESE 5"}), Lines());
    instrument.registers["*SRE"] = 16;
    // 16 + 32 = 48, and clearing bit 5 again gives 16. The second call reads once more instead of
    // reusing the value just written.
    scpi.serviceRequestEnable.SetBit(5, true);
    scpi.serviceRequestEnable.SetBit(5, false);
    EXPECT_EQ((std::vector<std::string>{"*SRE?", "*SRE 48", "*SRE?", "*SRE 16"}), Lines());
    // Through the interface the same holds.
    Vyr::IBitManipulator& reg = scpi.operationEnable;
    // Only the low four bits of the value fit the field: 0x1F3 & 0xF = 3, and 3 shifted up by 4 is
    // 48. The excess bits must not spill into the neighbours.
    reg.SetField(4, 4, 0x1F3);
    EXPECT_EQ((std::vector<std::string>{"STAT:OPER:ENABle?", "STAT:OPER:ENABle 48"}), Lines());
}

TEST_F(ScpiCommonTest, AFailedRegisterReadIsNotWrittenBackAsZero)
{
    instrument.replies["*SRE?"] = ""; // no answer: the read times out
    scpi.serviceRequestEnable.SetBit(5, true);
    // The read alone, with no write after it. Writing 32 on top of an assumed zero would switch
    // off every other enable bit in the instrument.
    EXPECT_EQ((std::vector<std::string>{"*SRE?"}), Lines());
    // This time an answer does arrive, but it is not a number; it has to stop the write just as
    // the time-out did.
    instrument.replies["*SRE?"] = "garbage";
    Vyr::IBitManipulator& reg = scpi.serviceRequestEnable;
    reg.SetBit(5, true);
    EXPECT_EQ((std::vector<std::string>{"*SRE?"}), Lines());
    // A whole-word write needs no read and always goes.
    reg.Assign(32);
    EXPECT_EQ((std::vector<std::string>{"*SRE 32"}), Lines());
}

TEST_F(ScpiCommonTest, AFailedReadLeavesTheNextWriteAlone)
{
    instrument.replies["*ESE?"] = "garbage";
    Vyr::IBitManipulator& reg = scpi.eventStatusEnable;
    const struct
    {
        const char* name;
        std::function<void()> read;
    } reads[] = {
        {"Get", [&] { EXPECT_EQ(0u, scpi.eventStatusEnable.Get()); }},
        {"GetBit through the interface", [&] { EXPECT_FALSE(reg.GetBit(0)); }},
        {"Value through the interface", [&] { EXPECT_EQ(0u, reg.Value()); }},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        r.read();
        // Two whole-word writes by different routes follow each failed read. Both must go out, so
        // a read failure may not linger and suppress a later write that does not depend on it.
        reg.Assign(1);
        scpi.eventStatusEnable.Set(5);
        EXPECT_EQ((std::vector<std::string>{"*ESE?", "*ESE 1", "*ESE 5"}), Lines());
    }
}

TEST_F(ScpiCommonTest, OperationCompleteArmsAServiceRequestThatArrivesOnTheGuiThread)
{
    // Reading clears old events, so the bit found at the end can only come from the "*OPC" below.
    scpi.ReadEventStatus();
    scpi.eventStatusEnable.SetBit(0, true);
    scpi.serviceRequestEnable.SetBit(5, true);
    scpi.WaitOperationComplete();
    scpi.Initiate();
    // Has to follow the enables: the instrument checks them at the moment "*OPC" arrives and does
    // not look again when they change later.
    scpi.OperationComplete();
    EXPECT_EQ((std::vector<std::string>{"*ESR?", "*ESE?", "*ESE 1", "*SRE?", "*SRE 32", "*OPC?",
                                        "INIT", "*OPC"}),
              Lines());
    // The request is recorded only once this thread's events are pumped, hence the wait instead of
    // a direct check.
    ASSERT_TRUE(PumpUntil([&] { return !recorder.Get(recorder.serviceRequests).empty(); }));
    // 0x20 from the instrument plus 0x40, the bit that marks a request for service.
    EXPECT_EQ(0x60, recorder.Get(recorder.serviceRequests)[0]);
    scpi.serviceRequestEnable.SetBit(5, false);
    // The operation-complete bit is still there because nothing has read the event status since
    // "*OPC".
    EXPECT_EQ(1, scpi.ReadEventStatus());
    EXPECT_EQ((std::vector<std::string>{"*SRE?", "*SRE 0", "*ESR?"}), Lines());
}

TEST(ScpiCommonClosed, AClosedSessionSendsNothingAndReadsZero)
{
    // Never opened, so each call below has to return its neutral value without a connection.
    TestSession scpi;
    EXPECT_FALSE(scpi.SelfTest());
    EXPECT_EQ(0.0, scpi.ReadValue());
    EXPECT_EQ(0.0, scpi.FetchValue("VOLT"));
    EXPECT_EQ(0, scpi.ReadEventStatus());
    EXPECT_EQ(0, scpi.ReadStatusByte());
    EXPECT_EQ("", scpi.GetError());
    EXPECT_FALSE(scpi.WaitOperationComplete());
    scpi.serviceRequestEnable.SetBit(5, true);
    scpi.Reset();
    // Still empty after all the calls above, the register change and the reset included.
    EXPECT_EQ("", scpi.GetLastCommand());
}

TEST(MeasureEvent, AReadingReachesItsListenerOnTheRaisingThread)
{
    TestSession scpi;
    struct Listener
    {
        double value = 0;
        std::thread::id thread;
        void On(const Vyr::MeasureEvent& e)
        {
            value = e.value;
            thread = std::this_thread::get_id();
        }
    } listener;
    scpi.measureOutput.Fire(Vyr::MeasureEvent(1.0)); // no listener: dropped
    scpi.measureOutput.Connect(&listener, &Listener::On);
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        // Fire calls the listener directly on this thread; nothing is queued for another one.
        scpi.measureOutput.Fire(Vyr::MeasureEvent(1000.0));
    });
    // The listener's fields are plain variables, so they may be read only after the worker has
    // ended.
    t.join();
    EXPECT_EQ(1000.0, listener.value);
    EXPECT_EQ(worker, listener.thread);
}

} // namespace

} // namespace test_scpi_common
