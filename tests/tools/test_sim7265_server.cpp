// The simulated 726x served over HiSLIP and the pseudo-terminal, through our VISA client:
// replies, the serial-poll status byte of a slow command, dumps in both forms, injected
// faults and the exchange log.
#include "platform/visa/visa.h"
#include "tools/sim7265/SimServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_sim7265_server {

using namespace Vyr::Sim7265;

namespace {

Simulator::Options ManualTime()
{
    Simulator::Options o;
    o.manualTime = true;
    return o;
}

class Sim7265Served : public ::testing::Test
{
protected:
    Sim7265Served() : lia(ManualTime()) {}

    void SetUp() override
    {
        ASSERT_TRUE(lia.StartHislip());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, lia.HislipResourceName().c_str(), VI_NULL, 2000, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 500));
        lia.Transport().ClearLog();
    }

    void TearDown() override
    {
        viClose(vi);
        viClose(rm);
    }

    void Write(const std::string& line)
    {
        const std::string bytes = line + "\n";
        ViUInt32 n = 0;
        ASSERT_EQ(VI_SUCCESS, viWrite(vi, reinterpret_cast<ViConstBuf>(bytes.data()),
                                      ViUInt32(bytes.size()), &n));
        // Status queries and the test's own clock steps travel apart from the lines.
        ASSERT_TRUE(lia.WaitForLines(++sent, 2000)) << line;
    }

    ViStatus Read(std::string& out)
    {
        out.clear();
        for (;;) {
            ViByte buf[4096];
            ViUInt32 n = 0;
            const ViStatus st = viRead(vi, buf, sizeof buf, &n);
            out.append(reinterpret_cast<const char*>(buf), n);
            if (st != VI_SUCCESS_MAX_CNT)
                return st;
        }
    }

    std::string Query(const std::string& line)
    {
        Write(line);
        std::string reply;
        EXPECT_GE(Read(reply), VI_SUCCESS) << line;
        return reply;
    }

    int Stb()
    {
        ViUInt16 s = 0;
        EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &s));
        return s;
    }

    SimServer lia;
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    std::size_t sent = 0;
};

TEST_F(Sim7265Served, RepliesSettersAndStatusOverHislip)
{
    EXPECT_EQ("7265\r\n", Query("ID"));
    Write("TC 5");
    EXPECT_EQ("5\r\n", Query("TC"));
    EXPECT_EQ(kCommandDone, Stb());

    // The generic identification query gets an empty line at once, and an error bit.
    EXPECT_EQ("\r\n", Query("*IDN?"));
    EXPECT_EQ(kCommandDone | kInvalidCommand, Stb());
    Write("TC 99");
    EXPECT_EQ(kCommandDone | kParameterError, Stb());

    lia.Instrument().SetSignal(Signal::Loopback(1e-3, 30.0));
    Write("SEN 18");
    EXPECT_EQ("10000,3000\r\n", Query("MP"));

    const std::vector<std::string> expected = {
        "line ID", "reply 7265\\r\\n", "line TC 5", "line TC", "reply 5\\r\\n", "stb 1",
    };
    const std::vector<std::string> log = lia.Transport().LogText();
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(log.begin(), log.begin() + expected.size()));
}

TEST_F(Sim7265Served, SlowCommandClearsCommandDoneUntilItsBusyTimeHasPassed)
{
    lia.Instrument().SetSignal(Signal::Loopback(1e-3));
    lia.Instrument().SetBusyTime("AS", 3.0);
    Write("AS");
    EXPECT_EQ(0, Stb() & kCommandDone);
    lia.Instrument().StepTime(2.9);
    EXPECT_EQ(0, Stb() & kCommandDone);
    lia.Instrument().StepTime(0.2);
    EXPECT_EQ(kCommandDone, Stb() & kCommandDone);
    EXPECT_EQ("19\r\n", Query("SEN"));

    // A slow command that never finishes, and a status byte stuck at one value.
    lia.Instrument().SetNeverFinish("AQN");
    Write("AQN");
    lia.Instrument().StepTime(100.0);
    EXPECT_EQ(0, Stb() & kCommandDone);
    lia.Instrument().SetStuckStatus(0x10);
    EXPECT_EQ(0x10, Stb());
}

TEST_F(Sim7265Served, CaptureDumpedInTextAndBinaryAgrees)
{
    lia.Instrument().SetSignal(Signal::Loopback(1e-3, -45.0));
    for (const char* line : {"SEN 18", "ASTART. 0.1", "ASTOP. 1", "ASTEP. 0.05", "SRATE. 0.01",
                             "LEN 20", "STR 10", "CBD 31", "NC", "SWEEP 2", "TD"})
        Write(line);
    lia.Instrument().StepTime(1.0);
    EXPECT_EQ("0,1,1,20\r\n", Query("M"));

    for (int bit : {0, 1, 2}) {
        SCOPED_TRACE(bit);
        std::string bytes;
        Write("DCB " + std::to_string(bit));
        ASSERT_EQ(VI_SUCCESS, Read(bytes));
        ASSERT_EQ(40u, bytes.size());
        Write("DC. " + std::to_string(bit));
        for (int k = 0; k < 20; ++k) {
            std::string line;
            ASSERT_EQ(VI_SUCCESS, Read(line));
            const auto word = std::int16_t(std::uint16_t(std::uint8_t(bytes[size_t(2 * k)]) << 8 |
                                                         std::uint8_t(bytes[size_t(2 * k + 1)])));
            EXPECT_NEAR(word / 10000.0 * 1e-3, std::stod(line), 1e-9) << k;
        }
    }
}

