// The rules every transport keeps (platform/visa/Session.h), checked once over each of
// them through the VISA calls: HiSLIP, VXI-11 (an instrument's own device and a gateway's
// GPIB device), a raw socket, a serial port (the loopback server's pseudo-terminal) and
// USB-TMC (its fake device's framed stream). A row says how a transport ends a message,
// how a test sees its state and how the server is reached through a slow peer
// (SlowIntake.h); the cases are the same for all. Each transport's own test file keeps
// what is its own.
#include "SlowIntake.h"
#include "TransportTestSupport.h"

#include "platform/visa/UsbTmcSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_transport_conformance {

using namespace VisaTest;
using Vyr::Loopback::LogEntry;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;
using Vyr::Loopback::ServerOptions;

namespace {

using Clock = std::chrono::steady_clock;

/// Polls `ready` until it holds; false after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Every byte value once, a line feed not after a carriage return (a stream's peer cuts
/// lines there), then `tail`.
std::string EveryByte(const std::string& tail)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes + tail;
}

/// `size` bytes of every value, in a run whose period is no power of two.
std::string LongBlock(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

Reply Answer(const std::string& line)
{
    if (line == "HELD?")
        return Reply::None(); // a read waits for it
    if (line == "BLOCK?")
        return Reply::Raw(EveryByte(std::string(1, '\0'))); // 257 bytes: no whole word
    if (line == "LONG?")
        return Reply::Raw(LongBlock(600000));
    if (line == "UNENDED?")
        return Reply::Raw("ab\ncd", false); // a GPIB device that ends with LF, not EOI
    return Instrument(line);
}

/// Sockets connected to 127.0.0.1:port: the bytes their kernel holds that nobody has
/// read yet (the client of a loopback server, the one socket with that remote end).
std::size_t UnreadFromPort(std::uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the header
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::size_t unread = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, rem, state, queues;
        fields >> slot >> local >> rem >> state >> queues;
        const auto colon = queues.find(':');
        if (rem == remote && colon != std::string::npos)
            unread += std::stoul(queues.substr(colon + 1), nullptr, 16);
    }
    return unread;
}

/// Whether a thread of this process sleeps in the kernel (a wait of a call it made).
bool Sleeping(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

/// A TCP session's no-delay (on at the open) and keep-alive (off) read back what was set.
void ExpectTcpOptionsReadBackTheirSetting(ViSession vi)
{
    ViBoolean noDelay = VI_FALSE, keepAlive = VI_TRUE;
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_NODELAY, &noDelay));
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_KEEPALIVE, &keepAlive));
    EXPECT_EQ(VI_TRUE, noDelay);
    EXPECT_EQ(VI_FALSE, keepAlive);
    EXPECT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TCPIP_NODELAY, VI_FALSE));
    EXPECT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE));
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_NODELAY, &noDelay));
    EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TCPIP_KEEPALIVE, &keepAlive));
    EXPECT_EQ(VI_FALSE, noDelay);
    EXPECT_EQ(VI_TRUE, keepAlive);
}

struct NumberAttr
{
    ViAttr id;
    int width; // bytes the attribute's type has
    ViUInt64 value;
};

struct TextAttr
{
    ViAttr id;
    std::string value;
};

void SetAttr(ViSession vi, ViAttr attr, ViAttrState value)
{
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, attr, value));
}

/// "TCPIP0::127.0.0.1::<device>::INSTR", or with a HiSLIP device "hislip0,<port>".
std::string LanName(const std::string& device)
{
    return "TCPIP0::127.0.0.1::" + device + "::INSTR";
}

using Numbers = std::vector<NumberAttr>;
using Texts = std::vector<TextAttr>;

