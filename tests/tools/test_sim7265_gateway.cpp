// The simulated 726x as a GPIB amplifier behind a LAN-to-GPIB gateway (VXI-11), through
// our VISA client: replies, the serial poll, and a slow command's completion reported as a
// service request on the interrupt channel.
#include "platform/visa/visa.h"
#include "tools/sim7265/SimServer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace test_sim7265_gateway {

using namespace Vyr::Sim7265;

namespace {

struct Srq
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> stbs;

    static ViStatus Handler(ViSession vi, ViEventType, ViEvent, ViAddr user)
    {
        auto* self = static_cast<Srq*>(user);
        ViUInt16 stb = 0;
        viReadSTB(vi, &stb);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->stbs.push_back(stb);
        self->cv.notify_all();
        return VI_SUCCESS;
    }
};

class Sim7265Gateway : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Simulator::Options o;
        o.manualTime = true;
        lia = std::make_unique<SimServer>(o);
        ASSERT_TRUE(lia->StartVxi11(7));
        file = "/tmp/vyr-gateway-" + std::to_string(::getpid()) + ".rsrc";
        std::ofstream(file) << lia->Vxi11ResourceLine() << "\n";
        ::setenv("VYR_VISA_RESOURCES", file.c_str(), 1);
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, lia->Vxi11ResourceName().c_str(), VI_NULL, 2000, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    }
    void TearDown() override
    {
        viClose(rm);
        ::unsetenv("VYR_VISA_RESOURCES");
        ::unlink(file.c_str());
    }

    void Write(const std::string& line)
    {
        const std::string bytes = line + "\n";
        ViUInt32 n = 0;
        ASSERT_EQ(VI_SUCCESS, viWrite(vi, reinterpret_cast<ViConstBuf>(bytes.data()),
                                      ViUInt32(bytes.size()), &n));
        ASSERT_TRUE(lia->WaitForLines(++sent, 2000)) << line;
    }
    std::string Query(const std::string& line)
    {
        Write(line);
        ViByte buf[256];
        ViUInt32 n = 0;
        EXPECT_EQ(VI_SUCCESS, viRead(vi, buf, sizeof buf, &n));
        return std::string(reinterpret_cast<const char*>(buf), n);
    }

    std::unique_ptr<SimServer> lia;
    std::string file;
    ViSession rm = VI_NULL, vi = VI_NULL;
    std::size_t sent = 0;
};

TEST_F(Sim7265Gateway, AnswersAtItsGpibAddressAndTheSerialPoll)
{
    EXPECT_EQ("TCPIP0::127.0.0.1::gpib0,7::INSTR", lia->Vxi11ResourceName());
    EXPECT_EQ("7265\r\n", Query("ID"));
    Write("TC 5");
    EXPECT_EQ("5\r\n", Query("TC"));
    ViUInt16 stb = 0;
    ASSERT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(kCommandDone, stb);
    ViSession other = VI_NULL; // no instrument at another address of the gateway
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND,
              viOpen(rm, "TCPIP0::127.0.0.1::gpib0,8::INSTR", VI_NULL, 2000, &other));
}

TEST_F(Sim7265Gateway, SlowCommandCompletionArrivesAsAServiceRequest)
{
    Srq srq;
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_SERVICE_REQ, Srq::Handler, &srq));
    ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL));
    lia->Instrument().SetSignal(Signal::Loopback(1e-3));
    lia->Instrument().SetBusyTime("AS", 2.0);
    Write("MSK 1"); // a request when a command is done
    Write("AS");
    lia->Instrument().StepTime(2.5);
    // Setting the mask may raise one already (the last command is done); the one that
    // counts reads the completion with RQS.
    const int done = kCommandDone | kServiceRequest;
    {
        std::unique_lock<std::mutex> lock(srq.mutex);
        EXPECT_TRUE(srq.cv.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::any_of(srq.stbs.begin(), srq.stbs.end(),
                               [&](int stb) { return (stb & done) == done; });
        }));
    }
    viClose(vi); // no handler runs after this, while `srq` lives
}

} // namespace

} // namespace test_sim7265_gateway
