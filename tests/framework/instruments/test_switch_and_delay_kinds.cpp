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

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace test_switch_and_delay_kinds {

using namespace InstrumentTest;
using namespace TestSupport;
using Vyr::Loopback::ScriptedInstrument;

/// One scripted instrument on the bus, in the resource file's order: its maker, model and
/// serial as "*IDN?" names them, the model text its kind lists it under (a Colby range
/// option cut off), its driver class, and what it answers beyond "*IDN?". For a delay line
/// also the lines of its driver's open and the state the driver holds then. The listed
/// texts of one kind's rows are its model table, in this order: a new model is one row.
struct OnBus
{
    const char* maker;
    const char* model;
    const char* serial;
    const char* kind; // "delay lines" or "switches"
    const char* listedAs;
    const std::type_info* driver;
    std::function<void(ScriptedInstrument&)> knows = {};
    WireLines open = {};
    const char* state = nullptr;
};

const char* const DelayLines = "delay lines";
const char* const Switches = "switches";

const std::vector<OnBus> kBus = {
    {"Colby Instruments",
     "PDL 10A",
     "S1",
     DelayLines,
     "PDL 10A",
     &typeid(Vyr::Pdl10),
     [](ScriptedInstrument& i) { i.On("MODE 625PS"); },
     {"MODE 625PS"},
     "normal 5e-13 0-6.25e-10"},
    // Option "-20NS-250PS".
    {"Colby Instruments",
     "CPDL-100A-20NS-250PS",
     "S3",
     DelayLines,
     "CPDL-100A",
     &typeid(Vyr::Cpdl100),
     {},
     {},
     "normal 2.5e-10 0-2e-08"},
    // Option "-625PS".
    {"Colby Instruments",
     "PDL-100A-625PS",
     "S2",
     DelayLines,
     "PDL-100A",
     &typeid(Vyr::Pdl100),
     {},
     {{"MODE?", "625PS"}},
     "normal 5e-13 0-6.25e-10"},
    {"Maker", "EX7204L", "S4", Switches, "EX7204L", &typeid(Vyr::Ex7204),
     [](ScriptedInstrument& i) {
         i.OnPattern("ROUTe:(CLOSe|OPEN)\\(@[KR0-9_:,]*\\)", {});
         i.On("ROUTe:MODule:WAIT");
     }},
};

/// The rows of one kind.
std::vector<const OnBus*> ListedBy(const std::string& kind)
{
    return RowsOf(kBus, [&](const OnBus& row) { return kind == row.kind; });
}

std::vector<std::string> DescriptionsOf(const std::string& kind)
{
    std::vector<std::string> texts;
    for (const OnBus* row : ListedBy(kind))
        texts.push_back(BusDescription(row->listedAs, row->serial));
    return texts;
}

std::vector<std::string> ModelTable(const std::string& kind)
{
    std::vector<std::string> texts;
    for (const OnBus* row : ListedBy(kind))
        texts.push_back(row->listedAs);
    return texts;
}

class SwitchAndDelayKindsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.started); }

    Bus<OnBus> bus{kBus, [](const OnBus& row, ScriptedInstrument& s) {
                       s.SetIdentity(row.maker, row.model, row.serial, "1.0");
                       if (row.knows)
                           row.knows(s);
                   }};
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
    ASSERT_TRUE(ScanUntilListed(lines, DescriptionsOf(DelayLines)));
    EXPECT_EQ(ModelTable(DelayLines),
              std::vector<std::string>(lines.models.begin(), lines.models.end()));
    const std::vector<const OnBus*> rows = ListedBy(DelayLines);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const OnBus& row = *rows[i];
        SCOPED_TRACE(row.model);
        std::unique_ptr<Vyr::VisaDelayLineBase> d(lines.GetDriver(i));
        ASSERT_NE(nullptr, d);
        const Vyr::VisaDelayLineBase& made = *d;
        EXPECT_EQ(*row.driver, typeid(made));
        // The open syncs through the driver's own session.
        ScriptedInstrument& unit = bus.Of(row);
        ExchangeCheck check(unit);
        RunCases(
            unit, check,
            {{"open", Bytes([&] { return DelayLineTest::OpenedState(*d); }), row.open, row.state}});
    }
}

TEST_F(SwitchAndDelayKindsTest, TheSwitchKindListsTheEx7204LAlone)
{
    Vyr::MuxInstrument muxes;
    ASSERT_TRUE(ScanUntilListed(muxes, DescriptionsOf(Switches)));
    EXPECT_EQ(ModelTable(Switches),
              std::vector<std::string>(muxes.models.begin(), muxes.models.end()));
    const OnBus& row = *ListedBy(Switches).at(0);
    std::unique_ptr<Vyr::VisaMuxBase> d(muxes.GetDriver(std::size_t{0}));
    ASSERT_NE(nullptr, d);
    const Vyr::VisaMuxBase& made = *d;
    ASSERT_EQ(*row.driver, typeid(made));
    d->Open();
    ASSERT_TRUE(d->IsOpen());
    ScriptedInstrument& mux = bus.Of(row);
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
    for (const std::string& model : ModelTable(DelayLines))
        EXPECT_FALSE(muxes.IsRegistered(model)) << model;
}

} // namespace test_switch_and_delay_kinds