/// One transport, by what the cases need to know of it; the defaults are a TCP
/// instrument whose messages carry END.
struct Transport
{
    std::string name;
    /// Starts serving; the resource name to open ("" when the server could not start).
    std::function<std::string(Server&, ResourceFile&)> start;
    /// Once started: the resource name that reaches the server through `slow`.
    std::function<std::string(Server&, ResourceFile&, SlowIntake&)> startSlow;
    /// The device marks the end of a message (END); else reads end at a count or a
    /// character only.
    bool ends = true;
    /// How a read of a reply that ends in a line feed ends.
    ViStatus lineStatus = VI_SUCCESS;
    /// Settings a read of a line reply needs, and those of a read of binary by count.
    std::function<void(ViSession)> lines = [](ViSession) {};
    std::function<void(ViSession)> binary = [](ViSession) {};
    /// Settings under which a read ends at the termination character and nowhere else
    /// but at END.
    std::function<void(ViSession)> termChar = [](ViSession vi) {
        SetAttr(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    };
    /// The server sees a read waiting on it (Server::WaitForPendingRead).
    bool readSeenByServer = false;
    /// Before a late reply is released: what must hold for it to answer the request
    /// whose read has timed out.
    std::function<bool(Server&)> beforeLate = [](Server&) { return true; };
    /// After a late reply of `size` bytes was sent: it has reached the client (a reply
    /// sent on a connection of its own, or held by the device, is there at once).
    std::function<bool(Server&, ViSession, std::size_t)> lateArrived =
        [](Server&, ViSession, std::size_t) { return true; };
    /// VI_ATTR_VYR_CONN_LOST tells that the peer has gone.
    bool tellsPeerGone = true;
    /// TCP no-delay and keep-alive apply.
    bool tcp = true;
    ViUInt16 interfaceType = VI_INTF_TCPIP;
    std::function<Numbers(const Server&)> numbers;
    std::function<Texts(const Server&)> texts;
    /// Attributes of other interfaces: not supported here.
    std::vector<ViAttr> foreign = {VI_ATTR_ASRL_BAUD, VI_ATTR_USB_SERIAL_NUM, VI_ATTR_MANF_NAME};
};

Transport Hislip()
{
    Transport t;
    t.name = "Hislip";
    t.start = [](Server& s, ResourceFile&) {
        return s.StartHislip() ? s.HislipResourceName() : "";
    };
    t.startSlow = [](Server& s, ResourceFile&, SlowIntake& slow) {
        const std::uint16_t port = slow.RelayTcp(s.HislipPort());
        return port ? LanName("hislip0," + std::to_string(port)) : "";
    };
    t.numbers = [](const Server& s) {
        return Numbers{{VI_ATTR_INTF_NUM, 2, 0},
                       {VI_ATTR_TCPIP_PORT, 2, s.HislipPort()},
                       {VI_ATTR_TCPIP_IS_HISLIP, 2, VI_TRUE}};
    };
    t.texts = [](const Server& s) {
        return Texts{{VI_ATTR_RSRC_NAME, s.HislipResourceName()},
                     {VI_ATTR_RSRC_CLASS, "INSTR"},
                     {VI_ATTR_TCPIP_DEVICE_NAME, "hislip0"},
                     {VI_ATTR_TCPIP_ADDR, "127.0.0.1"}};
    };
    return t;
}

Transport Vxi11(const std::string& name, const std::string& device)
{
    Transport t;
    t.name = name;
    t.start = [device](Server& s, ResourceFile& f) {
        if (!s.StartVxi11({"inst0", "gpib0,12"}))
            return std::string();
        f.Write({s.Vxi11ResourceLine(device)});
        return s.Vxi11ResourceName(device);
    };
    t.startSlow = [device](Server& s, ResourceFile& f, SlowIntake& slow) {
        const std::uint16_t port = slow.RelayTcp(s.Vxi11Port());
        if (port == 0)
            return std::string();
        f.Write({LanName(device) + " port=" + std::to_string(port)});
        return LanName(device);
    };
    t.readSeenByServer = true;
    t.numbers = [](const Server& s) {
        return Numbers{{VI_ATTR_INTF_NUM, 2, 0},
                       {VI_ATTR_TCPIP_PORT, 2, s.Vxi11Port()},
                       {VI_ATTR_TCPIP_IS_HISLIP, 2, VI_FALSE}};
    };
    t.texts = [device](const Server& s) {
        return Texts{{VI_ATTR_RSRC_NAME, s.Vxi11ResourceName(device)},
                     {VI_ATTR_RSRC_CLASS, "INSTR"},
                     {VI_ATTR_TCPIP_DEVICE_NAME, device},
                     {VI_ATTR_TCPIP_ADDR, "127.0.0.1"}};
    };
    return t;
}

Transport Socket()
{
    Transport t;
    t.name = "Socket";
    t.start = [](Server& s, ResourceFile&) {
        return s.StartSocket() ? s.SocketResourceName() : "";
    };
    t.startSlow = [](Server& s, ResourceFile&, SlowIntake& slow) {
        const std::uint16_t port = slow.RelayTcp(s.SocketPort());
        return port ? "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET" : "";
    };
    t.ends = false;
    t.lineStatus = VI_SUCCESS_TERM_CHAR;
    t.lines = [](ViSession vi) { SetAttr(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE); };
    t.binary = [](ViSession vi) { SetAttr(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE); };
    t.lateArrived = [](Server& s, ViSession, std::size_t size) {
        return WaitUntil([&] { return UnreadFromPort(s.SocketPort()) >= size; }, 5000);
    };
    t.numbers = [](const Server& s) {
        return Numbers{{VI_ATTR_INTF_NUM, 2, 0}, {VI_ATTR_TCPIP_PORT, 2, s.SocketPort()}};
    };
    t.texts = [](const Server& s) {
        return Texts{{VI_ATTR_RSRC_NAME, s.SocketResourceName()},
                     {VI_ATTR_RSRC_CLASS, "SOCKET"},
                     {VI_ATTR_TCPIP_ADDR, "127.0.0.1"}};
    };
    return t;
}

Transport SerialPty()
{
    Transport t;
    t.name = "SerialPty";
    t.start = [](Server& s, ResourceFile&) { return s.StartPty() ? s.PtyResourceName() : ""; };
    t.startSlow = [](Server& s, ResourceFile&, SlowIntake& slow) {
        const std::string path = slow.RelayTerminal(s.PtyPath());
        return path.empty() ? "" : "ASRL" + path + "::INSTR";
    };
    t.ends = false;
    // END_IN's default makes the termination character END.
    t.binary = [](ViSession vi) { SetAttr(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE); };
    t.termChar = [](ViSession vi) {
        SetAttr(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE);
        SetAttr(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    };
    t.lateArrived = [](Server&, ViSession vi, std::size_t size) {
        return WaitUntil(
            [&] {
                ViUInt32 waiting = 0;
                return viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &waiting) == VI_SUCCESS &&
                       waiting >= size;
            },
            5000);
    };
    t.tcp = false;
    t.interfaceType = VI_INTF_ASRL;
    t.numbers = [](const Server&) {
        return Numbers{{VI_ATTR_ASRL_END_IN, 2, VI_ASRL_END_TERMCHAR}};
    };
    t.texts = [](const Server& s) {
        std::string instance = s.PtyPath().substr(5); // "pts/N" without "/dev/"
        instance.erase(instance.find('/'), 1);
        return Texts{{VI_ATTR_RSRC_NAME, s.PtyResourceName()},
                     {VI_ATTR_RSRC_CLASS, "INSTR"},
                     {VI_ATTR_INTF_INST_NAME, instance}};
    };
    t.foreign = {VI_ATTR_TCPIP_ADDR, VI_ATTR_USB_SERIAL_NUM, VI_ATTR_TCPIP_NODELAY};
    return t;
}

Transport UsbTmcStream()
{
    Transport t;
    t.name = "UsbTmcStream";
    t.start = [](Server& s, ResourceFile&) {
        if (!s.StartUsbTmc())
            return std::string();
        Vyr::Visa::SetUsbTmcRoots(s.UsbTmcDeviceRoot(), s.UsbTmcSysfsRoot());
        return s.UsbTmcResourceName();
    };
    t.startSlow = [](Server& s, ResourceFile& f, SlowIntake& slow) {
        // The device node of the same device, a terminal relayed to the server's.
        const std::string path = slow.RelayTerminal(s.UsbTmcDeviceRoot() + "/usbtmc0");
        const std::string root = f.Path() + ".dev";
        if (path.empty() || ::mkdir(root.c_str(), 0700) != 0 ||
            ::symlink(path.c_str(), (root + "/usbtmc0").c_str()) != 0)
            return std::string();
        Vyr::Visa::SetUsbTmcRoots(root, s.UsbTmcSysfsRoot());
        return s.UsbTmcResourceName();
    };
    t.readSeenByServer = true;
    // The request that timed out is still the device's: the late reply answers it.
    t.beforeLate = [](Server& s) { return s.WaitForPendingRead(5000); };
    t.tellsPeerGone = false; // VI_ATTR_VYR_CONN_LOST is always VI_FALSE here
    t.tcp = false;
    t.interfaceType = VI_INTF_USB;
    t.numbers = [](const Server&) {
        return Numbers{{VI_ATTR_INTF_NUM, 2, 0},
                       {VI_ATTR_MANF_ID, 2, 0x5659},
                       {VI_ATTR_MODEL_CODE, 2, 0x0001}};
    };
    t.texts = [](const Server& s) {
        return Texts{{VI_ATTR_RSRC_NAME, s.UsbTmcResourceName()},
                     {VI_ATTR_RSRC_CLASS, "INSTR"},
                     {VI_ATTR_INTF_INST_NAME, "USB0"},
                     {VI_ATTR_MANF_NAME, "Vyr"},
                     {VI_ATTR_MODEL_NAME, "Loopback"},
                     {VI_ATTR_USB_SERIAL_NUM, "LOOP0001"}};
    };
    t.foreign = {VI_ATTR_TCPIP_ADDR, VI_ATTR_ASRL_BAUD, VI_ATTR_TCPIP_NODELAY};
    return t;
}

const Transport transports[] = {Hislip(),
                                Vxi11("Vxi11Instrument", "inst0"),
                                Vxi11("Vxi11Gateway", "gpib0,12"),
                                Socket(),
                                SerialPty(),
                                UsbTmcStream()};

void PrintTo(const Transport& t, std::ostream* os)
{
    *os << t.name;
}

/// Long messages go in pieces wherever a transport can split them: HiSLIP replies in Data
/// messages of 1000 bytes and writes below a 4096-byte maximum, VXI-11 writes of 1000.
ServerOptions InPieces()
{
    ServerOptions o;
    o.fragmentSize = 1000;
    o.maxMessageSize = 4096;
    o.vxi11MaxRecvSize = 1000;
    return o;
}

class TransportConformance : public ::testing::TestWithParam<Transport>
{
protected:
    TransportConformance() : server(Answer, InPieces()) {}

