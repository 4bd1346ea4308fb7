// The discovery-options dialog says, per bus, what the VISA layer of this platform reaches
// there and which buses it does not reach.
#include "app/forms/VisaDiscoveryDialog.h"

#include <QListWidget>
#include <gtest/gtest.h>

namespace test_discovery_buses {

namespace {

TEST(DiscoveryBuses, EachBusTellsWhetherItIsReachedHere)
{
    VisaDiscoveryDialog dialog(nullptr, Vyr::DiscoverySettings(63, ""));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("BusList"));
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(6, list->count());
    const bool reached[] = {true, true, false, true, false, false}; // USB ... VXI
    for (int i = 0; i < 6; ++i) {
        const QString tip = list->item(i)->toolTip();
        EXPECT_FALSE(tip.isEmpty()) << i;
        EXPECT_EQ(!reached[i], tip.startsWith(QStringLiteral("Not available"))) << i;
    }
    EXPECT_TRUE(list->item(1)->toolTip().contains(QStringLiteral("VXI-11")));
    EXPECT_TRUE(list->item(2)->toolTip().contains(QStringLiteral("gateway")));
}

} // namespace

} // namespace test_discovery_buses
