// The virtual-reference search from the window's side: Stop leaves no search shown as
// running, and a locked reference says why Seek and Stop wait.
#include "FrontPanelTestSupport.h"

namespace test_virtual_reference {

using AppTest::WaitFor;

class VirtualReferenceTest : public front_panel_test::FrontPanelTest
{
protected:
    static const QString LockedTip;
};

const QString VirtualReferenceTest::LockedTip =
    QStringLiteral("The virtual reference is locked: set Enable to Off to search again.");

TEST_F(VirtualReferenceTest, StopEndsTheSearchWithTheStatusAndProgressOfNoSearch)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    f.ReferenceVirtualStartFreqEdit->setText("500");
    f.ReferenceVirtualStopFreqEdit->setText("2000");
    f.VirtualSeekButton->click();
    // The search runs, and the window shows it running.
    ASSERT_TRUE(WaitFor([&] {
        return StatusLine().rfind("Status: Sweeping...", 0) == 0 &&
               f.ConfigureProgressBar->value() > 0;
    }));
    f.VirtualStopButton->click();
    ASSERT_TRUE(WaitFor(
        [&] { return StatusLine() == "Status: ok" && f.ConfigureProgressBar->value() == 0; }));
    Settle(300);
    EXPECT_EQ(StatusLine(), "Status: ok");
    EXPECT_EQ(f.ConfigureProgressBar->value(), 0);
    EXPECT_EQ(lia.Sim().SweepState(), 0);
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
}

TEST_F(VirtualReferenceTest, WhileTheReferenceIsLockedSeekAndStopSayWhyTheyWait)
{
    Open(0);
    ASSERT_FALSE(HasFatalFailure());
    MainWindowForm& f = Form();
    const QString seekTip = f.VirtualSeekButton->toolTip();
    const QString stopTip = f.VirtualStopButton->toolTip();
    lia.Sim().SetSignal(Vyr::Sim7265::Signal::External(1e-3, 1000.0));
    f.ReferenceVirtualStartFreqEdit->setText("998");
    f.ReferenceVirtualStopFreqEdit->setText("1002");
    f.VirtualSeekButton->click();
    ASSERT_TRUE(
        WaitFor([&] { return f.ReferenceVirtualEnableComboBox->currentIndex() == 1; }, 60000));
    EXPECT_FALSE(f.VirtualSeekButton->isEnabled());
    EXPECT_FALSE(f.VirtualStopButton->isEnabled());
    EXPECT_EQ(f.VirtualSeekButton->toolTip(), seekTip + "\n" + LockedTip);
    EXPECT_EQ(f.VirtualStopButton->toolTip(), stopTip + "\n" + LockedTip);

    // Off: both usable again, with the form's own tips.
    f.ReferenceVirtualEnableComboBox->setCurrentIndex(0);
    EXPECT_TRUE(f.VirtualSeekButton->isEnabled());
    EXPECT_TRUE(f.VirtualStopButton->isEnabled());
    EXPECT_EQ(f.VirtualSeekButton->toolTip(), seekTip);
    EXPECT_EQ(f.VirtualStopButton->toolTip(), stopTip);
}

} // namespace test_virtual_reference