    void SetUp() override
    {
        name = GetParam().start(server, file);
        ASSERT_FALSE(name.empty());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NULL, 2000, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
        ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TERMCHAR_EN, &termCharAtOpen));
        GetParam().lines(vi);
    }
    void TearDown() override
    {
        viClose(rm);
        Vyr::Visa::SetUsbTmcRoots("", "");
    }

    void SetTimeout(ViUInt32 ms)
    {
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, ms));
    }

    std::vector<std::string> ReceivedLines() const
    {
        std::vector<std::string> lines;
        for (const LogEntry& e : server.Log())
            if (e.kind == LogEntry::Kind::Line)
                lines.push_back(e.text);
        return lines;
    }

    /// The command lines the server has received, each ended by a line feed: what was
    /// written, however the transport cut it into lines.
    std::string Received() const
    {
        std::string text;
        for (const std::string& line : ReceivedLines())
            text += line + "\n";
        return text;
    }

    /// Reads `expected` in reads of at most `chunk` bytes; every read but the last ends on
    /// a full buffer, the last at END where the transport has it (END wins over the full
    /// buffer).
    void ExpectBlockRead(const std::string& expected, std::size_t chunk)
    {
        std::string got;
        while (got.size() < expected.size()) {
            const std::size_t want = std::min(chunk, expected.size() - got.size());
            const ReadResult r = Read(vi, static_cast<ViUInt32>(want));
            const bool last = got.size() + r.bytes.size() == expected.size();
            ASSERT_EQ(last && GetParam().ends ? VI_SUCCESS : VI_SUCCESS_MAX_CNT, r.status)
                << "after " << got.size() << " bytes";
            ASSERT_EQ(want, r.bytes.size());
            got += r.bytes;
        }
        EXPECT_TRUE(got == expected) << "the bytes differ";
    }

    /// Nothing more comes: no byte added to what was read, no reply left over.
    void ExpectNothingMore()
    {
        SetTimeout(200);
        const ReadResult r = Read(vi);
        EXPECT_EQ(VI_ERROR_TMO, r.status);
        EXPECT_EQ("", r.bytes);
    }

    /// A read of `command`'s reply on a thread of its own, under way once this returns:
    /// waiting on the server where it sees reads, else asleep in the layer's wait.
    void StartPendingRead(const std::string& command, std::atomic<ViStatus>& status,
                          std::thread& reader)
    {
        SetTimeout(20000);
        ASSERT_EQ(VI_SUCCESS, Write(vi, command));
        ASSERT_TRUE(server.WaitForText("line " + command.substr(0, command.size() - 1), 5000));
        reader = std::thread([this, &status] {
            readerTid = static_cast<pid_t>(::syscall(SYS_gettid));
            status = Read(vi).status;
        });
        if (GetParam().readSeenByServer) {
            ASSERT_TRUE(server.WaitForPendingRead(5000));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return readerTid != 0 && Sleeping(readerTid); }, 5000));
        }
        ASSERT_EQ(1, status.load()) << "the read ended before its time";
    }

    static void Join(std::thread& t)
    {
        if (t.joinable())
            t.join();
    }

    ViBoolean ConnectionLost()
    {
        ViBoolean lost = 2;
        EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_VYR_CONN_LOST, &lost));
        return lost;
    }

    Server server;
    ResourceFile file;
    std::string name;
    std::atomic<pid_t> readerTid{0};
    ViBoolean termCharAtOpen = 2;
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_P(TransportConformance, AQueryIsReadUpToItsEndOrItsCount)
{
    ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
    ReadResult r = Read(vi);
    EXPECT_EQ(GetParam().lineStatus, r.status);
    EXPECT_EQ("Vyr,Loopback,0,1.0\n", r.bytes);

    GetParam().binary(vi);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "ECHO abc\n"));
    r = Read(vi, 4);
    EXPECT_EQ(GetParam().ends ? VI_SUCCESS : VI_SUCCESS_MAX_CNT, r.status); // END wins
    EXPECT_EQ("abc\n", r.bytes);
    EXPECT_EQ((std::vector<std::string>{"line *IDN?", "reply Vyr,Loopback,0,1.0\\n",
                                        "line ECHO abc", "reply abc\\n"}),
              server.LogText());
}

