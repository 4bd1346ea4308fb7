// The 726x driver on a GPIB amplifier behind a LAN-to-GPIB gateway (the simulated one over
// VXI-11): it opens, sets and reads back.
#include "Sr7265TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace test_gateway {

namespace {

TEST(Sr7265Gateway, OpensSetsAndReadsBackThroughTheGateway)
{
    Vyr::Sim7265::SimServer server;
    ASSERT_TRUE(server.StartVxi11());
    const std::string file = "/tmp/vyr-lia-gateway-" + std::to_string(::getpid()) + ".rsrc";
    std::ofstream(file) << server.Vxi11ResourceLine() << "\n";
    ::setenv("VYR_VISA_RESOURCES", file.c_str(), 1);
    {
        Vyr::SR7265 lia;
        Sr7265Test::Select(lia, server.Vxi11ResourceName());
        lia.Open();
        ASSERT_TRUE(lia.IsOpen());
        lia.filters.SetTimeConstant(0, 12);
        EXPECT_EQ(12, lia.filters.GetTimeConstant(0));
        lia.Close();
    }
    const auto lines = server.Instrument().ReceivedLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("MSK 0", lines.front());
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "TC 12"));
    ::unsetenv("VYR_VISA_RESOURCES");
    ::unlink(file.c_str());
}

} // namespace

} // namespace test_gateway
