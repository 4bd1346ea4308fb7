// USB-TMC: the bulk framing, the discovery from sysfs and the transport, through fake
// device and sysfs roots: the loopback server's fake device, and trees and devices the
// tests make themselves (hostile attributes, a device that answers wrongly).
#include "TransportTestSupport.h"

#include "platform/visa/Deadline.h"
#include "platform/visa/UsbTmc.h"
#include "platform/visa/UsbTmcSearch.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>

namespace test_usbtmc {

using namespace VisaTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;
namespace UsbTmc = Vyr::Visa::UsbTmc;

namespace {

// Each header is encoded, decoded and compared field by field. Then one bit of it is spoiled, so
// the same bytes that were just accepted must be refused.
TEST(UsbTmcFraming, HeadersRoundTripAndCheckTheirTags)
{
    struct Case
    {
        UsbTmc::Header header;
        std::size_t payload;
        // Whole transfer length: the 12 header bytes plus the payload, rounded up to a multiple of
        // four. A payload of 5 gives 17 and so 20; 8 gives exactly 20; 0 leaves the bare header of
        // 12.
        std::size_t length;
    };
    for (const Case& c :
         {Case{{UsbTmc::DevDepMsgOut, 1, 5, UsbTmc::kEndOfMessage, 0}, 5, 20},
          Case{{UsbTmc::RequestDevDepMsgIn, 255, 0x100000, UsbTmc::kTermCharEnabled, '\n'}, 0, 12},
          Case{{UsbTmc::Trigger, 7, 0, 0, 0}, 8, 20}}) {
        std::uint8_t bytes[UsbTmc::kHeaderSize];
        UsbTmc::EncodeHeader(c.header, bytes);
        // Byte 2 holds the complement of the tag, so tag 1 travels as 0xFE. The cast is needed
        // because ~ works on an int and would give a negative number.
        EXPECT_EQ(static_cast<std::uint8_t>(~c.header.tag), bytes[2]);
        UsbTmc::Header back;
        ASSERT_TRUE(UsbTmc::DecodeHeader(bytes, back));
        EXPECT_EQ(c.header.messageId, back.messageId);
        EXPECT_EQ(c.header.tag, back.tag);
        EXPECT_EQ(c.header.transferSize, back.transferSize);
        EXPECT_EQ(c.header.attributes, back.attributes);
        EXPECT_EQ(c.header.termChar, back.termChar);
        EXPECT_EQ(c.length, UsbTmc::TransferLength(c.payload));
        // Flipping the lowest bit of the complement leaves the tag in byte 1 intact, so only the
        // comparison of the two can refuse this header.
        bytes[2] ^= 1;
        EXPECT_FALSE(UsbTmc::DecodeHeader(bytes, back)) << "a tag and a wrong inverse";
    }
    // The complement 0xFF is right for tag 0, so the refusal comes from the tag's value and not
    // from a mismatch. The bytes not listed are zero.
    const std::uint8_t zeroTag[UsbTmc::kHeaderSize] = {2, 0, 0xFF};
    UsbTmc::Header h;
    EXPECT_FALSE(UsbTmc::DecodeHeader(zeroTag, h));
    // Tags run from 1 to 255 and wrap past 0, because 0 is not a valid tag.
    EXPECT_EQ(1, UsbTmc::NextTag(255));
    EXPECT_EQ(2, UsbTmc::NextTag(1));
}

TEST(UsbTmcNames, ParseToTheirCanonicalForm)
{
    struct Case
    {
        const char* text;
        ViStatus status;
        const char* canonical;
    };
    for (const Case& c : {
             // The prefix is raised to upper case, a missing board number becomes 0, and the
             // product is padded to four hex digits.
             Case{"usb::0x5659::0x1::LOOP0001::INSTR", VI_SUCCESS,
                  "USB0::0x5659::0x0001::LOOP0001::INSTR"},
             Case{"USB1::22105::1::SN-1.2_3::2::INSTR", VI_SUCCESS,
                  "USB1::0x5659::0x0001::SN-1.2_3::2::INSTR"},
             Case{"USB0::0x5659::0x0001::SN::0", VI_SUCCESS, "USB0::0x5659::0x0001::SN::INSTR"},
             Case{"USB0::0x5659::0x0001::SN::RAW", VI_ERROR_RSRC_NFOUND, ""},
             Case{"USB0::0x15659::0x0001::SN::INSTR", VI_ERROR_INV_RSRC_NAME, ""},
             Case{"USB0::0x5659::0x0001::S N::INSTR", VI_ERROR_INV_RSRC_NAME, ""},
             Case{"USB0::0x5659::0x0001::INSTR", VI_ERROR_INV_RSRC_NAME, ""},
             Case{"USB0::0x5659::0x0001::SN::256::INSTR", VI_ERROR_INV_RSRC_NAME, ""},
         }) {
        Vyr::Visa::ResourceName n;
        EXPECT_EQ(c.status, Vyr::Visa::ParseResourceName(c.text, n)) << c.text;
        // The parsed fields are compared only after a success; the empty canonical texts of the
        // refused names are never looked at.
        if (c.status == VI_SUCCESS) {
            EXPECT_EQ(c.canonical, n.canonical);
            EXPECT_EQ(VI_INTF_USB, n.interfaceType);
        }
    }
}

/// Points the layer at a server's fake device for the test's life.
class UsbTmcTest : public ::testing::Test
{
protected:
    UsbTmcTest() : server(Instrument) {}