TEST_P(TransportConformance, TheTerminationCharacterEndsAReadWhenEnabled)
{
    SetTimeout(5000);
    GetParam().termChar(vi);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "LINES?\n")); // "ab\ncd\n", END after the last
    ReadResult r = Read(vi);
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, r.status);
    EXPECT_EQ("ab\n", r.bytes);
    r = Read(vi);
    // END and the termination character on one byte: END.
    EXPECT_EQ(GetParam().ends ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR, r.status);
    EXPECT_EQ("cd\n", r.bytes);

    ASSERT_EQ(VI_SUCCESS, Write(vi, "UNENDED?\n")); // "ab\ncd", never ended
    // Without the character the read would wait for END until its time-out.
    const auto ms = TimeMs([&] { r = Read(vi); });
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, r.status);
    EXPECT_EQ("ab\n", r.bytes);
    EXPECT_LT(ms, 2500);
}

TEST_P(TransportConformance, APeerThatTakesAFewBytesAtATimeCannotHoldAWritePastItsTimeOut)
{
    const std::string devices = file.Path() + ".dev"; // where the USB-TMC row puts its node
    {
        SlowIntake slow(4096, std::chrono::milliseconds(10));
        const std::string relayed = GetParam().startSlow(server, file, slow);
        ASSERT_FALSE(relayed.empty());
        ViSession slowVi = 0;
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, relayed.c_str(), VI_NULL, 5000, &slowVi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(slowVi, VI_ATTR_TMO_VALUE, 1000));
        // Some 20 s at the peer's pace.
        const std::string command = "DATA " + std::string(8u << 20, 'w') + "\n";
        ViStatus status = VI_SUCCESS;
        const auto ms = TimeMs([&] { status = Write(slowVi, command); });
        EXPECT_EQ(VI_ERROR_TMO, status);
        EXPECT_GE(ms, 1000); // a time-out does not end before its time
        EXPECT_LT(ms, 7000); // a loaded machine's slack, far from the peer's 20 s
        EXPECT_EQ(VI_SUCCESS, viClose(slowVi));
    }
    ::unlink((devices + "/usbtmc0").c_str());
    ::rmdir(devices.c_str());
}

