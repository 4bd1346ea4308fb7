// Our VISA client on a serial port: the loopback server's pseudo-terminal.
#include "VisaTestSupport.h"

#include "platform/visa/SerialSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace test_serial {

using namespace VisaTest;
using Vyr::Loopback::Server;

namespace {

// Drives a VISA session over a pseudo-terminal that the loopback server holds at its other end,
// and checks both what travels and what the terminal is set to. The fixture starts the server
// before opening the session, because the resource name comes from the running terminal. Most
// tests then change attributes through the session and compare them with the server's log, with
// its view of the line, or with termios. One test skips the session and calls the termios encoder
// directly, for settings a pseudo-terminal will not keep.
class SerialTest : public ::testing::Test
{
protected:
    SerialTest() : server(Instrument) {}

    void SetUp() override
    {
        ASSERT_TRUE(server.StartPty());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.PtyResourceName().c_str(), VI_NULL, 0, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    }
    // Closing the manager also closes the sessions opened through it, so vi needs no call of its
    // own.
    void TearDown() override { viClose(rm); }

    Server server;
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_F(SerialTest, EndOutAppendsTheTerminationCharacterOnlyWithSendEnd)
{
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR));
    // The text has no line feed, so a reply at all shows that the client added one: the server
    // answers whole lines.
    ASSERT_EQ(VI_SUCCESS, Write(vi, "A?"));
    EXPECT_EQ("reply to A?\n", Read(vi).bytes);
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE));
    // If a line feed were still added here, the server would see "B" and "?" as two lines and
    // could not answer "B?".
    ASSERT_EQ(VI_SUCCESS, Write(vi, "B"));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "?\n")); // the line ends only with its own line feed
    EXPECT_EQ("reply to B?\n", Read(vi).bytes);
}

struct LineCase
{
    ViUInt32 baud;
    ViUInt16 dataBits;
    ViUInt16 parity;
    ViUInt16 stopBits;
    ViUInt16 flow;
    // The termios bits expected for the data bits and the parity; the fields above hold the VISA
    // values that are set.
    tcflag_t size;
    tcflag_t parityFlags;
};

class SerialLineTest : public SerialTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(SerialLineTest, SettingsReachTheTerminal)
{
    const LineCase c = GetParam();
    // Each call must succeed by itself, so every state between the old settings and the new ones
    // has to be one the terminal accepts.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_BAUD, c.baud));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_DATA_BITS, c.dataBits));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_STOP_BITS, c.stopBits));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_PARITY, c.parity));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_FLOW_CNTRL, c.flow));

    // What the terminal itself holds, read through a descriptor of our own.
    const int fd = ::open(server.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Line settings belong to the terminal and not to a descriptor, so this second one sees what
    // the session has set.
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(0, ::tcgetattr(fd, &t));
    ::close(fd);
    // The size is a field of several bits, so it is masked and compared whole; testing for CS8 as
    // a flag would also accept CS6 or CS7.
    EXPECT_EQ(c.size, t.c_cflag & CSIZE);
    EXPECT_EQ(c.parityFlags, t.c_cflag & (PARENB | PARODD | CMSPAR));
    EXPECT_EQ(c.stopBits == VI_ASRL_STOP_TWO, (t.c_cflag & CSTOPB) != 0);
    // Flow control is a mask, not one choice: the 300 baud case asks for both kinds and must find
    // CRTSCTS and IXON set together.
    EXPECT_EQ((c.flow & VI_ASRL_FLOW_RTS_CTS) != 0, (t.c_cflag & CRTSCTS) != 0);
    EXPECT_EQ((c.flow & VI_ASRL_FLOW_XON_XOFF) != 0, (t.c_iflag & IXON) != 0);
    // Line mode would hold bytes back until a line is complete, and echo would send the server's
    // replies back to it as input.
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO));

    const Vyr::Loopback::LineSettings seen = server.PtyLineSettings();
    EXPECT_EQ(c.baud, seen.baud);
    EXPECT_EQ(c.dataBits, seen.dataBits);
    EXPECT_EQ(c.parity, seen.parity);
    EXPECT_EQ(c.stopBits, seen.stopBits);
    EXPECT_EQ(c.flow, seen.flow);

    ViUInt32 baud = 0;
    // VI_ASRL_PAR_NONE is 0, so a start of 99 shows a call that succeeds without storing anything.
    ViUInt16 parity = 99;
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_BAUD, &baud));
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_PARITY, &parity));
    EXPECT_EQ(c.baud, baud);
    EXPECT_EQ(c.parity, parity);
    // The port still carries data after the change.
    ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
    EXPECT_EQ("Vyr,Loopback,0,1.0\n", Read(vi).bytes);
}

// A pseudo-terminal keeps rates, stop bits and flow control; parity and data bits are
// checked on the encoding below, since the kernel forces 8 bits without parity on it.
INSTANTIATE_TEST_SUITE_P(
    Lines, SerialLineTest,
    ::testing::Values(
        LineCase{9600, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_NONE, CS8, 0},
        LineCase{19200, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_TWO, VI_ASRL_FLOW_RTS_CTS, CS8, 0},
        LineCase{115200, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_XON_XOFF, CS8, 0},
        LineCase{300, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE,
                 VI_ASRL_FLOW_XON_XOFF | VI_ASRL_FLOW_RTS_CTS, CS8, 0},
        // Rates without a termios constant go through the kernel's explicit-rate call.
        LineCase{14400, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_NONE, CS8, 0},
        LineCase{256000, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_NONE, CS8, 0}));

