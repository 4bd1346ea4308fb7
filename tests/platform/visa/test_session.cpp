// Handles, resource managers, resource names, event bookkeeping, the receive buffer and
// the write loop of our VISA layer.
#include "VisaTestSupport.h"
#include "platform/visa/Session.h"
#include "support/FreePort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace test_session {

using namespace VisaTest;
using Vyr::Loopback::Server;

namespace {

// Checks the VISA layer beneath the transports, from the handles callers hold down to the bytes on
// a descriptor. The handle, open and event tests go through the public calls, where a resource
// manager owns the sessions opened from it and a closed handle must be refused from then on. The
// receive buffer is tested without a session, by running two copies through the same random steps
// and demanding equal results. The write loop is tested on bare socket pairs and a
// pseudo-terminal, so that a full, closed or invalid descriptor can be set up at will.
ViStatus Ignore(ViSession, ViEventType, ViEvent, ViAddr)
{
    return VI_SUCCESS;
}

/// Every call that takes a handle, given `vi`; each must answer VI_ERROR_INV_OBJECT.
void ExpectEveryCallRefuses(ViSession vi)
{
    ViByte buf[8];
    // Starts away from zero so that the check after viRead proves the count is cleared even when
    // the handle is refused.
    ViUInt32 n = 7;
    ViUInt16 stb = 0;
    ViUInt32 value = 0;
    ViFindList list = 0;
    ViChar desc[VI_FIND_BUFLEN];
    ViSession out = 0;
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viRead(vi, buf, sizeof buf, &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viWrite(vi, buf, 1, &n));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viFlush(vi, VI_WRITE_BUF));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viReadSTB(vi, &stb));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viClear(vi));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viGpibControlREN(vi, VI_GPIB_REN_ASSERT));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viGetAttribute(vi, VI_ATTR_TMO_VALUE, &value));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, Ignore, nullptr));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, Ignore, nullptr));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR));
    // The other arguments here are usable ones, so the handle is what the call has to object to.
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viFindRsrc(vi, "?*INSTR", &list, &value, desc));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viFindNext(vi, desc));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viOpen(vi, "ASRL1::INSTR", VI_NULL, 0, &out));
    // Comes last, but closing a refused handle must itself be refused, so the order does not
    // change the handle's state.
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viClose(vi));
}

TEST(VisaHandles, UnknownAndClosedHandlesAreRefusedByEveryCall)
{
    // A value no open call has handed out in this test.
    ExpectEveryCallRefuses(0xDEAD0001u);
    // The null handle is a case apart: closing it gives a warning, not the error of an unknown
    // handle.
    EXPECT_EQ(VI_WARN_NULL_OBJECT, viClose(VI_NULL));

    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 0, &vi));
    ASSERT_EQ(VI_SUCCESS, viClose(vi));
    // The manager is still open here, so the refusal comes from closing the session itself.
    ExpectEveryCallRefuses(vi);
    ASSERT_EQ(VI_SUCCESS, viClose(rm));
    // A manager's handle goes through the same list, which covers viFindRsrc and viOpen with a
    // handle that was once right for them.
    ExpectEveryCallRefuses(rm);
}

TEST(VisaHandles, ClosingTheResourceManagerClosesItsSessionsAndFindLists)
{
    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    ASSERT_TRUE(server.StartPty());
    ViSession rm = 0, other = 0, a = 0, b = 0, kept = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    // Each viOpenDefaultRM gives a manager with sessions of its own: a and b belong to rm, kept
    // belongs to other. Closing one must leave the other's sessions alone.
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&other));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 0, &a));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.PtyResourceName().c_str(), VI_NULL, 0, &b));
    ASSERT_EQ(VI_SUCCESS, viOpen(other, server.HislipResourceName().c_str(), VI_NULL, 0, &kept));
    ASSERT_EQ(VI_SUCCESS, viClose(rm));
    // The sessions were never closed by themselves, so this refusal shows that closing rm reached
    // them, over HiSLIP and over the serial port alike.
    EXPECT_EQ(VI_ERROR_INV_OBJECT, Write(a, "A?\n"));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, Write(b, "A?\n"));
    // The session of the other manager still works.
    ASSERT_EQ(VI_SUCCESS, Write(kept, "*IDN?\n"));
    EXPECT_EQ("Vyr,Loopback,0,1.0\n", Read(kept).bytes);
    EXPECT_EQ(VI_SUCCESS, viClose(other));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, Write(kept, "A?\n"));
    // Both HiSLIP clients are gone from the server.
    for (int i = 0; i < 1000; ++i) { // up to 10 s on a loaded machine
        // Counted anew in each pass, because the log holds all entries since the start and a
        // running sum would count the same disconnect twice.
        int disconnects = 0;
        for (const auto& e : server.Log())
            disconnects += e.kind == Vyr::Loopback::LogEntry::Kind::Disconnect;
        // The two are a and kept. Session b is on the pseudo-terminal and is not expected to add a
        // disconnect.
        if (disconnects == 2)
            break;
        usleep(10000);
        // Reached only when the count was not yet right; on the last pass, i is 999 and the test
        // fails instead of leaving the loop quietly.
        ASSERT_LT(i, 999) << "clients were not disconnected";
    }
}