TEST_P(TransportConformance, BlockBytesGoAndComeWhole)
{
    const std::string block = "DATA " + EveryByte("\n");
    ASSERT_EQ(VI_SUCCESS, Write(vi, block));
    EXPECT_TRUE(WaitUntil([&] { return Received() == block; }, 5000))
        << "the server received other bytes";
    if (GetParam().ends) {
        EXPECT_EQ(1u, ReceivedLines().size()) << "a message is one command, line feeds and all";
    }

    GetParam().binary(vi);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "BLOCK?\n"));
    ExpectBlockRead(EveryByte(std::string(1, '\0')), 100);
    ExpectNothingMore();
}

TEST_P(TransportConformance, LongBlocksGoAndComeWholeInPieces)
{
    SetTimeout(30000); // 600 kB through a pseudo-terminal, on a loaded machine, sanitized
    const std::string echo = "ECHO " + std::string(20000, 'y');
    ASSERT_EQ(VI_SUCCESS, Write(vi, echo + "\n"));
    const ReadResult r = Read(vi, 30000);
    EXPECT_EQ(GetParam().lineStatus, r.status);
    EXPECT_TRUE(std::string(20000, 'y') + "\n" == r.bytes) << r.bytes.size() << " bytes";
    EXPECT_TRUE(Received() == echo + "\n") << "the write was not one command";

    GetParam().binary(vi);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "LONG?\n"));
    ExpectBlockRead(LongBlock(600000), 524288);
    ExpectNothingMore();
}

