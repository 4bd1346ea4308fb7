// The switch-matrix and delay-line kinds over scripted instruments that a scan finds by
// their "*IDN?": each kind lists only its own models, and the driver it makes for a
// Colby delay line takes the range its identification left in the option text.
#include "framework/instruments/DelayLineInstrument.h"
#include "framework/instruments/MuxInstrument.h"
#include "framework/instruments/measurement/ColbyPdl.h"
#include "framework/instruments/measurement/Ex7000.h"

#include "InstrumentTestSupport.h"
#include "measurement/DelayLineTestSupport.h"
#include "support/DriverCase.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace test_switch_and_delay_kinds {

using namespace InstrumentTest;
using namespace TestSupport;
using Vyr::Loopback::ScriptedInstrument;

class SwitchAndDelayKindsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pdl10.SetIdentity("Colby Instruments", "PDL 10A", "S1", "1.0");
        pdl100.SetIdentity("Colby Instruments", "PDL-100A-625PS", "S2", "1.0");
        cpdl100.SetIdentity("Colby Instruments", "CPDL-100A-20NS-250PS", "S3", "1.0");
        mux.SetIdentity("Maker", "EX7204L", "S4", "1.0");
        std::vector<std::string> names;
        for (ScriptedInstrument* s : {&pdl10, &pdl100, &cpdl100, &mux}) {
            ASSERT_TRUE(s->StartHislip());
            names.push_back(s->HislipResourceName());
        }
        pdl10.On("MODE 625PS");
        mux.OnPattern("ROUTe:(CLOSe|OPEN)\\(@[KR0-9_:,]*\\)", {});
        mux.On("ROUTe:MODule:WAIT");
        file.Write(names);
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    void TearDown() override { Vyr::VisaScpi::ClearDiscoveredResources(); }

    ScriptedInstrument pdl10, pdl100, cpdl100, mux;
    ResourceFile file;
};

TEST_F(SwitchAndDelayKindsTest, BeforeAScanEachKindSaysNothingWasFound)
{
    Vyr::MuxInstrument muxes;
    Vyr::DelayLineInstrument lines;
    try {
        delete muxes.GetDriver(std::size_t{0});
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("No multiplexers detected", e.what());
    }
    try {
        delete lines.GetDriver(std::size_t{0});
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("No delay lines detected", e.what());
    }
    EXPECT_EQ("Invalid multiplexer specified", muxes.NotUsableText());
    EXPECT_EQ("Invalid delay line specified", lines.NotUsableText());
}

TEST_F(SwitchAndDelayKindsTest, TheDelayLineKindMakesEachModelsDriverWithItsRange)
{
    Vyr::DelayLineInstrument lines;
    ASSERT_TRUE(ScanUntilListed(lines, 3));
    EXPECT_EQ((std::vector<std::string>{"PDL 10A", "CPDL-100A", "PDL-100A"}),
              std::vector<std::string>(lines.models.begin(), lines.models.end()));
    const struct
    {
        const char* model;
        ScriptedInstrument& unit;
        std::function<bool(Vyr::VisaDelayLineBase*)> isDriver;
        WireLines open;
        const char* state;
    } cases[] = {
        {"PDL 10A",
         pdl10,
         [](auto* d) { return dynamic_cast<Vyr::Pdl10*>(d) != nullptr; },
         {"MODE 625PS"},
         "normal 5e-13 0-6.25e-10"},
        // Option "-625PS".
        {"PDL-100A",
         pdl100,
         [](auto* d) { return dynamic_cast<Vyr::Pdl100*>(d) != nullptr; },
         {{"MODE?", "625PS"}},
         "normal 5e-13 0-6.25e-10"},
        // Option "-20NS-250PS".
        {"CPDL-100A",
         cpdl100,
         [](auto* d) { return dynamic_cast<Vyr::Cpdl100*>(d) != nullptr; },
         {},
         "normal 2.5e-10 0-2e-08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const std::vector<Vyr::ResourceRecord> found = lines.scpi.CopyResources();
        const auto r = std::find_if(found.begin(), found.end(), [&](const Vyr::ResourceRecord& x) {
            return x.model == c.model;
        });
        ASSERT_NE(found.end(), r);
        std::unique_ptr<Vyr::VisaDelayLineBase> d(lines.GetDriver(*r));
        ASSERT_NE(nullptr, d);
        EXPECT_TRUE(c.isDriver(d.get()));
        // The open syncs through the driver's own session.
        ExchangeCheck check(c.unit);
        RunCases(
            c.unit, check,
            {{"open", Bytes([&] { return DelayLineTest::OpenedState(*d); }), c.open, c.state}});
    }
}

TEST_F(SwitchAndDelayKindsTest, TheSwitchKindListsTheEx7204LAlone)
{
    Vyr::MuxInstrument muxes;
    ASSERT_TRUE(ScanUntilListed(muxes, 1));
    EXPECT_EQ((std::vector<std::string>{"EX7204L #S4 TCPIP"}), Descriptions(muxes));
    std::unique_ptr<Vyr::VisaMuxBase> d(muxes.GetDriver(std::size_t{0}));
    ASSERT_NE(nullptr, dynamic_cast<Vyr::Ex7204*>(d.get()));
    d->Open();
    ASSERT_TRUE(d->IsOpen());
    ExchangeCheck check(mux, [&](const std::string& q) { return d->Query(q); });
    RunCases(mux, check,
             CasesOf(
                 std::vector<DriverRow<Vyr::VisaMuxBase>>{
                     {"select in a pair",
                      Do([](auto& m) { m.SelectPosition(0, 1); }),
                      {"ROUTe:OPEN(@K1_1,K1_2)", "ROUTe:MODule:WAIT", "ROUTe:CLOSe(@K1_2)",
                       "ROUTe:MODule:WAIT"}},
                 },
                 *d));
    // The delay lines' models are no switch units.
    EXPECT_FALSE(muxes.IsRegistered("PDL 10A"));
}

} // namespace test_switch_and_delay_kinds
