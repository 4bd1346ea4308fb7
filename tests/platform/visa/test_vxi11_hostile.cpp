// The VXI-11 client against a peer that answers wrongly: every case ends in a clear VISA
// error within the time-out, with no crash and no allocation of what a peer claims.
#include "HostileVxi11.h"
#include "TransportTestSupport.h"

#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace test_vxi11_hostile {

using namespace VisaTest;
using namespace Vyr::Visa::Vxi11;
using Vyr::Visa::Rpc::XdrWriter;
using Call = HostileVxi11::Call;
using Action = HostileVxi11::Action;

namespace {

// Gives the four bytes of a record mark, most significant first. The top bit marks the last
// fragment and the other 31 bits are its length, so Header(0) is an empty fragment with more to
// follow, and Header(0xFFFFFFF0u) is a last fragment claiming 0x7FFFFFF0 bytes.
std::string Header(std::uint32_t value)
{
    std::string out;
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>(value >> (8 * i));
    return out;
}

/// A read reply whose data claims `claimed` bytes and holds `held`.
std::string ReadReply(std::uint32_t xid, std::uint32_t claimed, std::size_t held)
{
    // The length is written as a plain number rather than with Opaque, so that it can differ from
    // the bytes that follow it.
    XdrWriter r;
    r.I32(NoError);
    r.I32(ReasonEnd);
    r.U32(claimed);
    std::vector<std::uint8_t> body = r.Bytes();
    body.resize(body.size() + held, 'x');
    Vyr::Visa::Rpc::XdrWriter reply;
    Vyr::Visa::Rpc::BeginReply(reply, xid, Vyr::Visa::Rpc::AcceptStat::Success);
    std::vector<std::uint8_t> message = reply.Bytes();
    // Header and results are joined before the record is made, so the record's own length is true
    // and only the data length inside it can lie.
    message.insert(message.end(), body.begin(), body.end());
    return HostileVxi11::Record(message);
}

// One row of the read table. The name becomes the end of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct ReadCase
{
    const char* name;
    std::function<Action(const Call&)> read; // the answer to every device_read
    ViStatus status;
    ViUInt32 timeoutMs = 500;
};

class Vxi11HostileRead : public ::testing::TestWithParam<ReadCase>
{
};

// The peer behaves normally up to the read, so open, attribute and write must succeed and the
// hostile answer meets viRead alone. The set-up steps are asserted, since a read after a failed
// one would measure something else.
TEST_P(Vxi11HostileRead, EndsInAClearErrorWithinTheTimeOut)
{
    HostileVxi11 peer([](const Call& c) {
        if (c.procedure == DeviceRead)
            return GetParam().read(c);
        return HostileVxi11::Normal(c);
    });
    // The peer comes first because its resource line goes into the file, and both must outlive the
    // sessions.
    ResourceFile file({peer.ResourceLine()});
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, peer.Name().c_str(), VI_NULL, 2000, &vi));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, GetParam().timeoutMs));
    ASSERT_EQ(VI_SUCCESS, Write(vi, "Q?\n"));
    ReadResult r{};
    const auto ms = TimeMs([&] { r = Read(vi); });
    EXPECT_EQ(GetParam().status, r.status);
    // With the default time-out the limit is 500 + 1000 = 1500 ms; the megabyte case gets 5000 +
    // 1000 = 6000 ms.
    EXPECT_LT(ms, GetParam().timeoutMs + 1000); // with the slack of a loaded machine
    // Closing the resource manager also closes vi, so this bounds the close of a link whose
    // connection the peer may have broken or left in mid-record.
    const auto closeMs = TimeMs([&] { viClose(rm); });
    EXPECT_LT(closeMs, 1500);
}