    // The roots are set before the session is opened, since viOpen looks for the device under
    // them.
    void SetUp() override
    {
        ASSERT_TRUE(server.StartUsbTmc());
        Vyr::Visa::SetUsbTmcRoots(server.UsbTmcDeviceRoot(), server.UsbTmcSysfsRoot());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.UsbTmcResourceName().c_str(), VI_NULL, 0, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    }
    void TearDown() override
    {
        // Closing the resource manager session closes every session opened through it, so vi needs
        // no close of its own. The roots change only afterwards, when no session uses the fake
        // device any more.
        viClose(rm);
        Vyr::Visa::SetUsbTmcRoots("", "");
    }

    Server server;
    ResourceFile file; // empty: only the fake device is found
    ViSession rm = 0;
    ViSession vi = 0;
};

TEST_F(UsbTmcTest, DeviceIsFoundWithItsIdentityAndFindExpressionsApply)
{
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViChar desc[VI_FIND_BUFLEN] = {};
    // In a VISA find expression the bar separates alternatives and ?* stands for any run of
    // characters, so this takes USB and GPIB instruments alike.
    ASSERT_EQ(VI_SUCCESS, viFindRsrc(rm, "(USB|GPIB)?*INSTR", &list, &count, desc));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(server.UsbTmcResourceName(), desc);
    viClose(list);
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viFindRsrc(rm, "(TCPIP|GPIB)?*INSTR", &list, &count, desc));
    // Only the product number differs from the fake device's, so the expression is really applied
    // to the whole name.
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viFindRsrc(rm, "USB0::0x5659::0x0002?*", &list, &count, desc));

    ViUInt16 type = 0, vendor = 0, product = 0;
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type));
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_MANF_ID, &vendor));
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_MODEL_CODE, &product));
    EXPECT_EQ(VI_INTF_USB, type);
    EXPECT_EQ(0x5659, vendor);
    EXPECT_EQ(0x0001, product);
    EXPECT_EQ("Vyr", AttrString(vi, VI_ATTR_MANF_NAME));
    EXPECT_EQ("Loopback", AttrString(vi, VI_ATTR_MODEL_NAME));
    EXPECT_EQ("LOOP0001", AttrString(vi, VI_ATTR_USB_SERIAL_NUM));
    EXPECT_EQ("USB0", AttrString(vi, VI_ATTR_INTF_INST_NAME));
    EXPECT_EQ(VI_ERROR_ATTR_READONLY, viSetAttribute(vi, VI_ATTR_MANF_ID, 1));
    // The serial number is matched without regard to case; another one is not there.
    ViSession other = 0;
    // This second session is closed in TearDown along with the resource manager.
    EXPECT_EQ(VI_SUCCESS, viOpen(rm, "USB0::0x5659::0x0001::loop0001::INSTR", VI_NULL, 0, &other));
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND,
              viOpen(rm, "USB0::0x5659::0x0001::LOOP0002::INSTR", VI_NULL, 0, &other));
}