struct NameCase
{
    const char* name;
    ViStatus status;
};

class VisaOpenNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(VisaOpenNames, AnswerTheStatusOfTheirKind)
{
    // The start value is not null, so the check below proves that a failed open overwrites the
    // caller's handle with VI_NULL.
    ViSession rm = 0, vi = 0x1234;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    EXPECT_EQ(GetParam().status, viOpen(rm, GetParam().name, VI_NULL, 0, &vi));
    EXPECT_EQ(VI_NULL, vi);
    viClose(rm);
}

INSTANTIATE_TEST_SUITE_P(
    Names, VisaOpenNames,
    ::testing::Values(NameCase{"GPIB0::12::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"GPIB-VXI0::1::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"PXI0::3-4.0::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"VXI0::1::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"USB0::0x0957::0x0607::MY1::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"TCPIP0::127.0.0.1::inst0::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"TCPIP0::127.0.0.1::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"TCPIP0::127.0.0.1::5025::SOCKET", VI_ERROR_RSRC_NFOUND},
                      NameCase{"visa://127.0.0.1/ASRL1::INSTR", VI_ERROR_MACHINE_NAVAIL},
                      NameCase{"ASRL/dev/null::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"ASRL/dev/no-such-port::INSTR", VI_ERROR_RSRC_NFOUND},
                      NameCase{"TCPIP0::127.0.0.1::hislip0,port::INSTR", VI_ERROR_INV_RSRC_NAME},
                      NameCase{"TCPIP0::127.0.0.1::hislip0,70000::INSTR", VI_ERROR_INV_RSRC_NAME},
                      NameCase{"ASRLx::INSTR", VI_ERROR_INV_RSRC_NAME},
                      NameCase{"ASRL1::INSTR::MORE", VI_ERROR_INV_RSRC_NAME},
                      NameCase{"NOSUCHBUS0::1::INSTR", VI_ERROR_INV_RSRC_NAME},
                      NameCase{"", VI_ERROR_INV_RSRC_NAME}));

TEST(VisaOpen, RefusedConnectionIsAMissingResourceAndLocksAreRefused)
{
    // A port that was free a moment ago: nothing listens there.
    const int freePort = TestSupport::FreeLoopbackPort();
    ASSERT_GT(freePort, 0);
    const std::string name = "TCPIP0::127.0.0.1::hislip0," + std::to_string(freePort) + "::INSTR";
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viOpen(rm, name.c_str(), VI_NULL, 0, &vi));

    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    // The server is listening by now, so the lock mode alone is what is refused; the next open, of
    // the same name, succeeds.
    EXPECT_EQ(VI_ERROR_INV_ACC_MODE,
              viOpen(rm, server.HislipResourceName().c_str(), VI_EXCLUSIVE_LOCK, 0, &vi));
    EXPECT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_LOAD_CONFIG, 0, &vi));
    viClose(rm);
}