TEST_P(TransportConformance, TimeOutReturnsWhatCameByTheDeadline)
{
    SetTimeout(500);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "PARTIAL?\n")); // "12345", never ended
    ReadResult r{};
    const auto ms = TimeMs([&] { r = Read(vi); });
    EXPECT_EQ(VI_ERROR_TMO, r.status);
    EXPECT_EQ("12345", r.bytes);
    EXPECT_GE(ms, 480);
    EXPECT_LT(ms, 8000); // by the deadline, with a loaded machine's (or a sanitizer's) slack
}

/// Answers one line, from its own thread, with a byte at a time and never END, until it
/// goes (or for 10 s, so that a read which the bytes keep alive still ends).
class Trickle
{
public:
    Trickle(Server& server, const Vyr::Loopback::Origin& origin)
        : thread_([this, &server, origin] {
              const auto until = Clock::now() + std::chrono::seconds(10);
              std::unique_lock<std::mutex> lock(mutex_);
              while (!stop_ && Clock::now() < until) {
                  lock.unlock();
                  server.SendTo(origin, Reply::Raw("z", false));
                  lock.lock();
                  // The pace of the source, not a wait for an event.
                  stopped_.wait_for(lock, std::chrono::milliseconds(5), [&] { return stop_; });
              }
          })
    {
    }
    ~Trickle()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

TEST_P(TransportConformance, TimeOutEndsTheReadWhileBytesKeepComing)
{
    std::mutex mutex;
    std::condition_variable handled;
    Vyr::Loopback::Origin origin;
    server.SetHandler([&](const std::string& line) {
        if (line != "TRICKLE?")
            return Answer(line);
        std::lock_guard<std::mutex> lock(mutex);
        origin = server.CurrentOrigin();
        handled.notify_all();
        return Reply::None();
    });
    SetTimeout(2000);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "TRICKLE?\n"));
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(handled.wait_for(lock, std::chrono::seconds(5), [&] { return origin.valid; }));
    const Trickle trickle(server, origin);
    lock.unlock();
    ReadResult r{};
    const auto ms = TimeMs([&] { r = Read(vi); });
    EXPECT_EQ(VI_ERROR_TMO, r.status);
    EXPECT_FALSE(r.bytes.empty());
    EXPECT_EQ(std::string::npos, r.bytes.find_first_not_of('z')) << r.bytes;
    EXPECT_GE(ms, 1980);
    EXPECT_LT(ms, 10000); // not held open by the bytes that keep coming
}