TEST_F(UsbTmcTest, TriggerIsABulkMessageAndControlRequestsNeedTheDriver)
{
    // Success here only says that the message was sent. The wait on the server's log shows that it
    // arrived as a trigger.
    EXPECT_EQ(VI_SUCCESS, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_TRUE(server.WaitForText("trigger", 2000));
    EXPECT_EQ(VI_ERROR_INV_PROT, viAssertTrigger(vi, VI_TRIG_PROT_RESERVE));
    ViUInt16 stb = 0;
    // Status byte, clear and remote enable travel as control requests, which the kernel driver
    // makes through ioctl calls. The fake device node has no such driver behind it, so each call
    // reports an unsupported operation.
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viReadSTB(vi, &stb));
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viClear(vi));
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viGpibControlREN(vi, VI_GPIB_REN_ASSERT));
}

/// A sysfs and device tree of the test's own: one usbtmc node whose attributes and device
/// node it chooses.
class FakeTree
{
public:
    FakeTree()
    {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/visa-usbtree-XXXXXX";
        root_ = ::mkdtemp(dir);
        // Parents come before their children, because mkdir makes one level at a time.
        for (const char* d : {"/dev", "/sys", "/sys/class", "/sys/class/usbmisc", "/sys/devices"})
            Dir(root_ + d);
    }
    ~FakeTree()
    {
        Vyr::Visa::SetUsbTmcRoots("", "");
        // Removal runs backwards through the creation order, so a directory is empty by the time
        // its turn comes. unlink fails on a directory, and rmdir then takes it.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (::unlink(it->c_str()) != 0)
                ::rmdir(it->c_str());
        ::rmdir(root_.c_str());
    }
    /// usbtmc<n> with these device attributes ("serial", "idVendor", ...); `node` is what
    /// the device node links to (empty: no node).
    void Add(int n, const std::map<std::string, std::string>& attributes, const std::string& node)
    {
        // For n = 4 the device directory is sys/devices/4 and its interface directory 4:1.0 lies
        // inside it, the layout sysfs gives a USB device.
        const std::string dev = root_ + "/sys/devices/" + std::to_string(n);
        const std::string iface = dev + "/" + std::to_string(n) + ":1.0";
        const std::string name = "usbtmc" + std::to_string(n);
        Dir(dev);
        Dir(iface);
        File(iface + "/bInterfaceNumber", "00\n");
        for (const auto& [key, text] : attributes) {
            // The text "<fifo>" is a marker, not content: the attribute becomes a named pipe with
            // no writer. A plain blocking open for reading would hang on it, so the discovery has
            // to cope without waiting.
            if (text == "<fifo>") {
                ::mkfifo((dev + "/" + key).c_str(), 0600);
                made_.push_back(dev + "/" + key);
            } else {
                File(dev + "/" + key, text);
            }
        }
        Dir(iface + "/usbmisc");
        Dir(iface + "/usbmisc/" + name);
        // A relative link is resolved from the directory it lies in, here usbmisc/usbtmc<n>. Three
        // steps up lead to the device directory, and the last part goes down again into the
        // interface directory.
        Link("../../../" + std::to_string(n) + ":1.0", iface + "/usbmisc/" + name + "/device");
        // The class entry is itself a link, so the discovery must follow two links to get from the
        // class directory to the interface, and go one level up for the device's attributes.
        Link(iface + "/usbmisc/" + name, root_ + "/sys/class/usbmisc/" + name);
        if (!node.empty())
            Link(node, root_ + "/dev/" + name);
    }
    // The roots are shared by the whole process: they stay in force until this tree is destroyed
    // or another caller sets them.
    void Use() { Vyr::Visa::SetUsbTmcRoots(root_ + "/dev", root_ + "/sys"); }
    const std::string& Root() const { return root_; }

private:
    void Dir(const std::string& p)
    {
        ::mkdir(p.c_str(), 0700);
        made_.push_back(p);
    }
    void File(const std::string& p, const std::string& text)
    {
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            // The result is named only to quiet the compiler's warning about an ignored return
            // value. A failed write would show up as a wrong attribute in the test.
            [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
            ::close(fd);
        }
        made_.push_back(p);
    }
    void Link(const std::string& target, const std::string& p)
    {
        [[maybe_unused]] const int r = ::symlink(target.c_str(), p.c_str());
        made_.push_back(p);
    }

    std::string root_;
    // Every path made, in the order of making. The destructor depends on parents standing before
    // what they contain.
    std::vector<std::string> made_;
};

