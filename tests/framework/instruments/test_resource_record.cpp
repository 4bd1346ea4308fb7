// Resource records, bus names and the filters and picks over a session's resource list.
#include "framework/core/StringList.h"
#include "framework/instruments/VisaScpi.h"

#include <gtest/gtest.h>

namespace test_resource_record {

namespace {

// Sets busName from the same number as interfaceType, so the two cannot disagree and Description()
// ends in the matching bus.
Vyr::ResourceRecord Rec(const std::string& name, const std::string& model,
                        const std::string& serial, int type = Vyr::InterfaceUsb)
{
    Vyr::ResourceRecord r;
    r.resourceName = name;
    r.model = model;
    r.serial = serial;
    r.interfaceType = type;
    r.busName = Vyr::BusNameOf(type);
    return r;
}

// Reduces the session's list to its names in list order, so one comparison checks both which
// records are left and their sequence.
std::vector<std::string> Names(Vyr::VisaScpi& s)
{
    std::vector<std::string> names;
    for (const auto& r : s.CopyResources())
        names.push_back(r.resourceName);
    return names;
}

TEST(ResourceRecord, DescriptionBusNamesAndEquality)
{
    EXPECT_EQ("7265 #0 GPIB",
              Rec("GPIB0::12::INSTR", "7265", "0", Vyr::InterfaceGpib).Description());
    // An empty serial leaves the "#" in place, with nothing between it and the blank.
    EXPECT_EQ("33220A # USB", Rec("u", "33220A", "").Description());
    const char* names[] = {"Unknown", "GPIB", "VXI", "GPIB_VXI", "ASRL", "PXI", "TCPIP", "USB"};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(names[t], Vyr::VisaScpi::BusName(t));
    // Numbers on either side of 0 to 7 give the same text as type 0.
    EXPECT_EQ("Unknown", Vyr::VisaScpi::BusName(8));
    EXPECT_EQ("Unknown", Vyr::VisaScpi::BusName(-1));
    // The same description at two addresses is two resources.
    EXPECT_EQ(Rec("a", "7265", "0"), Rec("a", "7265", "0"));
    EXPECT_NE(Rec("a", "7265", "0"), Rec("b", "7265", "0"));
    EXPECT_NE(Rec("a", "7265", "0"), Rec("a", "7265", "1"));
}

class ResourceListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // u1 and u2 share a model, u1 and u4 share a serial, so neither field alone picks out one
        // record.
        source.SetResources({Rec("u1", "33220A", "MY1"), Rec("u2", "33220A", "MY2"),
                             Rec("u3", "DG1022", "DG9"), Rec("u4", "34401A", "MY1")});
    }
    Vyr::VisaScpi source;
    Vyr::VisaScpi driver;
};

TEST_F(ResourceListTest, FiltersKeepMatchingModelsAndSerials)
{
    Vyr::StringList models;
    // Lower case finds DG1022, and "34401" finds 34401A: case is ignored and part of a model is
    // enough.
    models.Append("dg1022");
    models.Append("34401");
    driver.SetResources(source.CopyResources());
    EXPECT_TRUE(driver.FilterResources(models, ""));
    EXPECT_EQ((std::vector<std::string>{"u3", "u4"}), Names(driver));

    // A filter removes records from the driver's own list, so each step reloads it from the
    // untouched source.
    driver.SetResources(source.CopyResources());
    EXPECT_TRUE(driver.FilterResourcesByModel("33220A", "MY2"));
    EXPECT_EQ((std::vector<std::string>{"u2"}), Names(driver));

    // A matching model whose serial is filtered out still counts as matched.
    driver.SetResources(source.CopyResources());
    EXPECT_TRUE(driver.FilterResourcesByModel("DG1022", "XX"));
    EXPECT_TRUE(Names(driver).empty());

    driver.SetResources(source.CopyResources());
    // An empty model list matches nothing; it does not mean "keep all".
    EXPECT_FALSE(driver.FilterResources(Vyr::StringList(), ""));
    EXPECT_TRUE(Names(driver).empty());
}

TEST_F(ResourceListTest, APickKeepsTheChosenRecordAndSelectsIt)
{
    // The argument counts in the source's list. Only u2 is kept here, so position 1 there becomes
    // index 0 in the driver.
    EXPECT_TRUE(driver.SelectResourceFrom(source, 1));
    EXPECT_EQ((std::vector<std::string>{"u2"}), Names(driver));
    EXPECT_EQ(0, driver.GetResourceIndex());
    ASSERT_NE(nullptr, driver.GetSelectedResource());
    EXPECT_EQ("u2", driver.GetSelectedResource()->resourceName);

    // Two records that only differ in address: the index follows the pick.
    source.SetResources({Rec("g1", "7265", "0"), Rec("g2", "7265", "0")});
    EXPECT_TRUE(driver.SelectResourceFrom(source, 1));
    EXPECT_EQ(1, driver.GetResourceIndex());
    EXPECT_EQ("g2", driver.GetSelectedResource()->resourceName);

    // With two records 0 and 1 are valid, and 2 is the first position past the end. A refused pick
    // leaves the earlier selection standing.
    for (int bad : {-1, 2, 100}) {
        EXPECT_FALSE(driver.SelectResourceFrom(source, bad));
        EXPECT_EQ(1, driver.GetResourceIndex());
    }
    driver.SetResourceIndex(5);
    EXPECT_EQ(nullptr, driver.GetSelectedResource());
}

} // namespace

} // namespace test_resource_record