TEST(VisaEvents, BookkeepingFollowsTheVisaRules)
{
    Server server(Instrument);
    ASSERT_TRUE(server.StartHislip());
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 0, &vi));
    // Enabling before a handler is installed must fail, so this has to come ahead of the install
    // below.
    EXPECT_EQ(VI_ERROR_HNDLR_NINSTALLED,
              viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    EXPECT_EQ(VI_ERROR_INV_HNDLR_REF, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, nullptr, nullptr));
    EXPECT_EQ(VI_ERROR_INV_EVENT, viInstallHandler(vi, VI_EVENT_TRIG, Ignore, nullptr));
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, Ignore, nullptr));
    // A handler is installed by now, so the mechanism is what is refused. Queuing is a known
    // mechanism that is not supported, whereas 77 is none at all, and the two get different
    // errors.
    EXPECT_EQ(VI_ERROR_NSUP_MECH, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL));
    EXPECT_EQ(VI_ERROR_INV_MECH, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, 77, VI_NULL));
    EXPECT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    // Enabling twice is no error, but a success code of its own tells the caller that nothing
    // changed; disabling twice works the same way.
    EXPECT_EQ(VI_SUCCESS_EVENT_EN, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    EXPECT_EQ(VI_SUCCESS, viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR));
    EXPECT_EQ(VI_SUCCESS_EVENT_DIS, viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR));
    EXPECT_EQ(VI_SUCCESS_EVENT_DIS, viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH));
    // A handler is matched together with its user value: it was installed with a null one, so a
    // value of 1 finds nothing and the installed pair stays for the next call.
    EXPECT_EQ(VI_ERROR_INV_HNDLR_REF,
              viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, Ignore, reinterpret_cast<ViAddr>(1)));
    EXPECT_EQ(VI_SUCCESS, viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, Ignore, nullptr));
    // The wildcard also fails once no handler is left to remove.
    EXPECT_EQ(VI_ERROR_INV_HNDLR_REF,
              viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, VI_ANY_HNDLR, nullptr));
    // Both bits act on the read buffer in different ways, so together they make no valid mask.
    EXPECT_EQ(VI_ERROR_INV_MASK, viFlush(vi, VI_READ_BUF | VI_READ_BUF_DISCARD));
    EXPECT_EQ(VI_SUCCESS, viFlush(vi, VI_WRITE_BUF));
    viClose(rm);
}

TEST(VisaStatus, DescriptionsNameKnownStatusesAndWarnOfUnknownOnes)
{
    ViChar text[VI_FIND_BUFLEN];
    EXPECT_EQ(VI_SUCCESS, viStatusDesc(VI_NULL, VI_ERROR_TMO, text));
    // rfind with position 0 looks at the start of the text only, so this checks a prefix and
    // leaves the wording after it free.
    EXPECT_EQ(0, std::string(text).rfind("VI_ERROR_TMO", 0));
    EXPECT_EQ(VI_WARN_UNKNOWN_STATUS, viStatusDesc(VI_NULL, 0x12345, text));
}

} // namespace

// The receive buffer takes whole runs when no byte can end a message by itself; it must
// stop exactly where taking byte by byte stops (END over the termination character over
// a full buffer), whatever the appends, ENDs, clears and read sizes.
TEST(VisaRxBuffer, RunsStopWhereSingleBytesStop)
{
    using Vyr::Visa::RxBuffer;
    // A fixed seed gives the same steps in every run, so the round and step in a failure message
    // lead back to it.
    std::mt19937 random(7265);
    // Gives 0 to n - 1; n must be above zero.
    const auto pick = [&](int n) { return static_cast<int>(random() % unsigned(n)); };
    // A test that says no to every byte means the same as having none, but it has to be asked byte
    // by byte. Passing it to one buffer and nullptr to the other compares the two ways of taking.
    const std::function<bool(ViByte)> neverEnds = [](ViByte) { return false; };
    for (int round = 0; round < 200; ++round) {
        RxBuffer runs;
        RxBuffer bytes;
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            // Of six equally likely values, two append, one marks an END, one may clear and two
            // take.
            switch (pick(6)) {
            case 0:
            case 1: {
                // Lengths run from 0 to 11, so empty appends are tried too.
                std::vector<ViByte> data(static_cast<std::size_t>(pick(12)));
                // With four possible characters about one in four is a line feed, so the
                // termination character often falls inside a run or at its edge.
                for (ViByte& b : data)
                    b = "ab\n\r"[pick(4)];
                runs.Append(data.data(), data.size());
                bytes.Append(data.data(), data.size());
                break;
            }
            case 2:
                runs.MarkEnd();
                bytes.MarkEnd();
                break;
            case 3:
                // Clears come about once in 120 steps, so the buffers have time to fill and to
                // gather several ENDs.
                if (pick(20) == 0) {
                    runs.Clear();
                    bytes.Clear();
                }
                break;
            default: {
                // From 0 to 15, so reads of no bytes occur and the limit stays below the 16 bytes
                // of the arrays.
                const std::size_t max = static_cast<std::size_t>(pick(16));
                // A value of -1 turns the termination character off, since no byte can equal it.
                const int termChar = pick(2) == 0 ? -1 : '\n';
                // 0xEE is not among the appended characters, so comparing the whole arrays also
                // shows bytes written past the count taken.
                std::vector<ViByte> a(16, 0xEE), b(16, 0xEE);
                std::size_t takenA = 99, takenB = 99;
                const RxBuffer::Stop stopA = runs.Take(a.data(), max, termChar, nullptr, takenA);
                const RxBuffer::Stop stopB = bytes.Take(b.data(), max, termChar, neverEnds, takenB);
                ASSERT_EQ(stopA, stopB);
                ASSERT_EQ(takenA, takenB);
                ASSERT_EQ(a, b);
                // What is left must agree as well, or the next steps would compare buffers in
                // different states.
                ASSERT_EQ(runs.Size(), bytes.Size());
            }
            }
        }
    }
}

