// The data-acquisition kind: its texts and model table, and drivers made for scripted
// instruments that a scan finds by their "*IDN?".
#include "InstrumentTestSupport.h"
#include "framework/instruments/DaqInstrument.h"
#include "framework/instruments/measurement/Hp34970.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test_daq_instrument {

using namespace InstrumentTest;
using namespace TestSupport;
using Vyr::Loopback::ScriptedInstrument;

/// One scripted instrument on the bus, in the resource file's order: its "*IDN?" and
/// whether the kind lists it. The listed rows are the kind's model table, in this order:
/// a new model is one row.
struct OnBus
{
    const char* maker;
    const char* model;
    const char* serial;
    const char* firmware;
    bool listed;
};

const std::vector<OnBus> kBus = {
    {"HEWLETT-PACKARD", "34970A", "US1", "13-2-2", true},
    {"Agilent Technologies", "34972A", "MY2", "1.17", true},
    {"HEWLETT-PACKARD", "34401A", "US3", "11-5-2", false}, // a multimeter: not a Daq
};

TEST(DaqInstrument, MakesA34970DriverForEachOfItsModels)
{
    Bus<OnBus> bus(kBus, [](const OnBus& row, ScriptedInstrument& s) {
        s.SetIdentity(row.maker, row.model, row.serial, row.firmware);
        s.SetStrict(false); // the scan's identification, the driver's detection
    });
    ASSERT_TRUE(bus.started);
    std::vector<std::string> models, descriptions;
    for (const OnBus* row : RowsOf(kBus, [](const OnBus& r) { return r.listed; })) {
        models.push_back(row->model);
        descriptions.push_back(BusDescription(row->model, row->serial));
    }

    Vyr::DaqInstrument kind;
    EXPECT_EQ("No Daqs detected", kind.NothingDiscoveredText());
    EXPECT_EQ("Invalid Daq specified", kind.NotUsableText());
    try {
        delete kind.GetDriver(std::size_t{0});
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("No Daqs detected", e.what());
    }

    ASSERT_TRUE(ScanUntilListed(kind, descriptions));
    EXPECT_EQ(models, std::vector<std::string>(kind.models.begin(), kind.models.end()));
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        SCOPED_TRACE(descriptions[i]);
        std::unique_ptr<Vyr::VisaDaqBase> driver(kind.GetDriver(i));
        ASSERT_NE(nullptr, dynamic_cast<Vyr::Hp34970*>(driver.get()));
        EXPECT_EQ(*kind.GetResource(i), driver->CopyResources().at(0));
    }

    // The driver opens the instrument it was made for and detects its modules there: one
    // module, two empty slots and the DMM's relay count.
    std::unique_ptr<Vyr::VisaDaqBase> driver(kind.GetDriver(std::size_t{0}));
    Vyr::Hp34970& daq = dynamic_cast<Vyr::Hp34970&>(*driver);
    ScriptedInstrument& a = bus.Of(kBus.front());
    ExchangeCheck check(a, [&](const std::string& q) {
        return daq.IsOpen() ? daq.Query(q) : std::string(ScriptedInstrument::kSyncReply);
    });
    RunCases(a, check,
             {{"open",
               Bytes([&] {
                   daq.Open();
                   return daq.IsOpen() ? daq.mainframe.modules.at(100).type : "closed";
               }),
               {"*SRE?",
                "*SRE 0",
                "*OPC?",
                {"SYSTem:CTYPe? 100", "HEWLETT-PACKARD,34907A,0,1.0"},
                {"SYSTem:CTYPe? 200", "0,0,0,0"},
                {"SYSTem:CTYPe? 300", "0,0,0,0"},
                {"DIAGnostic:DMM:CYCLes?", "0"}},
               "HEWLETT-PACKARD,34907A,0,1.0"}});
}

} // namespace test_daq_instrument