// The expected status tells the kinds of trouble apart: a time-out where the right answer may
// still come, an I/O error where what came cannot be used, a lost connection where the peer hung
// up.
INSTANTIATE_TEST_SUITE_P(
    Peers, Vxi11HostileRead,
    ::testing::Values(
        ReadCase{"WrongTransactionId",
                 [](const Call& c) {
                     XdrWriter r;
                     r.I32(NoError);
                     r.I32(ReasonEnd);
                     r.Opaque("ok\n", 3);
                     // The reply is sound but for its transaction id, one too high. The client
                     // must pass over it and go on waiting, hence a time-out and not an I/O error.
                     return Action{HostileVxi11::Reply(c.xid + 1, r), false};
                 },
                 VI_ERROR_TMO},
        ReadCase{"FloodOfStrayReplies",
                 [](const Call& c) {
                     std::string flood;
                     XdrWriter r;
                     r.I32(NoError);
                     // Counting starts at 1 because an offset of 0 would be the right id; even if
                     // the sum wraps, none of the 20000 ids equals the call's. Working through
                     // them must not carry the read past its limit.
                     for (std::uint32_t i = 1; i <= 20000; ++i)
                         flood += HostileVxi11::Reply(c.xid + i, r);
                     return Action{flood, false};
                 },
                 VI_ERROR_TMO},
        ReadCase{"CallInsteadOfReply",
                 [](const Call& c) {
                     XdrWriter call;
                     // The id is that of the pending read, so a client matching on the id alone
                     // would take this as its answer. The message type has to be checked as well.
                     Vyr::Visa::Rpc::BeginCall(call, c.xid, kCoreProgram, kVersion, DeviceRead);
                     return Action{HostileVxi11::Record(call.Bytes()), false};
                 },
                 VI_ERROR_IO},
        ReadCase{"Denied",
                 [](const Call& c) {
                     XdrWriter denied;
                     Vyr::Visa::Rpc::DeniedReply(denied, c.xid);
                     return Action{HostileVxi11::Record(denied.Bytes()), false};
                 },
                 VI_ERROR_IO},
        ReadCase{"ProcedureUnavailable",
                 [](const Call& c) {
                     XdrWriter reply;
                     // This is a well-formed refusal, so it has a status of its own, an
                     // unsupported operation, instead of the I/O error of a broken reply.
                     Vyr::Visa::Rpc::BeginReply(reply, c.xid,
                                                Vyr::Visa::Rpc::AcceptStat::ProcedureUnavailable);
                     return Action{HostileVxi11::Record(reply.Bytes()), false};
                 },
                 VI_ERROR_NSUP_OPER},
        ReadCase{"ResultsCutShort",
                 [](const Call& c) {
                     XdrWriter r;
                     r.I32(NoError); // no reason, no data
                     return Action{HostileVxi11::Reply(c.xid, r), false};
                 },
                 VI_ERROR_IO},
        ReadCase{"HugeRecordLength",
                 [](const Call&) {
                     // Nothing follows the mark. An I/O error is expected rather than a time-out,
                     // so the client must refuse the length itself and not wait for, or make room
                     // for, nearly 2 GiB.
                     return Action{Header(0xFFFFFFF0u), false};
                 },
                 VI_ERROR_IO},
        ReadCase{"HugeDataLength",
                 [](const Call& c) {
                     // The record is short and complete; only the data length inside it is false,
                     // 0xFFFFFFF0 against 16 bytes held. It must be checked against what the
                     // record holds before it is used.
                     return Action{ReadReply(c.xid, 0xFFFFFFF0u, 16), false};
                 },
                 VI_ERROR_IO},
        ReadCase{"MoreDataThanAskedFor",
                 [](const Call& c) {
                     // Claimed and held agree at 1048580 bytes, a multiple of four that needs no
                     // padding, so the reply decodes. The only thing wrong is that it exceeds the
                     // request.
                     return Action{ReadReply(c.xid, (1u << 20) + 4, (1u << 20) + 4), false};
                 },
                 VI_ERROR_IO, 5000}, // a megabyte to send: time for a loaded machine
        ReadCase{"EndlessEmptyFragments",
                 [](const Call&) {
                     std::string fragments;
                     // None of the 5000 marks has the last-fragment bit, so the record never ends
                     // and never grows. The client must give up on its own account, as the
                     // expected status is not a time-out.
                     for (int i = 0; i < 5000; ++i)
                         fragments += Header(0);
                     return Action{fragments, false};
                 },
                 VI_ERROR_IO},
        ReadCase{"TruncatedRecordThenSilence",
                 [](const Call& c) {
                     // A reply header with an empty verifier takes 24 bytes, so 20 bytes end
                     // before the results begin. The connection stays open, and the client can
                     // only wait for the rest.
                     return Action{ReadReply(c.xid, 3, 3).substr(0, 20), false};
                 },
                 VI_ERROR_TMO},
        ReadCase{"TruncatedRecordThenClose",
                 [](const Call& c) {
                     // The same 20 bytes as in the case before, but the close tells the client
                     // that the rest will not come, so it need not wait for the time-out.
                     return Action{ReadReply(c.xid, 3, 3).substr(0, 20), true};
                 },
                 VI_ERROR_CONN_LOST},
        ReadCase{"CloseInsteadOfAnswer",
                 [](const Call&) {
                     return Action{"", true};
                 },
                 VI_ERROR_CONN_LOST},
        ReadCase{"EmptyAnswersForEver",
                 [](const Call& c) {
                     // Every read answered at once with nothing and no reason to stop.
                     XdrWriter r;
                     r.I32(NoError);
                     // No error, no end reason and no data: each answer is valid and invites
                     // another device_read. Only a deadline kept over the whole viRead, not one
                     // renewed for each call, ends this.
                     r.I32(0);
                     r.Opaque(nullptr, 0);
                     return Action{HostileVxi11::Reply(c.xid, r), false};
                 },
                 VI_ERROR_TMO}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the open table; its name ends the test's name under the same rules as a ReadCase.
struct OpenCase
{
    const char* name;
    std::function<Action(const Call&)> link; // the answer to create_link
    ViStatus status;
};

class Vxi11HostileOpen : public ::testing::TestWithParam<OpenCase>
{
};

// Only create_link is answered by the row, so the failure arises inside viOpen and there is no
// session to go on with.
TEST_P(Vxi11HostileOpen, FailsClearlyWithinTheOpenTimeOut)
{
    HostileVxi11 peer([](const Call& c) {
        if (c.procedure == CreateLink)
            return GetParam().link(c);
        return HostileVxi11::Normal(c);
    });
    ResourceFile file({peer.ResourceLine()});
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ViStatus s = 0;
    const auto ms = TimeMs([&] { s = viOpen(rm, peer.Name().c_str(), VI_NULL, 2000, &vi); });
    EXPECT_EQ(GetParam().status, s);
    // A failed open must not hand out a session; vi started as 0, so a handle left behind would
    // show here.
    EXPECT_EQ(VI_NULL, vi);
    // The open time-out of 2000 ms and a second of slack.
    EXPECT_LT(ms, 3000);
    viClose(rm);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, Vxi11HostileOpen,
    ::testing::Values(OpenCase{"NoAnswer",
                               [](const Call&) {
                                   return Action{"", false};
                               },
                               VI_ERROR_TMO},
                      OpenCase{"Closes",
                               [](const Call&) {
                                   // A close during the open counts as a resource that was not
                                   // found, while the same close during a read is a lost
                                   // connection.
                                   return Action{"", true};
                               },
                               VI_ERROR_RSRC_NFOUND},
                      OpenCase{"NoSuchDevice",
                               [](const Call& c) {
                                   XdrWriter r;
                                   CreateLinkResp resp;
                                   resp.error = DeviceNotAccessible;
                                   // The device's own error arrives in a complete response, so the
                                   // client must look at the error field and not only at whether
                                   // the reply decodes.
                                   Encode(r, resp);
                                   return Action{HostileVxi11::Reply(c.xid, r), false};
                               },
                               VI_ERROR_RSRC_NFOUND},
                      OpenCase{"Garbage",
                               [](const Call& c) {
                                   XdrWriter r;
                                   // One word where the response has four: error, link id, abort
                                   // port and largest receive size.
                                   r.I32(NoError);
                                   return Action{HostileVxi11::Reply(c.xid, r), false};
                               },
                               VI_ERROR_IO},
                      OpenCase{"AbortPortOutOfRange",
                               [](const Call& c) {
                                   XdrWriter r;
                                   r.I32(NoError);
                                   r.I32(1);
                                   // A port has 16 bits. Cut down to them, 70000 would become
                                   // 4464, a valid port but the wrong one, so the value must be
                                   // checked before it is narrowed.
                                   r.U32(70000);
                                   r.U32(1024);
                                   return Action{HostileVxi11::Reply(c.xid, r), false};
                               },
                               VI_ERROR_IO}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vxi11HostileWrite, ADeviceThatTakesTooMuchOrNothingIsAnError)
{
    // The message has 3 bytes. A count of 0 makes no progress and could have the client resend for
    // ever; 100 is more than was sent and would take an unsigned remainder below zero.
    for (const std::uint32_t taken : {0u, 100u}) {
        HostileVxi11 peer([taken](const Call& c) {
            if (c.procedure != DeviceWrite)
                return HostileVxi11::Normal(c);
            XdrWriter r;
            r.I32(NoError);
            r.U32(taken);
            return Action{HostileVxi11::Reply(c.xid, r), false};
        });
        ResourceFile file({peer.ResourceLine()});
        ViSession rm = 0, vi = 0;
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, peer.Name().c_str(), VI_NULL, 2000, &vi));
        EXPECT_EQ(VI_ERROR_IO, Write(vi, "Q?\n")) << taken;
        viClose(rm);
    }
}

/// A device that keeps to the time-out the client gives it: it has its reply ready at
/// `readyAt` of the caller's time-out after the call came, sends it if that is within the
/// call's io_timeout, and else answers at the io_timeout with the time-out error and what
/// it has read so far, `wayBack` later (the answer's way to the client).
struct TimedDevice
{
    double readyAt;
    std::chrono::milliseconds wayBack;
    ViStatus status;   // what the client's read returns
    const char* bytes; // and with it
    bool endsAfterT;   // the read may end only once the caller's time-out has passed
};

TEST(Vxi11Timeouts, TheDeviceWaitsTheCallersTimeOutAndItsAnswerIsTaken)
{
    const ViUInt32 timeoutMs = 1000;
    // With T = 1000 ms, the first reply is ready at 900 ms, inside the io_timeout. The second
    // would be ready at 2000 ms, so the device gives up at its io_timeout, about 1000 ms, and its
    // answer leaves 100 ms later. The client must still be listening then, to return the "123"
    // along with the time-out.
    const TimedDevice devices[] = {
        {0.9, std::chrono::milliseconds(0), VI_SUCCESS, "late\n", false},
        {2.0, std::chrono::milliseconds(100), VI_ERROR_TMO, "123", true},
    };
    for (const TimedDevice& d : devices) {
        SCOPED_TRACE(testing::Message() << "reply ready at " << d.readyAt << " T");
        // Set in the peer's handler and read by the test. It is declared before the peer, so it
        // outlives the handler that refers to it.
        std::atomic<std::uint32_t> ioTimeout{0};
        HostileVxi11 peer([&](const Call& c) {
            if (c.procedure != DeviceRead)
                return HostileVxi11::Normal(c);
            // Taken before the arguments are decoded, so that the decoding does not lengthen the
            // device's wait.
            const auto came = std::chrono::steady_clock::now();
            ReadParms p;
            Vyr::Visa::Rpc::XdrReader in(c.arguments);
            // An EXPECT, because an ASSERT returns without a value and this lambda has to return
            // an Action.
            EXPECT_TRUE(Decode(in, p));
            ioTimeout = p.ioTimeout;
            const auto ready = std::chrono::milliseconds(static_cast<int>(d.readyAt * timeoutMs));
            const bool inTime = ready <= std::chrono::milliseconds(p.ioTimeout);
            // The device's own pace: its reply, or its time-out, comes when it comes.
            std::this_thread::sleep_until(
                came + (inTime ? ready : std::chrono::milliseconds(p.ioTimeout) + d.wayBack));
            const std::string data = inTime ? "late\n" : "123";
            ReadResp r;
            r.error = inTime ? NoError : IoTimeout;
            r.reason = inTime ? ReasonEnd : 0;
            // Only a pointer into `data` is kept, so `data` must live until Encode has written the
            // results.
            r.data = reinterpret_cast<const std::uint8_t*>(data.data());
            r.size = data.size();
            XdrWriter results;
            Encode(results, r);
            return Action{HostileVxi11::Reply(c.xid, results), false};
        });
        ResourceFile file({peer.ResourceLine()});
        ViSession rm = 0, vi = 0;
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, peer.Name().c_str(), VI_NULL, 2000, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeoutMs));
        ASSERT_EQ(VI_SUCCESS, Write(vi, "Q?\n"));
        ReadResult r{};
        const auto ms = TimeMs([&] { r = Read(vi); });
        EXPECT_EQ(d.status, r.status);
        EXPECT_EQ(d.bytes, r.bytes);
        // The device is given the caller's time-out (less what the call took to start).
        EXPECT_GT(ioTimeout.load(), timeoutMs * 9 / 10);
        // Never more than the caller's time-out, or the device could hold the link longer than the
        // caller allowed.
        EXPECT_LE(ioTimeout.load(), timeoutMs);
        if (d.endsAfterT) {
            EXPECT_GE(ms, timeoutMs);
        }
        EXPECT_LT(ms, timeoutMs + 5000); // with a loaded machine's slack
        viClose(rm);
    }
}

} // namespace