TEST_P(TransportConformance, AnAbandonedReplyNeverAnswersTheNextQuery)
{
    server.WithholdReplies(true);
    SetTimeout(200);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "A?\n"));
    ASSERT_TRUE(server.WaitForText("withheld reply to A?\\n", 5000));
    const ReadResult timedOut = Read(vi);
    EXPECT_EQ(VI_ERROR_TMO, timedOut.status);
    EXPECT_EQ("", timedOut.bytes);
    ASSERT_TRUE(GetParam().beforeLate(server));
    server.WithholdReplies(false);
    ASSERT_EQ(1u, server.ReleaseWithheld());
    ASSERT_TRUE(GetParam().lateArrived(server, vi, std::strlen("reply to A?\n")));

    SetTimeout(2000);
    ASSERT_EQ(VI_SUCCESS, Write(vi, "B?\n"));
    const ReadResult r = Read(vi);
    EXPECT_EQ(GetParam().lineStatus, r.status);
    EXPECT_EQ("reply to B?\n", r.bytes);
    ExpectNothingMore();
}

TEST_P(TransportConformance, CloseWithAReadPendingEndsItAtOnce)
{
    std::atomic<ViStatus> status{1};
    std::thread reader;
    StartPendingRead("HELD?\n", status, reader);
    const auto ms = TimeMs([&] { EXPECT_EQ(VI_SUCCESS, viClose(vi)); });
    const auto readerMs = TimeMs([&] { Join(reader); });
    EXPECT_EQ(VI_ERROR_ABORT, status.load());
    // Well before the read's own 20 s time-out.
    EXPECT_LT(ms, 10000);
    EXPECT_LT(readerMs, 10000);
    EXPECT_EQ(VI_ERROR_INV_OBJECT, Write(vi, "A?\n"));
}

TEST_P(TransportConformance, PeerGoneEndsAPendingReadAndEveryLaterCall)
{
    std::atomic<ViStatus> status{1};
    std::thread reader;
    StartPendingRead("HELD?\n", status, reader);
    server.Stop();
    const auto ms = TimeMs([&] { Join(reader); });
    EXPECT_EQ(VI_ERROR_CONN_LOST, status.load());
    EXPECT_LT(ms, 10000); // well before the read's own 20 s time-out
    ReadResult r{};
    EXPECT_LT(TimeMs([&] { r = Read(vi); }), 10000);
    EXPECT_EQ(VI_ERROR_CONN_LOST, r.status);
    EXPECT_EQ(VI_ERROR_CONN_LOST, Write(vi, "A?\n")); // a write is not taken as sent
    EXPECT_EQ(GetParam().tellsPeerGone ? VI_TRUE : VI_FALSE, ConnectionLost());
}

TEST_P(TransportConformance, PeerGoneIsSeenWithoutACallAndNotBefore)
{
    EXPECT_EQ(VI_FALSE, ConnectionLost());
    ASSERT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
    const ReadResult r = Read(vi);
    EXPECT_EQ(GetParam().lineStatus, r.status);
    EXPECT_EQ("Vyr,Loopback,0,1.0\n", r.bytes);
    EXPECT_EQ(VI_FALSE, ConnectionLost());

    server.Stop(); // every client dropped
    if (GetParam().tellsPeerGone) {
        EXPECT_TRUE(WaitUntil([&] { return ConnectionLost() == VI_TRUE; }, 10000));
    }
    // The session's calls fail from then on; it stays so.
    if (Write(vi, "*IDN?\n") >= VI_SUCCESS) {
        EXPECT_GT(VI_SUCCESS, Read(vi).status);
    }
    EXPECT_EQ(GetParam().tellsPeerGone ? VI_TRUE : VI_FALSE, ConnectionLost());

    ASSERT_EQ(VI_SUCCESS, viClose(vi));
    ViBoolean lost = 0;
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viGetAttribute(vi, VI_ATTR_VYR_CONN_LOST, &lost));
}