// Six nodes are made, each odd in its own way except the last, and four of them must be listed.
TEST(UsbTmcDiscovery, DeviceTextsCannotShapeNamesAndOddAttributesAreSkipped)
{
    FakeTree tree;
    const std::map<std::string, std::string> ids = {{"idVendor", "1234\n"},
                                                    {"idProduct", "abcd\n"}};
    // Adds the usual vendor and product to a test's own attributes. Inserting into a map leaves
    // existing keys alone, so an id given in extra would win over the common one.
    auto with = [&](std::map<std::string, std::string> extra) {
        extra.insert(ids.begin(), ids.end());
        return extra;
    };
    // Colons, control characters, spaces and the wildcards * and ? would change how a resource
    // name is split or matched, so each becomes an underscore in the serial. The model is never
    // part of a name, and there unprintable bytes become question marks.
    tree.Add(0, with({{"serial", "A::B\x01 C*?\n"}, {"product", "Meter\x07\xFFX\n"}}), "/dev/null");
    tree.Add(1, with({{"serial", "<fifo>"}}), "/dev/null"); // no serial to read
    // A vendor text of 300 digits is far beyond any 16-bit number and longer than a real
    // attribute.
    tree.Add(2, {{"idVendor", std::string(300, '1')}, {"idProduct", "1"}}, "/dev/null");
    tree.Add(3, with({{"serial", "NODE"}}), ""); // no device node
    // The device node leads to a regular file, so it exists but is not a device.
    tree.Add(4, with({{"serial", "FILE"}}), tree.Root() + "/sys/devices/4/idVendor");
    tree.Add(12, with({{"serial", "S12"}}), "/dev/null");
    tree.Use();
    const auto devices = Vyr::Visa::UsbTmcDevices();
    ASSERT_EQ(4u, devices.size());
    EXPECT_EQ("A__B__C__", devices[0].serial);
    EXPECT_EQ("Meter??X", devices[0].model);
    EXPECT_EQ(0x1234, devices[0].vendor);
    EXPECT_EQ(0xABCD, devices[0].product);
    EXPECT_EQ("usbtmc1", devices[1].serial); // named by its node
    // Being last shows that nodes are ordered by number: sorted as text, usbtmc12 would come right
    // after usbtmc1.
    EXPECT_EQ("usbtmc12", devices[3].node);
    const auto entries = Vyr::Visa::UsbTmcResources();
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("USB0::0x1234::0xABCD::A__B__C__::INSTR", entries[0].name);
    // Whatever the device reported, a listed name must parse again, or a program could find an
    // instrument and not be able to open it.
    for (const auto& e : entries) {
        Vyr::Visa::ResourceName parsed;
        EXPECT_EQ(VI_SUCCESS, Vyr::Visa::ParseResourceName(e.name, parsed)) << e.name;
    }
    // A device without a node, and a node that is no character device, do not open.
    ResourceFile file;
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viOpen(rm, "USB0::0x1234::0xABCD::NODE::INSTR", 0, 0, &vi));
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viOpen(rm, "USB0::0x1234::0xABCD::FILE::INSTR", 0, 0, &vi));
    viClose(rm);
}

