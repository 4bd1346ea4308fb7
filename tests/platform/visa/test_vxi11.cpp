// Our VISA client against the loopback server over VXI-11 on 127.0.0.1: an instrument's
// own device (inst0) and a LAN-to-GPIB gateway's device (gpib0,12).
#include "TransportTestSupport.h"
#include "support/FreePort.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace test_vxi11 {

using namespace VisaTest;
using Vyr::Loopback::LogEntry;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;
using Vyr::Loopback::ServerOptions;

namespace {

// The server's handler for these tests. HELD? gets no reply, which keeps a read pending until
// something else ends it.
Reply Answer(const std::string& line)
{
    if (line == "HELD?")
        return Reply::None();
    return Instrument(line);
}

// The parameter is the device name, so every test runs once against the instrument and once
// against the gateway's device.
class Vxi11Test : public ::testing::TestWithParam<const char*>
{
protected:
    explicit Vxi11Test(ServerOptions options = {}) : server(Answer, options) {}

    void SetUp() override
    {
        // Both devices are served in each run; the parameter only picks the one to open.
        ASSERT_TRUE(server.StartVxi11({"inst0", "gpib0,12"}));
        file.Write({"# the loopback server", server.Vxi11ResourceLine(GetParam())});
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        // The 2000 here limits the opening only. The time-out of reads and writes is an attribute
        // of its own, set on the next line.
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, Name().c_str(), VI_NULL, 2000, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    }
    // Closes vi too, where a test has not done so already.
    void TearDown() override { viClose(rm); }

    std::string Name() const { return server.Vxi11ResourceName(GetParam()); }

    Server server;
    ResourceFile file;
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_P(Vxi11Test, TheLinkIsMadeForTheDeviceOfTheName)
{
    // A full exchange makes sure that the link exists before the log is searched for it.
    ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
    EXPECT_EQ(VI_SUCCESS, Read(vi).status);
    bool linked = false;
    for (const LogEntry& e : server.Log())
        linked = linked || (e.kind == LogEntry::Kind::Connect && e.text == GetParam());
    EXPECT_TRUE(linked);
}

TEST_P(Vxi11Test, StatusByteIsReadAfterTheLinesWrittenBeforeIt)
{
    server.SetHandler([&](const std::string& line) {
        // rfind with position 0 tests for a prefix only. From "STB 18" the text after the fourth
        // character gives 18.
        if (line.rfind("STB ", 0) == 0)
            server.SetStatusByte(static_cast<std::uint8_t>(std::stoi(line.substr(4))));
        return Reply::None();
    });
    ASSERT_EQ(VI_SUCCESS, Write(vi, "STB 18\n"));
    ViUInt16 stb = 0;
    ASSERT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(18, stb);
    // The log proves the order: the server handled the line before it served the status byte, with
    // no wait in the test.
    EXPECT_EQ((std::vector<std::string>{"line STB 18", "stb 18"}), server.LogText());
}

TEST_P(Vxi11Test, DeviceClearDiscardsUnreadAndWithheldReplies)
{
    ASSERT_EQ(VI_SUCCESS, Write(vi, "A?\n")); // answered, never read
    // The first reply must be out before withholding starts, or it would be withheld as well and
    // the test would cover one kind of leftover instead of two.
    ASSERT_TRUE(server.WaitForText("reply reply to A?\\n", 2000));
    server.WithholdReplies(true);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "B?\n"));
    ASSERT_TRUE(server.WaitForText("withheld reply to B?\\n", 2000));
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    server.WithholdReplies(false);
    // Zero means that the clear emptied the server's withheld replies, not just the one ready to
    // be read.
    EXPECT_EQ(0u, server.ReleaseWithheld());
    ASSERT_EQ(VI_SUCCESS, Write(vi, "C?\n"));
    // Had the clear left anything behind, an older reply would arrive here first.
    EXPECT_EQ("reply to C?\n", Read(vi).bytes);
}

TEST_P(Vxi11Test, TriggerAndRemoteLocalReachTheDevice)
{
    EXPECT_EQ(VI_SUCCESS, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_TRUE(server.WaitForText("trigger", 2000));
    EXPECT_EQ(VI_SUCCESS, viGpibControlREN(vi, VI_GPIB_REN_ASSERT_ADDRESS_LLO));
    EXPECT_EQ(VI_SUCCESS, viGpibControlREN(vi, VI_GPIB_REN_ADDRESS_GTL));
    // The VISA modes end at 6. The log below has no entry for this call or the next, so neither
    // reached the device.
    EXPECT_EQ(VI_ERROR_INV_MODE, viGpibControlREN(vi, 7));
    EXPECT_EQ(VI_ERROR_INV_PROT, viAssertTrigger(vi, VI_TRIG_PROT_RESERVE));
    EXPECT_EQ((std::vector<std::string>{"trigger", "remote 3", "remote 6"}), server.LogText());
}

TEST_P(Vxi11Test, ServiceRequestArrivesOnTheInterruptChannel)
{
    SrqCounter srq;
    // The handler gets the counter's address, so the counter must outlive the enabled event; it is
    // disabled before the test ends.
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, SrqCounter::Handler, &srq));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    server.RequestService(0x10);
    ASSERT_TRUE(srq.WaitFor(1, 5000));
    // 0x50 is the requested 0x10 with the request bit 0x40 added. The server's own byte stays
    // 0x10.
    EXPECT_EQ(0x50, srq.stb); // with RQS, read by the handler over the core channel
    EXPECT_EQ(0x10, server.StatusByte());
    ASSERT_EQ(VI_SUCCESS, viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR));
    server.RequestService(0x10);
    EXPECT_FALSE(srq.WaitFor(2, 300)); // no handler once disabled
}

