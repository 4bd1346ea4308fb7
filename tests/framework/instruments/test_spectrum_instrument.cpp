// The spectrum-analyser kind over scripted instruments that a scan finds and identifies by
// their "*IDN?": its texts, its rows, and each row's driver talking to its instrument.
#include "InstrumentTestSupport.h"
#include "framework/instruments/DiscoverySettings.h"
#include "framework/instruments/SpectrumInstrument.h"
#include "framework/instruments/spectrum/HP9010.h"
#include "framework/instruments/spectrum/HP9320.h"
#include "support/ExchangeCheck.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

using namespace InstrumentTest;
using Vyr::Loopback::ScriptedInstrument;

namespace {

struct ScanSink
{
    int completions = 0;
    void On(const Vyr::ProcessCompletionEvent&) { ++completions; }
};

std::vector<std::string> Descriptions(Vyr::VisaInstrument& kind)
{
    const Vyr::StringList d = kind.GetResourceDescriptions();
    return {d.begin(), d.end()};
}

class SpectrumInstrumentTest : public ::testing::Test
{
protected:
    SpectrumInstrumentTest()
    {
        n9010.SetIdentity("Vyr", "N9010A", "S1", "1.0");
        n9320.SetIdentity("Vyr", "N9320B", "S2", "1.0");
        dmm.SetIdentity("Vyr", "34401A", "S3", "1.0");
        for (ScriptedInstrument* i : {&n9010, &n9320, &dmm}) {
            EXPECT_TRUE(i->StartHislip());
            i->SetStrict(false); // the scan's other queries
        }
        file.Write(
            {n9010.HislipResourceName(), n9320.HislipResourceName(), dmm.HislipResourceName()});
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    ~SpectrumInstrumentTest() override { Vyr::VisaScpi::ClearDiscoveredResources(); }

    /// A scan to its completion that lists `expected` instruments; searched again within
    /// a deadline when a loaded machine misses the scan's short identification time-out.
    bool Scan(Vyr::VisaInstrument& kind, std::size_t expected)
    {
        const long long end = NowMs() + 60000;
        do {
            ScanSink sink;
            kind.scanCompleteOutput.Connect(&sink, &ScanSink::On);
            kind.Rescan(Vyr::DiscoverySettings(0x02).Expression());
            const bool done = PumpUntil([&] { return sink.completions == 1; }, 20000);
            kind.scanCompleteOutput.Disconnect();
            if (done && Descriptions(kind).size() == expected)
                return true;
            Vyr::VisaScpi::ClearDiscoveredResources();
        } while (NowMs() < end);
        return false;
    }

    ScriptedInstrument n9010, n9320, dmm;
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
    ASSERT_TRUE(Scan(kind, 2));
    EXPECT_EQ((std::vector<std::string>{"N9320B", "N9010A"}),
              std::vector<std::string>(kind.models.begin(), kind.models.end()));
    const struct
    {
        const char* model;
        const std::type_info& driver;
        int points;
        ScriptedInstrument* instrument;
    } rows[] = {{"N9010A", typeid(Vyr::HP9010), 1001, &n9010},
                {"N9320B", typeid(Vyr::HP9320), 461, &n9320}};
    const std::vector<std::string> listed = Descriptions(kind);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        std::size_t index = 0;
        while (index < listed.size() && listed[index].rfind(row.model, 0) != 0)
            ++index;
        ASSERT_LT(index, listed.size());
        std::unique_ptr<Vyr::VisaSpectrumBase> driver(kind.GetDriver(index));
        ASSERT_NE(nullptr, driver);
        EXPECT_EQ(row.driver, typeid(*driver));
        EXPECT_EQ(row.points, driver->GetTracePoints());
        driver->Open();
        ASSERT_TRUE(driver->IsOpen());
        row.instrument->SetStrict(true);
        row.instrument->On(":SENSe:FREQuency:SPAN 1e+06");
        TestSupport::ExchangeCheck check(*row.instrument,
                                         [&](const std::string& q) { return driver->Query(q); });
        driver->SetSpan(1e6);
        EXPECT_TRUE(check.Received({":SENSe:FREQuency:SPAN 1e+06"}));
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
