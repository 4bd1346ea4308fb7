// The loopback server's VXI-11 locks, driven by a client written from the protocol: a
// link that holds its device's lock keeps the other links out of it (at once, or after
// their lock time-out), until it unlocks or its link goes; a wait for the lock ends when
// the lock is released or the call is aborted.
#include "Vxi11Client.h"
#include "tools/loopback/Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace test_loopback_vxi11 {

using namespace Vyr::Loopback;
using namespace Vyr::Visa::Vxi11;
using ToolsTest::Vxi11Client;
using ToolsTest::Word;

namespace {

Reply Echo(const std::string& line)
{
    if (line.rfind("ECHO ", 0) == 0)
        return Reply::Text(line.substr(5));
    return Reply::None();
}

class LoopbackVxi11Lock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.StartVxi11({"inst0", "gpib0,5"}));
        a = std::make_unique<Vxi11Client>(server.Vxi11Port());
        b = std::make_unique<Vxi11Client>(server.Vxi11Port());
        ASSERT_EQ(NoError, a->CreateLink("inst0", lidA, false, 0, &abortPort));
        ASSERT_EQ(NoError, b->CreateLink("INST0", lidB)); // the same device
        server.ClearLog();
    }

    std::int32_t Lock(Vxi11Client& c, std::int32_t lid, std::uint32_t flags = 0,
                      std::uint32_t timeoutMs = 0)
    {
        return c.Call(DeviceLock, {Word(lid), flags, timeoutMs});
    }
    std::int32_t Unlock(Vxi11Client& c, std::int32_t lid)
    {
        return c.Call(DeviceUnlock, {Word(lid)});
    }

    Server server{Echo};
    std::unique_ptr<Vxi11Client> a, b;
    std::int32_t lidA = 0, lidB = 0;
    std::uint32_t abortPort = 0;
};

TEST_F(LoopbackVxi11Lock, AHeldLockKeepsOtherLinksOutUntilItIsReleased)
{
    ASSERT_EQ(NoError, Lock(*a, lidA));
    EXPECT_EQ(NoError, Lock(*a, lidA)); // the holder keeps it
    // Every call of another link that takes the lock flags fails without them.
    const struct
    {
        const char* name;
        std::uint32_t procedure;
        Vyr::Visa::Rpc::XdrWriter arguments;
    } refused[] = {
        {"write", DeviceWrite,
         [&] {
             Vyr::Visa::Rpc::XdrWriter w = Vxi11Client::Words({Word(lidB), 1000, 0, FlagEnd});
             w.String("ECHO b\n");
             return w;
         }()},
        {"read", DeviceRead, Vxi11Client::ReadArguments(lidB, 1000)},
        {"readstb", DeviceReadStb, Vxi11Client::Words({Word(lidB), 0, 0, 1000})},
        {"trigger", DeviceTrigger, Vxi11Client::Words({Word(lidB), 0, 0, 1000})},
        {"clear", DeviceClear, Vxi11Client::Words({Word(lidB), 0, 0, 1000})},
        {"remote", DeviceRemote, Vxi11Client::Words({Word(lidB), 0, 0, 1000})},
        {"local", DeviceLocal, Vxi11Client::Words({Word(lidB), 0, 0, 1000})},
        {"lock", DeviceLock, Vxi11Client::Words({Word(lidB), 0, 0})},
    };
    for (const auto& c : refused)
        EXPECT_EQ(DeviceLocked, b->Call(c.procedure, c.arguments)) << c.name;
    EXPECT_EQ(NoLockHeld, Unlock(*b, lidB));
    EXPECT_EQ(std::vector<std::string>{}, server.LogText()); // none reached the device

    // Another device of the server is not locked, and the holder goes on.
    std::int32_t other = 0;
    ASSERT_EQ(NoError, b->CreateLink("gpib0,5", other));
    EXPECT_EQ(NoError, b->Write(other, "ECHO other\n"));
    EXPECT_EQ(NoError, a->Write(lidA, "ECHO a\n"));
    std::string data;
    EXPECT_EQ(NoError, a->Read(lidA, data, 1000));
    EXPECT_EQ("a\n", data);

    EXPECT_EQ(NoError, Unlock(*a, lidA));
    EXPECT_EQ(NoLockHeld, Unlock(*a, lidA));
    EXPECT_EQ(NoError, b->Write(lidB, "ECHO b\n"));
    EXPECT_EQ(NoError, b->Read(lidB, data, 1000));
    EXPECT_EQ("b\n", data);
}

TEST_F(LoopbackVxi11Lock, AWaitForTheLockEndsAtItsTimeOutOrWhenTheLockGoes)
{
    ASSERT_EQ(NoError, Lock(*a, lidA));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DeviceLocked, Lock(*b, lidB, FlagWaitLock, 300));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(290));

    // A write that waits goes through once the holder unlocks.
    std::uint32_t xid = b->Send(DeviceWrite, [&] {
        Vyr::Visa::Rpc::XdrWriter w =
            Vxi11Client::Words({Word(lidB), 1000, Vxi11Client::kWaitMs, FlagWaitLock | FlagEnd});
        w.String("ECHO waited\n");
        return w;
    }());
    EXPECT_EQ(NoError, Unlock(*a, lidA));
    EXPECT_EQ(NoError, b->ErrorOf(xid));

    // A lock that waits is granted when the holder's link is destroyed.
    ASSERT_EQ(NoError, Lock(*a, lidA));
    xid = b->Send(DeviceLock, {Word(lidB), FlagWaitLock, Vxi11Client::kWaitMs});
    EXPECT_EQ(NoError, a->Call(DestroyLink, {Word(lidA)}));
    EXPECT_EQ(NoError, b->ErrorOf(xid));

    // A link made with the lock is refused while another link holds it.
    Vxi11Client c(server.Vxi11Port());
    std::int32_t lidC = 0;
    EXPECT_EQ(DeviceLocked, c.CreateLink("inst0", lidC, true, 0));
    EXPECT_EQ(DeviceLocked, c.CreateLink("inst0", lidC, true, 200));
    EXPECT_EQ(NoError, Unlock(*b, lidB));
    ASSERT_EQ(NoError, c.CreateLink("inst0", lidC, true, 0));
    EXPECT_EQ(DeviceLocked, b->Write(lidB, "ECHO b\n"));
}

TEST_F(LoopbackVxi11Lock, AbortEndsAWaitForTheLock)
{
    ASSERT_EQ(NoError, Lock(*a, lidA));
    const std::uint32_t xid = b->Send(DeviceLock, {Word(lidB), FlagWaitLock, 0xFFFFFFFFu});
    Vxi11Client abort(static_cast<std::uint16_t>(abortPort));
    EXPECT_EQ(NoError, abort.Abort(lidB));
    EXPECT_EQ(Aborted, b->ErrorOf(xid));
    EXPECT_EQ(DeviceLocked, Lock(*b, lidB)); // still A's
}

} // namespace

} // namespace test_loopback_vxi11