TEST_F(Sim7265Served, InjectedReplyFaults)
{
    std::string reply;
    lia.Instrument().DropReplies("VER");
    Write("VER");
    EXPECT_EQ(VI_ERROR_TMO, Read(reply));
    EXPECT_FALSE(Query("VER").empty()); // only the next reply was dropped

    // Far past the read's time-out, whatever the machine's speed; the clear ends its wait.
    lia.Instrument().DelayReplies("ID", 60000);
    Write("ID");
    EXPECT_EQ(VI_ERROR_TMO, Read(reply));
    ASSERT_EQ(VI_SUCCESS, viClear(vi)); // cancels the late reply
    EXPECT_EQ("7265\r\n", Query("ID"));

    for (const char* line : {"LEN 8", "CBD 1", "TD"})
        Write(line);
    lia.Instrument().StepTime(1.0);
    lia.Instrument().ShortenDumps(3);
    Write("DCB 0");
    ASSERT_EQ(VI_SUCCESS, Read(reply));
    EXPECT_EQ(13u, reply.size());
    // Without END the client keeps waiting and times out holding what came.
    lia.Instrument().ShortenDumps(4, 1, false);
    Write("DCB 0");
    EXPECT_EQ(VI_ERROR_TMO, Read(reply));
    EXPECT_EQ(12u, reply.size());
}

TEST_F(Sim7265Served, AHeldReplyGoesOutWithTheNextLineAndAnswersItsOwn)
{
    std::string reply;
    lia.Instrument().HoldReplies("ID");
    Write("ID");
    EXPECT_EQ(VI_ERROR_TMO, Read(reply)); // held until another line comes
    // It goes out before the next line's reply, under its own message id, so the client
    // that gave it up reads past it.
    EXPECT_EQ("2.11\r\n", Query("VER"));
    EXPECT_EQ(
        (std::vector<std::string>{"line ID", "line VER", "reply 7265\\r\\n", "reply 2.11\\r\\n"}),
        lia.Transport().LogText());

    // A device clear in between cancels it.
    lia.Transport().ClearLog();
    lia.Instrument().HoldReplies("ID");
    Write("ID");
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    EXPECT_EQ("2.11\r\n", Query("VER"));
    EXPECT_EQ((std::vector<std::string>{"line ID", "clear", "line VER", "dropped 7265\\r\\n",
                                        "reply 2.11\\r\\n"}),
              lia.Transport().LogText());
}

TEST(Sim7265Serial, AnswersOnThePseudoTerminal)
{
    SimServer lia(ManualTime());
    ASSERT_TRUE(lia.StartPty());
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, lia.PtyResourceName().c_str(), VI_NULL, 2000, &vi));
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 1000);
    const std::string id = "ID\n";
    ViUInt32 n = 0;
    ASSERT_EQ(VI_SUCCESS, viWrite(vi, reinterpret_cast<ViConstBuf>(id.data()), 3, &n));
    ViByte buf[64];
    ASSERT_GE(viRead(vi, buf, sizeof buf, &n), VI_SUCCESS);
    EXPECT_EQ("7265\r\n", std::string(reinterpret_cast<const char*>(buf), n));

    // A binary dump is its words alone, two bytes a point (line feeds among them: code 10
    // is the sensitivity of every point), and nothing after them: the next reply is the
    // next line's own.
    lia.Instrument().ModifySettings([](Settings& s) { s.channel[0].sensitivity = 10; });
    const std::string lines = "LEN 4\nCBD 17\nTD\n";
    ASSERT_EQ(VI_SUCCESS,
              viWrite(vi, reinterpret_cast<ViConstBuf>(lines.data()), ViUInt32(lines.size()), &n));
    ASSERT_TRUE(lia.WaitForLines(4, 2000));
    lia.Instrument().StepTime(1.0);
    ASSERT_EQ(4, lia.Instrument().StoredPoints());
    const std::string dump = "DCB 4\n";
    ASSERT_EQ(VI_SUCCESS,
              viWrite(vi, reinterpret_cast<ViConstBuf>(dump.data()), ViUInt32(dump.size()), &n));
    viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    viSetAttribute(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE);
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, viRead(vi, buf, 8, &n));
    EXPECT_EQ(std::string("\x00\x0A\x00\x0A\x00\x0A\x00\x0A", 8),
              std::string(reinterpret_cast<const char*>(buf), n));
    viSetAttribute(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR);
    ASSERT_EQ(VI_SUCCESS, viWrite(vi, reinterpret_cast<ViConstBuf>(id.data()), 3, &n));
    ASSERT_GE(viRead(vi, buf, sizeof buf, &n), VI_SUCCESS);
    EXPECT_EQ("7265\r\n", std::string(reinterpret_cast<const char*>(buf), n));
    viClose(vi);
    viClose(rm);
}

} // namespace

} // namespace test_sim7265_server
