// The spectrum-analyser kind over scripted instruments that a scan finds and identifies by
// their "*IDN?": its texts, its rows, and each row's driver talking to its instrument. One
// row per instrument on the bus, each registered model text among them: a new model is one
// row of kInstruments.
#include "InstrumentTestSupport.h"
#include "framework/instruments/SpectrumInstrument.h"
#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"
#include "framework/instruments/spectrum/HP9010.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace test_spectrum_instrument {

using namespace InstrumentTest;
using Vyr::Loopback::ScriptedInstrument;

namespace {

/// How an instrument names itself to the scan.
using Identity = void (*)(ScriptedInstrument&, const std::string& model, const std::string& serial);

void Idn(ScriptedInstrument& i, const std::string& model, const std::string& serial)
{
    i.SetIdentity("Vyr", model, serial, "1.0");
}

/// "*IDN?", and the screen lines of the E4440's and E4400's open.
void IdnWithScreen(ScriptedInstrument& i, const std::string& model, const std::string& serial)
{
    Idn(i, model, serial);
    for (const char* line :
         {"DISP:FSCR ON", "DISP:FSCR OFF", "DISP:MENU:STAT ON", "DISP:MENU:STAT OFF"})
        i.On(line);
}

/// The 8560 series answers no "*IDN?"; it names itself to "ID?", its serial to "SER?".
void IdQuery(ScriptedInstrument& i, const std::string& model, const std::string& serial)
{
    i.IgnoreIdentity();
    i.On("ID?", model);
    i.On("SER?", serial);
    i.On("REV?", "920528");
    i.On("ERR?", "0");
}

/// One scripted instrument on the bus: its model and serial as it names them, the class
/// the kind makes for it (null: another kind's instrument, not listed), its trace points,
/// and what SetSpan(1e6) sends. The texts of the rows with a class are the kind's model
/// table, in this order.
struct Instrument
{
    const char* model;
    const char* serial;
    Identity identity;
    const std::type_info* driver;
    int points;
    const char* span;
};

const char* const LongSpan = ":SENSe:FREQuency:SPAN 1e+06";
const char* const ShortSpan = "FREQ:SPAN 1e+06";

const std::vector<Instrument> kInstruments = {
    {"N9320B", "S1", Idn, &typeid(Vyr::HP9320), 461, LongSpan},
    {"N9010A", "S2", Idn, &typeid(Vyr::HP9010), 1001, LongSpan},
    {"HP8562E", "3123A", IdQuery, &typeid(Vyr::HP8560), 601, "SP 1e+06;"},
    {"E4440A", "S4", IdnWithScreen, &typeid(Vyr::E444x), 2048, ShortSpan},
    {"E4443A", "S5", IdnWithScreen, &typeid(Vyr::E444x), 2048, ShortSpan},
    {"E4445A", "S6", IdnWithScreen, &typeid(Vyr::E444x), 2048, ShortSpan},
    {"E4447A", "S7", IdnWithScreen, &typeid(Vyr::E444x), 2048, ShortSpan},
    {"E4448A", "S8", IdnWithScreen, &typeid(Vyr::E444x), 2048, ShortSpan},
    {"E4401B", "S9", IdnWithScreen, &typeid(Vyr::E440x), 2048, ShortSpan},
    {"E4402B", "S10", IdnWithScreen, &typeid(Vyr::E440x), 2048, ShortSpan},
    {"E4404B", "S11", IdnWithScreen, &typeid(Vyr::E440x), 2048, ShortSpan},
    {"E4405B", "S12", IdnWithScreen, &typeid(Vyr::E440x), 2048, ShortSpan},
    {"E4407B", "S13", IdnWithScreen, &typeid(Vyr::E440x), 2048, ShortSpan},
    {"34401A", "S14", Idn, nullptr, 0, nullptr},
};

/// The rows the kind lists, in the resource file's order.
std::vector<const Instrument*> Listed()
{
    return RowsOf(kInstruments, [](const Instrument& i) { return i.driver != nullptr; });
}

class SpectrumInstrumentTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.started); }

    Bus<Instrument> bus{kInstruments, [](const Instrument& row, ScriptedInstrument& i) {
                            row.identity(i, row.model, row.serial);
                            i.SetStrict(false); // the scan's other queries
                        }};
};

TEST_F(SpectrumInstrumentTest, BeforeAScanNothingIsDiscovered)
{
    Vyr::SpectrumInstrument kind;
    EXPECT_EQ("No spectrum analyzers detected", kind.NothingDiscoveredText());
    EXPECT_EQ("Invalid spectrum analyzer specified", kind.NotUsableText());
    try {
        delete kind.GetDriver(std::size_t{0});
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("No spectrum analyzers detected", e.what());
    }
}

TEST_F(SpectrumInstrumentTest, EachRowMakesItsDriverForItsInstrument)
{
    const std::vector<const Instrument*> rows = Listed();
    std::vector<std::string> descriptions, models;
    for (const Instrument* row : rows) {
        descriptions.push_back(BusDescription(row->model, row->serial));
        models.push_back(row->model);
    }
    Vyr::SpectrumInstrument kind;
    ASSERT_TRUE(ScanUntilListed(kind, descriptions));
    EXPECT_EQ(models, std::vector<std::string>(kind.models.begin(), kind.models.end()));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Instrument& row = *rows[index];
        SCOPED_TRACE(row.model);
        std::unique_ptr<Vyr::VisaSpectrumBase> driver(kind.GetDriver(index));
        ASSERT_NE(nullptr, driver);
        const Vyr::VisaSpectrumBase& made = *driver;
        EXPECT_EQ(*row.driver, typeid(made));
        EXPECT_EQ(row.points, driver->GetTracePoints());
        driver->Open();
        ASSERT_TRUE(driver->IsOpen());
        ScriptedInstrument& instrument = bus.Of(row);
        instrument.SetStrict(true);
        instrument.On(row.span);
        TestSupport::ExchangeCheck check(instrument,
                                         [&](const std::string& q) { return driver->Query(q); });
        driver->SetSpan(1e6);
        EXPECT_TRUE(check.Received({row.span}));
    }

    // A resource the kind did not list: same model, another serial.
    Vyr::ResourceRecord other = *kind.GetResource(0);
    other.serial = "S99";
    try {
        delete kind.GetDriver(other);
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("Invalid spectrum analyzer specified", e.what());
    }
}

} // namespace

} // namespace test_spectrum_instrument