TEST(SerialEncoding, ParityAndDataBitsMapToTermiosFlags)
{
    struct Case
    {
        int dataBits;
        int parity;
        tcflag_t size;
        tcflag_t flags;
    };
    // Mark and space parity differ in PARODD alone. Mark gives PARENB, CMSPAR and PARODD, while
    // space gives PARENB and CMSPAR, so a PARODD left over would turn space into mark.
    const Case cases[] = {
        {8, VI_ASRL_PAR_NONE, CS8, 0},
        {7, VI_ASRL_PAR_EVEN, CS7, PARENB},
        {7, VI_ASRL_PAR_ODD, CS7, PARENB | PARODD},
        {8, VI_ASRL_PAR_MARK, CS8, PARENB | CMSPAR | PARODD},
        {8, VI_ASRL_PAR_SPACE, CS8, PARENB | CMSPAR},
        {5, VI_ASRL_PAR_NONE, CS5, 0},
        {6, VI_ASRL_PAR_NONE, CS6, 0},
    };
    for (const Case& c : cases) {
        Vyr::Visa::SerialLine line;
        line.dataBits = c.dataBits;
        line.parity = c.parity;
        termios t{};
        t.c_cflag = PARENB | PARODD | CMSPAR | CS5; // leftovers must go
        ASSERT_EQ(VI_SUCCESS, Vyr::Visa::EncodeSerialLine(line, t));
        EXPECT_EQ(c.size, t.c_cflag & CSIZE) << c.dataBits;
        EXPECT_EQ(c.flags, t.c_cflag & (PARENB | PARODD | CMSPAR)) << c.parity;
        // ISTRIP would cut the eighth bit and ICRNL would turn carriage returns into line feeds,
        // which spoils binary replies.
        EXPECT_EQ(0u, t.c_iflag & (INPCK | ISTRIP | ICRNL));
        // With a minimum of 0 a read on the terminal may return without a byte instead of waiting
        // for one.
        EXPECT_EQ(0, t.c_cc[VMIN]);
    }
}

TEST_F(SerialTest, SettingsTheTerminalDropsAreRefused)
{
    // The encoder itself can express 7 bits and even parity; the refusal is about this terminal,
    // which stays at 8 bits without parity.
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, viSetAttribute(vi, VI_ATTR_ASRL_DATA_BITS, 7));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, viSetAttribute(vi, VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_EVEN));
    ViUInt16 bits = 0, parity = 99;
    // A refused value must not linger in the session either: the attributes still tell what the
    // line really uses.
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_DATA_BITS, &bits));
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_PARITY, &parity));
    EXPECT_EQ(8, bits);
    EXPECT_EQ(VI_ASRL_PAR_NONE, parity);
}

TEST_F(SerialTest, SettingsLinuxCannotMakeAreRefusedAndChangeNothing)
{
    // Two stop bits are set first so that a refused call which fell back to one would show in the
    // last checks.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_TWO));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE,
              viSetAttribute(vi, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE5));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE,
              viSetAttribute(vi, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_DTR_DSR));
    // The termios character sizes run from 5 to 8 bits.
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, viSetAttribute(vi, VI_ATTR_ASRL_DATA_BITS, 9));
    // In termios a rate of zero means hanging up the line, so it is not a speed to accept.
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, viSetAttribute(vi, VI_ATTR_ASRL_BAUD, 0));
    EXPECT_EQ(VI_ASRL_STOP_TWO, server.PtyLineSettings().stopBits);
    EXPECT_EQ(VI_ASRL_FLOW_NONE, server.PtyLineSettings().flow);
}

TEST_F(SerialTest, StatusTriggerAndClearUseIeee488StringsOnlyWhenAsked)
{
    ViUInt16 stb = 0;
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viReadSTB(vi, &stb));
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viGpibControlREN(vi, VI_GPIB_REN_ASSERT));
    // Clearing succeeds even without the IEEE 488.2 strings, but the empty log below shows that it
    // sends no command then.
    EXPECT_EQ(VI_SUCCESS, viClear(vi));
    EXPECT_TRUE(server.LogText().empty());

    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS));
    EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(66, stb);
    EXPECT_EQ(VI_SUCCESS, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_EQ(VI_SUCCESS, viClear(vi));
    // *CLS has no reply to wait for, so the log is polled. It is the last line sent, so the
    // earlier ones are in the log by then.
    ASSERT_TRUE(server.WaitForText("line *CLS", 2000));
    EXPECT_EQ((std::vector<std::string>{"line *STB?", "reply 66\\n", "line *TRG", "line *CLS"}),
              server.LogText());
}

TEST_F(SerialTest, ALateReplyIsStillReadBeforeTheNextRequest)
{
    // Bytes cannot tell their request: only a Write gives up what came after a time-out.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "SLOW?\n"));
    // The reply to SLOW? has to take longer than these 300 ms, yet arrive within the 2000 ms of
    // the second read.
    EXPECT_EQ(VI_ERROR_TMO, Read(vi).status);
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    EXPECT_EQ("slow\n", Read(vi).bytes);
}

} // namespace

} // namespace test_serial