TEST_P(TransportConformance, AttributesDescribeTheResourceInTheirOwnWidth)
{
    // Each number is read over a filled buffer: it writes its own width and no more.
    std::vector<NumberAttr> numbers = GetParam().numbers(server);
    numbers.push_back({VI_ATTR_INTF_TYPE, 2, GetParam().interfaceType});
    numbers.push_back({VI_ATTR_TMO_VALUE, 4, 2000});
    numbers.push_back({VI_ATTR_TERMCHAR, 1, '\n'});
    numbers.push_back({VI_ATTR_SEND_END_EN, 2, VI_TRUE});
    numbers.push_back({VI_ATTR_VYR_CONN_LOST, 2, VI_FALSE});
    for (const NumberAttr& a : numbers) {
        SCOPED_TRACE(testing::Message() << std::hex << "attribute 0x" << a.id);
        unsigned char buffer[8];
        std::memset(buffer, 0xA5, sizeof buffer);
        ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, a.id, buffer));
        ViUInt64 value = 0;
        switch (a.width) {
        case 1:
            value = buffer[0];
            break;
        case 2: {
            ViUInt16 v;
            std::memcpy(&v, buffer, 2);
            value = v;
            break;
        }
        default: {
            ViUInt32 v;
            std::memcpy(&v, buffer, 4);
            value = v;
        }
        }
        EXPECT_EQ(a.value, value);
        for (int i = a.width; i < 8; ++i)
            EXPECT_EQ(0xA5, buffer[i]) << "byte " << i;
    }
    for (const TextAttr& a : GetParam().texts(server))
        EXPECT_EQ(a.value, AttrString(vi, a.id)) << std::hex << "attribute 0x" << a.id;
    EXPECT_EQ(name, AttrString(vi, VI_ATTR_RSRC_NAME));
    EXPECT_EQ(VI_FALSE, termCharAtOpen); // before the fixture's own settings

    // The session's own settings read back what was set.
    const struct
    {
        ViAttr id;
        ViAttrState value;
    } settings[] = {{VI_ATTR_TMO_VALUE, 1234},       {VI_ATTR_TERMCHAR, '\r'},
                    {VI_ATTR_TERMCHAR_EN, VI_TRUE},  {VI_ATTR_TERMCHAR_EN, VI_FALSE},
                    {VI_ATTR_SEND_END_EN, VI_FALSE}, {VI_ATTR_SEND_END_EN, VI_TRUE}};
    for (const auto& s : settings) {
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, s.id, s.value)) << std::hex << s.id;
        ViUInt64 back = 0;
        ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, s.id, &back));
        EXPECT_EQ(s.value, back) << std::hex << s.id;
    }
    for (const ViAttr readOnly : {VI_ATTR_RSRC_NAME, VI_ATTR_RSRC_CLASS, VI_ATTR_INTF_TYPE,
                                  VI_ATTR_INTF_NUM, VI_ATTR_VYR_CONN_LOST})
        EXPECT_EQ(VI_ERROR_ATTR_READONLY, viSetAttribute(vi, readOnly, 1)) << std::hex << readOnly;
    for (const ViAttr other : GetParam().foreign) {
        char buffer[256];
        EXPECT_EQ(VI_ERROR_NSUP_ATTR, viGetAttribute(vi, other, buffer)) << std::hex << other;
        EXPECT_EQ(VI_ERROR_NSUP_ATTR, viSetAttribute(vi, other, 1)) << std::hex << other;
    }
    if (GetParam().tcp)
        ExpectTcpOptionsReadBackTheirSetting(vi);
}

INSTANTIATE_TEST_SUITE_P(Transports, TransportConformance, ::testing::ValuesIn(transports),
                         [](const auto& info) { return info.param.name; });

} // namespace

} // namespace test_transport_conformance
