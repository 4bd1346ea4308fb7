// The HiSLIP serial poll against the loopback server: a status query that follows a command
// is answered with the status byte after the server has handled that command, even when
// the query overtakes it, and a reply held back does not hold the answer back; a poll the
// server withholds, and one after the server has shut only the synchronous channel.
#include "VisaTestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace test_hislipstatus {

using namespace VisaTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;
using Vyr::Loopback::ServerOptions;

namespace {

class HislipStatusTest : public ::testing::Test
{
protected:
    explicit HislipStatusTest(ServerOptions options = {}) : server({}, options) {}

    void SetUp() override
    {
        // "STB n": slow to handle, then sets the status byte to n (and answers a query).
        server.SetHandler([this](const std::string& line) {
            if (line.rfind("STB ", 0) != 0)
                return Reply::None();
            std::this_thread::sleep_for(std::chrono::milliseconds(handleMs.load()));
            const int value = std::stoi(line.substr(4, line.find('?') - 4));
            server.SetStatusByte(static_cast<std::uint8_t>(value));
            ++handled;
            if (line.back() != '?')
                return Reply::None();
            if (ownDelayedReply)
                server.Send(Reply::Text("own " + std::to_string(value)).After(replyDelayMs));
            else
                return Reply::Text("done " + std::to_string(value)).After(replyDelayMs);
            return Reply::None();
        });
        ASSERT_TRUE(server.StartHislip());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 2000, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000));
    }
    void TearDown() override { viClose(rm); }

    ViUInt16 Stb()
    {
        ViUInt16 stb = 0xFFFF;
        EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
        return stb;
    }

    Server server;
    std::atomic<int> handleMs{30};
    std::atomic<int> handled{0};
    std::atomic<int> replyDelayMs{0};
    std::atomic<bool> ownDelayedReply{false};
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_F(HislipStatusTest, SerialPollRightAfterACommandReadsTheByteThatCommandSet)
{
    server.SetStatusByte(0x01);
    // Bytes without the request bit, which a poll clears; each differs from the one before.
    for (int i = 0; i < 12; ++i) {
        const int value = i % 2 ? 0x01 | (i << 1) : 0x80 | i;
        ASSERT_EQ(VI_SUCCESS, Write(vi, "STB " + std::to_string(value) + "\n"));
        EXPECT_EQ(value, Stb()) << "poll " << i;
        EXPECT_EQ(i + 1, handled.load());
    }
    // Two commands in a row: the poll waits for the second too.
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 5\n"));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 9\n"));
    EXPECT_EQ(9, Stb());
    // With nothing sent since, the poll answers at once.
    server.SetStatusByte(0x21);
    ViUInt16 stb = 0;
    const auto ms = TimeMs([&] { stb = Stb(); });
    EXPECT_EQ(0x21, stb);
    EXPECT_LT(ms, 500);
}

TEST_F(HislipStatusTest, SerialPollAfterADeviceClearAndAfterACommandSentInPieces)
{
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 3\n"));
    ASSERT_EQ(VI_SUCCESS, viClear(vi)); // the client numbers its messages anew
    EXPECT_EQ(3, Stb());
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 6\n"));
    EXPECT_EQ(6, Stb());

    // The first piece alone is no command yet: the poll does not wait for one.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB "));
    ViUInt16 stb = 0;
    const auto ms = TimeMs([&] { stb = Stb(); });
    EXPECT_EQ(6, stb);
    EXPECT_LT(ms, 500);
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "12\n"));
    EXPECT_EQ(12, Stb());
}

TEST_F(HislipStatusTest, WithheldOrDelayedRepliesDoNotHoldBackTheSerialPoll)
{
    server.WithholdReplies(true);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 7?\n"));
    ViUInt16 stb = 0;
    auto ms = TimeMs([&] { stb = Stb(); });
    EXPECT_EQ(7, stb);
    EXPECT_LT(ms, 600);
    ASSERT_TRUE(server.WaitForText("withheld done 7\\n", 2000));
    server.WithholdReplies(false);
    EXPECT_EQ(1u, server.ReleaseWithheld());
    EXPECT_EQ("done 7\n", Read(vi).bytes);

    // A reply the handler returns late, and one it sends late itself.
    replyDelayMs = 1500;
    for (bool own : {false, true}) {
        ownDelayedReply = own;
        const int value = own ? 0x14 : 0x13;
        ASSERT_EQ(VI_SUCCESS, Write(vi, "STB " + std::to_string(value) + "?\n"));
        ms = TimeMs([&] { stb = Stb(); });
        EXPECT_EQ(value, stb) << (own ? "own reply" : "returned reply");
        EXPECT_LT(ms, 600) << (own ? "own reply" : "returned reply");
        const ReadResult r = Read(vi);
        EXPECT_EQ(VI_SUCCESS, r.status);
        EXPECT_EQ((own ? "own " : "done ") + std::to_string(value) + "\n", r.bytes);
    }
}

TEST_F(HislipStatusTest, AWithheldSerialPollIsAnsweredOnlyOnceReleased)
{
    server.SetStatusByte(0x11);
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300));
    server.WithholdStatus(true);
    ViUInt16 stb = 0;
    EXPECT_EQ(VI_ERROR_TMO, viReadSTB(vi, &stb));
    // Commands are still served meanwhile.
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 18?\n"));
    EXPECT_EQ("done 18\n", Read(vi).bytes);
    server.WithholdStatus(false);
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000));
    EXPECT_EQ(18, Stb());
}

TEST_F(HislipStatusTest, AfterTheSynchronousChannelIsShutTheSerialPollIsAnsweredUntilTheStop)
{
    server.SetStatusByte(0x21);
    server.ShutHislipSynchronousChannels();
    EXPECT_EQ(VI_ERROR_CONN_LOST, Read(vi).status);
    ViBoolean lost = VI_FALSE;
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_VYR_CONN_LOST, &lost));
    EXPECT_EQ(VI_TRUE, lost);
    EXPECT_EQ(0x21, Stb());
    server.Stop();
    ViUInt16 stb = 0;
    EXPECT_EQ(VI_ERROR_CONN_LOST, viReadSTB(vi, &stb));
}

class HislipStatusBoundTest : public HislipStatusTest
{
protected:
    static ServerOptions ShortWait()
    {
        ServerOptions o;
        o.statusQueryWaitMs = 300;
        return o;
    }
    HislipStatusBoundTest() : HislipStatusTest(ShortWait()) {}
};

TEST_F(HislipStatusBoundTest, ALineHandledTooLongLeavesThePollWithTheByteAsItIs)
{
    server.SetStatusByte(0x02);
    handleMs = 1500;
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 4\n"));
    ViUInt16 stb = 0;
    const auto ms = TimeMs([&] { stb = Stb(); });
    EXPECT_EQ(0x02, stb);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 1200);
    EXPECT_EQ(0, handled.load());
    // Once the line is handled, a poll reads its byte.
    handleMs = 0;
    for (int i = 0; i < 300 && handled.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(1, handled.load());
    EXPECT_EQ(4, Stb());
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 8\n"));
    EXPECT_EQ(8, Stb());
}

} // namespace

} // namespace test_hislipstatus
