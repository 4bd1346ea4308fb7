// The binary curve dump ("DCB") against a scripted amplifier on every bus: two bytes a
// point read to their count whatever they hold (line feeds, carriage returns), a reply
// without END, with a line end after it or cut short, and the next query answered by its
// own reply; on a serial line the wait covers the time the line takes to carry the dump.
#include "Sr7265TestSupport.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

namespace test_binary_dump {

using Vyr::SR7265;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

/// A bus the amplifier is served on, and how the driver is opened on it.
struct DumpTransport
{
    const char* name;
    int interfaceType;
    /// Starts serving; the resource to open ("" when the server could not start).
    std::function<std::string(Server&, InstrumentTest::ResourceFile&)> start;
    /// A raw socket: the driver's text replies end at the termination character once it
    /// is enabled.
    bool socket = false;
};

const DumpTransport dumpTransports[] = {
    {"SerialPty", Vyr::InterfaceAsrl, InstrumentTest::ServePty},
    {"Hislip", Vyr::InterfaceTcpip, InstrumentTest::ServeHislip},
    {"Vxi11", Vyr::InterfaceTcpip, InstrumentTest::ServeVxi11},
    {"Socket", Vyr::InterfaceTcpip, InstrumentTest::ServeSocket, true},
    {"UsbTmc", Vyr::InterfaceUsb, InstrumentTest::ServeUsbTmc},
};

void PrintTo(const DumpTransport& t, std::ostream* os)
{
    *os << t.name;
}

/// The session's time-out in these tests: how long a dump cut short is waited for.
constexpr int kTimeoutMs = 300;

class BinaryDump : public ::testing::TestWithParam<DumpTransport>
{
protected:
    ~BinaryDump() override { Vyr::Visa::SetUsbTmcRoots("", ""); }

    void SetUp() override
    {
        instrument.OnPattern("[^?]*", {}); // every other line is a command without reply
        instrument.On("ID", Reply::Raw("7265\r\n"));
        const std::string name = GetParam().start(instrument.Transport(), file);
        ASSERT_FALSE(name.empty());
        lia.SetResources({InstrumentTest::Record(name, GetParam().interfaceType, "7265")});
        lia.Open();
        ASSERT_TRUE(lia.IsOpen());
        if (GetParam().socket) {
            ASSERT_GE(lia.SetTermCharEnabled(true), VI_SUCCESS);
        }
        lia.SetTimeout(kTimeoutMs);
        lia.timeoutOutput.Connect(this, &BinaryDump::OnTimeout);
    }

    void OnTimeout(const Vyr::ProcessStatusEvent& e) { timeouts.push_back(e.text); }

    /// The next query gets its own reply, whole: nothing of the dump was left to answer it,
    /// and its line ends the read again.
    void ExpectInStep()
    {
        EXPECT_EQ("7265", lia.identity.GetIdentity());
        EXPECT_TRUE(lia.IsTermCharEnabled() ==
                    (GetParam().socket || GetParam().interfaceType == Vyr::InterfaceAsrl));
    }