/// A device the test plays over a pseudo-terminal: it reads the bulk messages the layer
/// sends and answers as each test wants.
class UsbTmcDeviceTest : public ::testing::Test
{
public:
    // The layer opens the slave side through the fake tree as if it were the USB device node, and
    // the test plays the device on the master side.
    void SetUp() override
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        char name[128];
        ASSERT_EQ(0, ::grantpt(master));
        ASSERT_EQ(0, ::unlockpt(master));
        ASSERT_EQ(0, ::ptsname_r(master, name, sizeof name));
        // The test keeps its own descriptor on the slave: with no slave open, Linux fails reads on
        // the master with an I/O error.
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw mode is essential. Otherwise the terminal would echo the device's answers, hold
        // input back until a newline and act on control bytes inside the binary headers.
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        // A pseudo-terminal is a character device, so unlike a link to a regular file it passes
        // for a device node.
        tree.Add(0, {{"idVendor", "5659"}, {"idProduct", "0002"}, {"serial", "PLAY"}}, name);
        tree.Use();
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, "USB0::0x5659::0x0002::PLAY::INSTR", 0, 0, &vi));
        // Short, because some tests let a read run into its time-out.
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 500));
    }
    void TearDown() override
    {
        viClose(rm);
        ::close(slave);
        ::close(master);
    }

    /// The next bulk message the layer sent: its header and payload.
    bool Next(UsbTmc::Header& h, std::string& payload)
    {
        std::string bytes;
        if (!ReadBytes(UsbTmc::kHeaderSize, bytes) ||
            !UsbTmc::DecodeHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), h))
            return false;
        // Only an outgoing message is followed by data. In a request for input the transfer size
        // is the amount the layer is willing to take, and waiting for that many bytes would stall.
        const std::size_t size = h.messageId == UsbTmc::DevDepMsgOut ? h.transferSize : 0;
        // The padding is read as well, so that the next call starts on a header. For 5 bytes of
        // data 8 are read here, and the resize below cuts them back to 5.
        if (!ReadBytes(UsbTmc::TransferLength(size) - UsbTmc::kHeaderSize, payload))
            return false;
        payload.resize(size);
        return true;
    }
    // Reads exactly n bytes, in as many pieces as the terminal delivers them. It never asks for
    // more than is still wanted, which leaves a following message untouched for the next call.
    bool ReadBytes(std::size_t n, std::string& out)
    {
        out.clear();
        while (out.size() < n) {
            pollfd p{master, POLLIN, 0};
            // The five seconds hold for each piece, not for the whole. A time-out makes the helper
            // return false instead of hanging the test.
            if (::poll(&p, 1, 5000) != 1)
                return false;
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, std::min(sizeof buffer, n - out.size()));
            if (got <= 0)
                return false;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    // Sends one framed answer. The default of claimed means "the true size"; any other value goes
    // into the header as it is, while the bytes sent still follow the data.
    void Answer(std::uint8_t tag, const std::string& data, std::uint8_t attributes,
                std::uint32_t claimed = 0xFFFFFFFF)
    {
        UsbTmc::Header h{UsbTmc::DevDepMsgIn, tag,
                         claimed == 0xFFFFFFFF ? static_cast<std::uint32_t>(data.size()) : claimed,
                         attributes, 0};
        // The buffer starts as zeros, so whatever lies behind the data is padding.
        std::string bytes(UsbTmc::TransferLength(data.size()), '\0');
        UsbTmc::EncodeHeader(h, reinterpret_cast<std::uint8_t*>(&bytes[0]));
        bytes.replace(UsbTmc::kHeaderSize, data.size(), data);
        RawAnswer(bytes);
    }
    void RawAnswer(const std::string& bytes)
    {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(master, bytes.data(), bytes.size()));
    }
    /// Takes the query and the request that follows it; the request's tag.
    std::uint8_t TakeQueryAndRequest()
    {
        // The checks below are EXPECT and not ASSERT, since a fatal check can only be used in a
        // function returning void. An answer must carry the returned tag to be taken for this
        // request.
        UsbTmc::Header h;
        std::string payload;
        EXPECT_TRUE(Next(h, payload));
        EXPECT_EQ(UsbTmc::DevDepMsgOut, h.messageId);
        EXPECT_TRUE(Next(h, payload));
        EXPECT_EQ(UsbTmc::RequestDevDepMsgIn, h.messageId);
        return h.tag;
    }

    FakeTree tree;
    ResourceFile file;
    int master = -1, slave = -1;
    ViSession rm = 0, vi = 0;
};

TEST_F(UsbTmcDeviceTest, WritesAreFramedWithEndOnTheLastTransferOnly)
{
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE));
    // Both writes finish before anything is read: the framed messages are 16 bytes each and wait
    // in the terminal's buffer.
    ASSERT_EQ(VI_SUCCESS, Write(vi, "ab"));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "cde\n"));
    UsbTmc::Header first, second;
    std::string a, b;
    ASSERT_TRUE(Next(first, a));
    ASSERT_TRUE(Next(second, b));
    EXPECT_EQ("ab", a);
    EXPECT_EQ(0, first.attributes & UsbTmc::kEndOfMessage);
    EXPECT_EQ("cde\n", b);
    // Masking keeps the check to the end bit alone, whatever else the attributes may hold.
    EXPECT_EQ(UsbTmc::kEndOfMessage, second.attributes & UsbTmc::kEndOfMessage);
    EXPECT_EQ(UsbTmc::NextTag(first.tag), second.tag);
}