namespace {

/// The device's end of an interrupt channel that floods the client with the smallest
/// records (empty ones, each to be looked at and dropped) faster than it can take them,
/// with a send buffer that keeps the client busy while the flood waits for its turn.
class InterruptFlood
{
public:
    // A thread still joinable when it is destroyed ends the program, so the destructor stops and
    // joins it even when a test leaves early.
    ~InterruptFlood() { Stop(); }

    /// Connects to the client's interrupt listener (on loopback only) and starts.
    bool Start(const RemoteFunc& to)
    {
        if ((to.hostAddress >> 24) != 127 || fd_ >= 0)
            return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(to.hostAddress);
        addr.sin_port = htons(to.hostPort);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int large = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
        // On failure the socket stays in fd_ for Stop to close.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return false;
        // Started last, once fd_ is connected, since Flood uses it without a lock.
        thread_ = std::thread([this] { Flood(); });
        return true;
    }
    /// Waits until the client has fallen behind: the channel is full.
    bool WaitBehind(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before waiting, so a flood that fell behind earlier is not
        // missed; behind_ is never reset.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return behind_; });
    }
    void Stop()
    {
        // The order matters: the thread is told to stop and joined before the socket is closed, so
        // Flood cannot send on a descriptor that has been closed and perhaps reused. A second call
        // finds nothing left to do.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    void Flood()
    {
        std::string calls;
        // An empty record is its four-byte mark alone, so the buffer holds 65536 * 4 = 256 KiB of
        // them and one send carries many.
        for (int i = 0; i < 65536; ++i)
            calls += HostileVxi11::Record({});
        // An upper bound, so that the flood ends even if nobody calls Stop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::size_t at = 0;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            // MSG_DONTWAIT keeps a full channel from blocking the thread, which must see stop_;
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
            // the test program.
            const ssize_t n =
                ::send(fd_, calls.data() + at, calls.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                // A send may stop in the middle of a mark. Going on from that very byte keeps the
                // stream well framed, and the remainder brings the position back to 0 at the end
                // of the buffer.
                at = (at + static_cast<std::size_t>(n)) % calls.size();
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return; // the client closed the channel
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The send buffer has no room left, so the client is not keeping up.
                behind_ = true;
                changed_.notify_all();
            }
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool behind_ = false;
};

TEST(Vxi11HostileInterrupts, CloseEndsWhileTheDeviceFloodsTheInterruptChannel)
{
    // Declared before the peer, whose handler refers to it, and so destroyed after it.
    InterruptFlood flood;
    HostileVxi11 peer([&flood](const Call& c) {
        if (c.procedure != CreateIntrChan)
            return HostileVxi11::Normal(c);
        RemoteFunc to;
        Vyr::Visa::Rpc::XdrReader in(c.arguments);
        XdrWriter r;
        // Decode runs first, and Start only with a decoded address. The channel is connected
        // before the reply goes out, so the client learns of success only once the flood is under
        // way.
        r.I32(Decode(in, to) && flood.Start(to) ? NoError : ChannelNotEstablished);
        return Action{HostileVxi11::Reply(c.xid, r), false};
    });
    ResourceFile file({peer.ResourceLine()});
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, peer.Name().c_str(), VI_NULL, 2000, &vi));
    // Closing before the channel is full would not test a client that has a backlog to get
    // through.
    ASSERT_TRUE(flood.WaitBehind(20000));
    // The close runs apart, so that one that hangs fails the test and is then let go.
    auto closing = std::async(std::launch::async, [vi] { return TimeMs([vi] { viClose(vi); }); });
    const bool ended = closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Stopped before get(), which waits without limit: a close held up by the flood can then
    // finish, and the test fails instead of hanging.
    flood.Stop();
    const long long ms = closing.get();
    EXPECT_TRUE(ended);
    EXPECT_LT(ms, 4000); // the flood went on for 10 s
    viClose(rm);
}

} // namespace

} // namespace test_vxi11_hostile
