// The spectrum-analyser kind over scripted instruments that a scan finds and identifies by
// their "*IDN?": its texts, its rows, and each row's driver talking to its instrument.
#include "InstrumentTestSupport.h"
#include "framework/instruments/SpectrumInstrument.h"
#include "framework/instruments/spectrum/E444x.h"
#include "framework/instruments/spectrum/HP8560.h"
#include "framework/instruments/spectrum/HP9010.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

namespace test_spectrum_instrument {

using namespace InstrumentTest;
using Vyr::Loopback::ScriptedInstrument;

namespace {

class SpectrumInstrumentTest : public ::testing::Test
{
protected:
    SpectrumInstrumentTest()
    {
        n9010.SetIdentity("Vyr", "N9010A", "S1", "1.0");
        n9320.SetIdentity("Vyr", "N9320B", "S2", "1.0");
        dmm.SetIdentity("Vyr", "34401A", "S3", "1.0");
        e4440.SetIdentity("Vyr", "E4440A", "S4", "1.0");
        e4402.SetIdentity("Vyr", "E4402B", "S5", "1.0");
        // The 8560 series answers no "*IDN?"; it names itself to "ID?".
        hp8560.IgnoreIdentity();
        hp8560.On("ID?", "HP8562E");
        hp8560.On("SER?", "3123A");
        hp8560.On("REV?", "920528");
        hp8560.On("ERR?", "0");
        for (ScriptedInstrument* i : {&e4440, &e4402}) {
            for (const char* line :
                 {"DISP:FSCR ON", "DISP:FSCR OFF", "DISP:MENU:STAT ON", "DISP:MENU:STAT OFF"})
                i->On(line);
        }
        for (ScriptedInstrument* i : {&n9010, &n9320, &dmm, &hp8560, &e4440, &e4402}) {
            EXPECT_TRUE(i->StartHislip());
            i->SetStrict(false); // the scan's other queries
        }
        file.Write({n9010.HislipResourceName(), n9320.HislipResourceName(),
                    dmm.HislipResourceName(), hp8560.HislipResourceName(),
                    e4440.HislipResourceName(), e4402.HislipResourceName()});
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    ~SpectrumInstrumentTest() override { Vyr::VisaScpi::ClearDiscoveredResources(); }

    ScriptedInstrument n9010, n9320, dmm, hp8560, e4440, e4402;
    ResourceFile file;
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
    Vyr::SpectrumInstrument kind;
    ASSERT_TRUE(ScanUntilListed(kind, 5));
    EXPECT_EQ((std::vector<std::string>{"N9320B", "N9010A", "HP8562E", "E4440A", "E4443A", "E4445A",
                                        "E4447A", "E4448A", "E4401B", "E4402B", "E4404B", "E4405B",
                                        "E4407B"}),
              std::vector<std::string>(kind.models.begin(), kind.models.end()));
    const struct
    {
        const char* model;
        const std::type_info& driver;
        int points;
        ScriptedInstrument* instrument;
        const char* span;
    } rows[] = {{"N9010A", typeid(Vyr::HP9010), 1001, &n9010, ":SENSe:FREQuency:SPAN 1e+06"},
                {"N9320B", typeid(Vyr::HP9320), 461, &n9320, ":SENSe:FREQuency:SPAN 1e+06"},
                {"HP8562E", typeid(Vyr::HP8560), 601, &hp8560, "SP 1e+06;"},
                {"E4440A", typeid(Vyr::E444x), 2048, &e4440, "FREQ:SPAN 1e+06"},
                {"E4402B", typeid(Vyr::E440x), 2048, &e4402, "FREQ:SPAN 1e+06"}};
    const std::vector<std::string> listed = Descriptions(kind);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        std::size_t index = 0;
        while (index < listed.size() && listed[index].rfind(row.model, 0) != 0)
            ++index;
        ASSERT_LT(index, listed.size());
        std::unique_ptr<Vyr::VisaSpectrumBase> driver(kind.GetDriver(index));
        ASSERT_NE(nullptr, driver);
        const Vyr::VisaSpectrumBase& made = *driver;
        EXPECT_EQ(row.driver, typeid(made));
        EXPECT_EQ(row.points, driver->GetTracePoints());
        driver->Open();
        ASSERT_TRUE(driver->IsOpen());
        row.instrument->SetStrict(true);
        row.instrument->On(row.span);
        TestSupport::ExchangeCheck check(*row.instrument,
                                         [&](const std::string& q) { return driver->Query(q); });
        driver->SetSpan(1e6);
        EXPECT_TRUE(check.Received({row.span}));
    }

    // A resource the kind did not list: same model, another serial.
    Vyr::ResourceRecord other = *kind.GetResource(0);
    other.serial = "S9";
    try {
        delete kind.GetDriver(other);
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("Invalid spectrum analyzer specified", e.what());
    }
}

} // namespace

} // namespace test_spectrum_instrument