TEST_F(UsbTmcDeviceTest, AnswersInSeveralTransfersEndAtEndOfMessage)
{
    ASSERT_EQ(VI_SUCCESS, Write(vi, "Q?\n"));
    // The device needs its own thread because Read below blocks until the whole answer is in.
    std::thread device([&] {
        std::uint8_t tag = TakeQueryAndRequest();
        // No end of message is set, so the read must not return with these six bytes but send
        // another request, under a new tag.
        Answer(tag, "first ", 0);
        UsbTmc::Header h;
        std::string payload;
        ASSERT_TRUE(Next(h, payload)); // the layer asks for the rest
        EXPECT_EQ(UsbTmc::RequestDevDepMsgIn, h.messageId);
        Answer(h.tag, "second\n", UsbTmc::kEndOfMessage);
    });
    const ReadResult r = Read(vi);
    device.join();
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ("first second\n", r.bytes);
}

/// While it lives, poll() fails for every wait of two descriptors or more (the stream's
/// own and its waker), as when the process has no descriptor left: the descriptor limit
/// is 1.
class PollFails
{
public:
    PollFails()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges. Descriptors already open keep working.
        rlimit one = saved_;
        one.rlim_cur = 1;
        set_ = ::setrlimit(RLIMIT_NOFILE, &one) == 0;
    }
    ~PollFails() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would restore the limit when it is destroyed, while the original still counts on it.
    PollFails(const PollFails&) = delete;
    PollFails& operator=(const PollFails&) = delete;
    // False when the system refused the lower limit; the test would then prove nothing.
    bool Set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

