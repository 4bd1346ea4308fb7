// The scripted instrument on the VXI-11 gateway device and on a raw socket: the IEEE
// 488.2 completion cycle (a held operation, "*OPC" and "*OPC?", the service request on
// the interrupt channel) and the status byte a socket asks for.
#include "platform/visa/TransportTestSupport.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

namespace test_scripted_transports {

using namespace Vyr::Loopback;
using VisaTest::ReadResult;
using VisaTest::ResourceFile;
using VisaTest::SrqCounter;

namespace {

TEST(ScriptedVxi11, CompletionCycleEndsWithAServiceRequestOnTheInterruptChannel)
{
    ScriptedInstrument inst;
    inst.SetOperation("INIT", Operation::Held());
    ASSERT_TRUE(inst.Transport().StartVxi11({"gpib0,9"}));
    ResourceFile file({inst.Transport().Vxi11ResourceLine()});
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS,
              viOpen(rm, inst.Transport().Vxi11ResourceName().c_str(), VI_NULL, 2000, &vi));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000));
    SrqCounter srq;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, SrqCounter::Handler, &srq));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));

    for (const char* line : {"*ESE 1\n", "*SRE 32\n", "INIT\n", "*OPC\n", "*OPC?\n"})
        ASSERT_EQ(VI_SUCCESS, VisaTest::Write(vi, line));
    ASSERT_TRUE(inst.WaitForHandled(5, 10000));
    EXPECT_EQ(0, inst.StatusByte()); // held
    ASSERT_TRUE(inst.Release());
    const ReadResult opc = VisaTest::Read(vi); // the deferred "*OPC?"
    EXPECT_EQ(VI_SUCCESS, opc.status);
    EXPECT_EQ("1\n", opc.bytes);
    ASSERT_TRUE(srq.WaitFor(1, 10000));
    {
        std::lock_guard<std::mutex> lock(srq.mutex);
        EXPECT_EQ(0x60, srq.stb); // event summary with RQS
    }
    viClose(rm); // before `srq` goes
}

TEST(ScriptedSocket, StatusByteIsTheModelsAnswerToStbQuery)
{
    ScriptedInstrument inst;
    ASSERT_TRUE(inst.Transport().StartSocket());
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS,
              viOpen(rm, inst.Transport().SocketResourceName().c_str(), VI_NULL, 2000, &vi));
    ASSERT_EQ(VI_SUCCESS, VisaTest::Write(vi, "*ESE 1;*SRE 32;*OPC\n"));
    ViUInt16 stb = 0;
    ASSERT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(0x60, stb & 0x60);
    viClose(rm);
}

} // namespace

} // namespace test_scripted_transports