// The one write loop of every transport: how each way it can end is told, and what went.
TEST(VisaWriteAll, EveryEndIsToldWithTheBytesThatWent)
{
    using Vyr::Visa::WriteAll;
    using Vyr::Visa::WriteEnd;
    using Vyr::Visa::WritePart;
    const std::string big(4u << 20, 'w'); // more than a socket holds unread
    const Vyr::Platform::Waker woken;
    woken.Wake();
    // Far enough off that a case meant to end for another reason does not end by time-out.
    const auto far = Vyr::Visa::Clock::now() + std::chrono::seconds(60);
    const struct
    {
        const char* name;
        bool unread;     // nobody reads the other end: it fills
        bool peerClosed; // the other end is gone
        bool passed;     // the deadline has passed before the call
        const Vyr::Platform::Waker* waker;
        WriteEnd end;
        bool someWent; // some but not all of it went
    } cases[] = {
        {"room for all", false, false, false, nullptr, WriteEnd::Written, false},
        {"full, the deadline passed: the first write is tried", true, false, true, nullptr,
         WriteEnd::Timeout, true},
        {"full, woken", true, false, false, &woken, WriteEnd::Woken, true},
        {"the peer gone", false, true, false, nullptr, WriteEnd::Lost, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        // The sockets do not block, so a full one hands control back to the loop, which can then
        // look at the deadline and the waker.
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair));
        const Vyr::Platform::Descriptor ours(pair[0]);
        Vyr::Platform::Descriptor theirs(pair[1]);
        if (c.peerClosed)
            theirs.Reset();
        const std::string data = c.unread ? big : "abcd";
        // Each outcome must set the count, so it starts at a value that no case expects.
        std::size_t written = 99;
        // The data goes as two parts, "ab" and "cd" in the short case, and the count covers both
        // together.
        const WriteEnd end =
            WriteAll(ours.Get(), {{data.data(), 2}, {data.data() + 2, data.size() - 2}}, c.waker,
                     c.passed ? Vyr::Visa::Clock::now() : far, written);
        EXPECT_EQ(c.end, end);
        // The socket took what it had room for before the loop stopped. A caller needs this number
        // to know that the message was cut short.
        if (c.someWent) {
            EXPECT_GT(written, 0u);
            EXPECT_LT(written, data.size());
        } else if (c.end == WriteEnd::Written) {
            EXPECT_EQ(data.size(), written);
            // The zeros after the four bytes read end the string for the comparison.
            char back[8] = {};
            EXPECT_EQ(4, ::read(theirs.Get(), back, sizeof back));
            EXPECT_STREQ("abcd", back); // the parts in order
        } else {
            EXPECT_EQ(0u, written);
        }
    }

    // A terminal whose other side is gone (a pseudo-terminal without its master) is lost;
    // a descriptor that is none fails.
    Vyr::Platform::Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.Valid());
    char name[128];
    // The terminal side can be opened only after access is granted and the lock is taken off.
    ASSERT_EQ(0, ::grantpt(master.Get()));
    ASSERT_EQ(0, ::unlockpt(master.Get()));
    ASSERT_EQ(0, ::ptsname_r(master.Get(), name, sizeof name));
    const Vyr::Platform::Descriptor terminal(
        ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(terminal.Valid());
    // The master is closed after the terminal side was opened, as that open needs a living master.
    // Writes to the terminal fail from here on.
    master.Reset();
    std::size_t written = 99;
    EXPECT_EQ(WriteEnd::Lost, WriteAll(terminal.Get(), {{"x", 1}}, nullptr, far, written));
    // A bad descriptor is told apart from a lost connection: it is an error in the call, not the
    // other side going away.
    EXPECT_EQ(WriteEnd::Failed, WriteAll(-1, {{"x", 1}}, nullptr, far, written));
    EXPECT_EQ(0u, written);
}

} // namespace test_session