TEST_F(UsbTmcDeviceTest, AWaitThatCannotBeMadeEndsTheCallWithAnError)
{
    const auto read = [&] { return Read(vi).status; };
    // One mebibyte is far more than the terminal buffers, and nobody reads the master, so this
    // write has to wait.
    const auto write = [&] { return Write(vi, std::string(1u << 20, 'w')); };
    ASSERT_EQ(VI_SUCCESS, Write(vi, "Q?\n"));
    // Far longer than the test waits: only the failed wait can end the call in time.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 60000));
    const struct
    {
        const char* name;
        std::function<ViStatus()> call;
    } cases[] = {
        {"a read the device does not answer", read},
        {"a write the device does not take", write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags lead both threads through fixed steps: the caller has started, the limit is
        // set and it may go, its call is done, the limit is lifted and it may end.
        std::atomic<bool> started{false}, go{false}, done{false}, lifted{false};
        // A plain variable is enough, as it is read only after the join.
        ViStatus status = VI_SUCCESS;
        // Started before the limit and ended after it: a sanitizer checking a new object's
        // type probes memory through a pipe, which it cannot make under the limit. It
        // calls only while the limit is set.
        std::thread caller([&] {
            started = true;
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            status = c.call();
            done = true;
            while (!lifted)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool ended = false;
        {
            const PollFails fails;
            EXPECT_TRUE(fails.Set());
            go = true;
            // Ten seconds is well under the 60 of the VISA time-out, so a call that ends in this
            // window did not end by timing out.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Taken while the limit still holds, because after the scope the call could end in the
            // ordinary way.
            ended = done;
        } // a call still spinning waits again from here, and ends at its time-out
        lifted = true;
        caller.join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(VI_ERROR_IO, status);
    }
}

TEST(VisaDeadlines, AWaitLastsToItsDeadlineHoweverFar)
{
    using Vyr::Visa::PollMs;
    // The most milliseconds one poll can take, 2147483647. The longest time-out below, 0xFFFFFFFE
    // or 4294967294, exceeds it, so the result must be capped and not wrap to a negative number.
    const int longest = std::numeric_limits<int>::max();
    // poll waits without limit on -1, which fits a deadline that never comes.
    EXPECT_EQ(-1, PollMs(Vyr::Visa::Deadline::max()));
    // A deadline in the past must give 0. Passing on the negative difference would make poll wait
    // forever.
    EXPECT_EQ(0, PollMs(Vyr::Visa::Clock::now() - std::chrono::seconds(1)));
    // Past a thousand seconds (where a wait once ended early), rounded up, never down.
    const int far = PollMs(Vyr::Visa::DeadlineIn(1500000));
    // The lower bound allows a second for the time that passes between making the deadline and
    // asking; the upper one allows a millisecond of rounding.
    EXPECT_GE(far, 1499000);
    EXPECT_LE(far, 1500001);
    // The longest time-out VISA has is longer than one poll: PollUntil waits on.
    EXPECT_EQ(longest, PollMs(Vyr::Visa::DeadlineIn(0xFFFFFFFEu)));
}

// One way for a device to answer, with the status and the bytes the read must then give.
struct HostileCase
{
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    // What the device answers to the request with this tag.
    std::function<void(UsbTmcDeviceTest&, std::uint8_t)> answer;
    ViStatus status;
    const char* bytes;
};

// The answers are lambdas outside the fixture; they can call Answer and RawAnswer because the base
// keeps its members public.
class UsbTmcHostile : public UsbTmcDeviceTest, public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P(UsbTmcHostile, GivesAClearErrorWithinTheTimeOut)
{
    ASSERT_EQ(VI_SUCCESS, Write(vi, "Q?\n"));
    std::thread device([&] {
        const std::uint8_t tag = TakeQueryAndRequest();
        GetParam().answer(*this, tag);
    });
    ReadResult r{};
    // The limit of 2000 ms is four times the session's time-out of 500, so a slow machine passes
    // but a read that ignores its time-out does not.
    const auto ms = TimeMs([&] { r = Read(vi); });
    device.join();
    EXPECT_EQ(GetParam().status, r.status);
    EXPECT_EQ(GetParam().bytes, r.bytes);
    EXPECT_LT(ms, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UsbTmcHostile,
    ::testing::Values(HostileCase{"StaleTagThenOurs",
                                  [](UsbTmcDeviceTest& t, std::uint8_t tag) {
                                      // A complete message under a tag nobody is waiting for. The
                                      // read must drop it whole and go on to the next one.
                                      t.Answer(static_cast<std::uint8_t>(tag + 7), "old\n", 1);
                                      t.Answer(tag, "new\n", 1);
                                  },
                                  VI_SUCCESS, "new\n"},
                      HostileCase{"HugeTransferSize",
                                  [](UsbTmcDeviceTest& t, std::uint8_t tag) {
                                      // The header claims 4294967280 bytes and none follow. The
                                      // expected I/O error, not a time-out, shows that the size
                                      // itself is refused.
                                      t.Answer(tag, "", 1, 0xFFFFFFF0u);
                                  },
                                  VI_ERROR_IO, ""},
                      HostileCase{"BadTagInverse",
                                  [](UsbTmcDeviceTest& t, std::uint8_t tag) {
                                      // Built by hand, since EncodeHeader would write the correct
                                      // complement. A byte never equals its own complement, so
                                      // repeating the tag is wrong for every tag.
                                      std::string bytes(12, '\0');
                                      bytes[0] = 2;
                                      bytes[1] = static_cast<char>(tag);
                                      bytes[2] = static_cast<char>(tag);
                                      t.RawAnswer(bytes);
                                  },
                                  VI_ERROR_IO, ""},
                      HostileCase{"TruncatedTransfer",
                                  [](UsbTmcDeviceTest& t, std::uint8_t tag) {
                                      // The missing 97 bytes never come, so the read times out and
                                      // reports none of the three that did.
                                      t.Answer(tag, "abc", 1, 100); // claims 100 bytes, sends 3
                                  },
                                  VI_ERROR_TMO, ""},
                      HostileCase{"Silence", [](UsbTmcDeviceTest&, std::uint8_t) {}, VI_ERROR_TMO,
                                  ""},
                      HostileCase{"WrongMessage",
                                  [](UsbTmcDeviceTest& t, std::uint8_t tag) {
                                      // The header is valid and the tag is ours, but the message
                                      // id is the one for data going to the device.
                                      UsbTmc::Header h{UsbTmc::DevDepMsgOut, tag, 0, 0, 0};
                                      std::string bytes(12, '\0');
                                      UsbTmc::EncodeHeader(
                                          h, reinterpret_cast<std::uint8_t*>(&bytes[0]));
                                      t.RawAnswer(bytes);
                                  },
                                  VI_ERROR_IO, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace test_usbtmc