TEST_P(Vxi11Test, CloseWithAReadPendingAbortsItOnTheDevice)
{
    // Far longer than the two seconds allowed below, so only the close can end the read in time.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 20000));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "HELD?\n")); // never answered
    ASSERT_TRUE(server.WaitForText("line HELD?", 2000));
    // Starts at a value that is not the expected one, so a read that never reported cannot pass.
    std::atomic<ViStatus> status{1};
    std::thread reader([&] { status = Read(vi).status; });
    // The close must find the read already waiting on the server; closing sooner would test a
    // different path.
    ASSERT_TRUE(server.WaitForPendingRead(5000));
    const auto ms = TimeMs([&] { EXPECT_EQ(VI_SUCCESS, viClose(vi)); });
    reader.join();
    EXPECT_EQ(VI_ERROR_ABORT, status.load());
    EXPECT_LT(ms, 2000);
    // The device ended its read and the link was destroyed: the server's end of it shows.
    bool gone = false;
    // The server logs the disconnect in its own time, so the log is polled for up to 200 times 10
    // ms, two seconds.
    for (int i = 0; i < 200 && !gone; ++i) {
        for (const LogEntry& e : server.Log())
            gone = gone || e.kind == LogEntry::Kind::Disconnect;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST_P(Vxi11Test, ServerGoingAwayEndsAPendingRead)
{
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "HELD?\n"));
    ASSERT_TRUE(server.WaitForText("line HELD?", 2000));
    ReadResult r{};
    // The server is stopped from a second thread because this one blocks in the read, and only
    // once that read is pending.
    std::thread stopper([&] {
        EXPECT_TRUE(server.WaitForPendingRead(5000));
        server.Stop();
    });
    const auto ms = TimeMs([&] { r = Read(vi); });
    stopper.join();
    EXPECT_EQ(VI_ERROR_CONN_LOST, r.status);
    EXPECT_LT(ms, 5000);
    // The session stays lost: a later write reports the same error and does not connect anew.
    EXPECT_EQ(VI_ERROR_CONN_LOST, Write(vi, "A?\n"));
}

INSTANTIATE_TEST_SUITE_P(Devices, Vxi11Test, ::testing::Values("inst0", "gpib0,12"),
                         [](const auto& info) {
                             // Test names may not hold the comma of "gpib0,12", so the parameters
                             // get names of their own.
                             return std::string(info.param) == "inst0" ? "Instrument" : "Gateway";
                         });

TEST(Vxi11Open, PortComesFromThePortmapperUnlessTheFileFixesIt)
{
    Server server(Answer);
    ASSERT_TRUE(server.StartVxi11({"gpib0,12"}));
    const std::string name = server.Vxi11ResourceName();
    // The file gives only the portmapper's port, so the client has to ask there for the core
    // channel's port.
    ResourceFile file({name + " portmapper=" + std::to_string(server.Vxi11PortmapperPort())});
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &vi));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
    EXPECT_EQ("Vyr,Loopback,0,1.0\n", Read(vi).bytes);
    // Another device of the same host is asked for on the same core channel; this gateway
    // has none at that address.
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND,
              viOpen(rm, "TCPIP0::127.0.0.1::gpib0,5::INSTR", VI_NULL, 2000, &vi));
    viClose(rm);
}

TEST(Vxi11Open, NothingListeningIsAMissingResource)
{
    // A portmapper port that was free a moment ago.
    const int freePort = TestSupport::FreeLoopbackPort();
    ASSERT_GT(freePort, 0);
    const std::string port = std::to_string(freePort);
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    // With the first option the portmapper cannot be reached, with the second the core channel
    // itself; both must read as a missing resource.
    for (const std::string option : {"portmapper=", "port="}) {
        ResourceFile file({"TCPIP0::127.0.0.1::inst0::INSTR " + option + port});
        EXPECT_EQ(VI_ERROR_RSRC_NFOUND,
                  viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", VI_NULL, 2000, &vi))
            << option;
        // A failed open must not leave a session handle behind.
        EXPECT_EQ(VI_NULL, vi);
    }
    viClose(rm);
}

} // namespace

} // namespace test_vxi11
