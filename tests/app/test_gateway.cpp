// The program finds and opens a 726x that sits behind a LAN-to-GPIB gateway (the
// simulated one over VXI-11, listed as scripts/run.sh lists it), on the offscreen platform.
#include "AppTestSupport.h"
#include "app/MainWindow.h"
#include "app/forms/MainWindowForm.h"

namespace test_gateway {

using AppTest::WaitFor;
using AppTest::Workspace;

namespace {

TEST(GatewayAmplifier, IsFoundOnTheTcpipBusAndOpened)
{
    Workspace workspace;
    Vyr::Sim7265::SimServer lia;
    ASSERT_TRUE(lia.StartVxi11());
    workspace.ListResources({lia.Vxi11ResourceLine()});
    MainWindow window(nullptr, workspace.SettingsFile());
    ASSERT_TRUE(WaitFor([&] { return window.io->driver->IsOpen(); }));
    const MainWindowForm& f = *window.form;
    ASSERT_EQ(1, f.InstrumentComboBox->count());
    EXPECT_EQ("7265 #0 TCPIP", f.InstrumentComboBox->currentText().toStdString());
    const auto lines = lia.Instrument().ReceivedLines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "ID"));
}

} // namespace

} // namespace test_gateway