    Vyr::Loopback::ScriptedInstrument instrument;
    InstrumentTest::ResourceFile file;
    SR7265 lia; // closed before the instrument stops
    std::vector<std::string> timeouts;
};

/// Four words whose bytes are line feeds and carriage returns, high byte first.
const std::string kWords("\x0D\x0A\x00\x0A\x0A\x0D\xFF\x0A", 8);
const std::vector<std::int16_t> kDecoded{0x0D0A, 0x000A, 0x0A0D, -246};

TEST_P(BinaryDump, ReadsTwoBytesAPointWhateverTheyHoldAndLeavesNothingForTheNextQuery)
{
    const struct
    {
        const char* name;
        Reply reply;
        std::vector<std::int16_t> words;
    } cases[] = {
        {"whole", Reply::Raw(kWords), kDecoded},
        // A message-based bus waits for END in vain: the count ends the read.
        {"without END", Reply::Raw(kWords, false), kDecoded},
        {"with a line end after it", Reply::Raw(kWords + "\r\n"), kDecoded},
        {"a point and a half short, ended",
         Reply::Raw(kWords.substr(0, 5)),
         {kDecoded[0], kDecoded[1]}},
        {"a point and a half short, waited for",
         Reply::Raw(kWords.substr(0, 5), false),
         {kDecoded[0], kDecoded[1]}},
    };
    instrument.On("LEN", Reply::Raw("4\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        instrument.On("DCB 0", c.reply);
        EXPECT_EQ(c.words, lia.curveBuffer.DumpCurveBinary(0));
        ExpectInStep();
    }
    // A reply cut short brought its words: it is no query left unanswered.
    EXPECT_EQ(std::vector<std::string>{}, timeouts);
    instrument.On("DCB 0");
    EXPECT_TRUE(lia.curveBuffer.DumpCurveBinary(0).empty());
    EXPECT_EQ(std::vector<std::string>{"DCB 0"}, timeouts);
    ExpectInStep();
}

INSTANTIATE_TEST_SUITE_P(Transports, BinaryDump, ::testing::ValuesIn(dumpTransports),
                         [](const auto& info) { return std::string(info.param.name); });

/// A reply the instrument sends once the test lets it, and what the driver's session holds
/// while its read waits for that reply.
class Gate
{
public:
    Reply Hold(const Reply& reply)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        reached_ = true;
        changed_.wait(lock, [this] { return open_; });
        return reply;
    }
    /// The session's read waits (on the reading thread): once the instrument holds the
    /// reply, the session's time-out is what this read waits.
    void OnReadWait(const Plexcast::NotifyEvent&)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reached_ && waited_ < 0) {
            waited_ = lia->GetAttributeInt(VI_ATTR_TMO_VALUE);
            changed_.notify_all();
        }
    }
    /// The time-out the held read waits, once seen; -1 when not seen within `timeoutMs`.
    std::int32_t WaitSeen(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return waited_ >= 0; });
        return waited_;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    SR7265* lia = nullptr;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false, open_ = false;
    std::int32_t waited_ = -1;
};

class SerialDump : public BinaryDump
{
};

TEST_P(SerialDump, WaitsForTheLineToCarryTheDumpThenKeepsTheSessionsTimeout)
{
    // 2000 bytes at 9600 baud take more than 2 s: well past the time-out alone.
    constexpr int kPoints = 1000;
    ASSERT_EQ(9600, lia.GetAttributeInt(VI_ATTR_ASRL_BAUD));
    const std::string dump(2 * kPoints, '\x0A');
    Gate gate;
    gate.lia = &lia;
    lia.readWaitOutput.Connect(&gate, &Gate::OnReadWait);
    instrument.On("LEN", Reply::Raw(std::to_string(kPoints) + "\r\n"));
    instrument.On("DCB 0", Vyr::Loopback::Answers::Compute([&](const Vyr::Loopback::Match&) {
                      return gate.Hold(Reply::Raw(dump));
                  }));
    std::vector<std::int16_t> words;
    std::thread capture([&] { words = lia.curveBuffer.DumpCurveBinary(0); });
    const std::int32_t waited = gate.WaitSeen(10000);
    gate.Open();
    capture.join();
    lia.readWaitOutput.Disconnect();
    // At least ten bit times a byte, beside the time-out.
    EXPECT_GE(waited, kTimeoutMs + 2 * kPoints * 10 * 1000 / 9600);
    EXPECT_EQ(std::size_t(kPoints), words.size());
    EXPECT_EQ(kTimeoutMs, lia.GetAttributeInt(VI_ATTR_TMO_VALUE));
    ExpectInStep();
}

INSTANTIATE_TEST_SUITE_P(Transports, SerialDump, ::testing::Values(dumpTransports[0]),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace test_binary_dump
