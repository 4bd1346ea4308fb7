// The two generator kinds over scripted generators that a scan finds by their "*IDN?":
// their tables, their lists after a scan, and the driver each makes for a resource.
#include "InstrumentTestSupport.h"
#include "framework/instruments/ArbInstrument.h"
#include "framework/instruments/RfArbInstrument.h"
#include "framework/instruments/generators/DS360.h"
#include "framework/instruments/generators/Hp33120.h"
#include "framework/instruments/generators/HpESG1000A.h"
#include "framework/instruments/generators/HpESG1000A_LF.h"
#include "framework/instruments/generators/RigolDG1022.h"
#include "framework/instruments/generators/RigolDG9xx.h"
#include "framework/instruments/generators/RsSml.h"
#include "framework/instruments/generators/RsSml_LF.h"
#include "framework/instruments/generators/Sdg5000.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace test_generator_kinds {

using namespace InstrumentTest;
using Vyr::Loopback::ScriptedInstrument;

namespace {

/// Kinds whose factories the tests may use without a scan.
class Arbs : public Vyr::ArbInstrument
{
public:
    using Base = Vyr::VisaArbBase;
    using ArbInstrument::factory;
};

class RfArbs : public Vyr::RfArbInstrument
{
public:
    using Base = Vyr::VisaRfArbBase;
    using RfArbInstrument::factory;
};

std::vector<std::string> Texts(const Vyr::StringList& list)
{
    return {list.begin(), list.end()};
}

/// Whether the driver is of exactly this class.
template <class T, class Base> bool Makes(Base* driver)
{
    return driver != nullptr && typeid(*driver) == typeid(T);
}

/// One row of a kind's model table: its model texts and the driver class they make.
template <class Base> struct ModelRow
{
    std::vector<std::string> models;
    bool (*makes)(Base*);
};

/// The kinds' model tables, rows and texts in registration order. The tests read every
/// text and every count from here.
const std::vector<ModelRow<Vyr::VisaArbBase>> kArbModels = {
    {{"33120A"}, Makes<Vyr::Hp33120>},
    {{"33220A"}, Makes<Vyr::Hp33220>},
    {{"DG1022"}, Makes<Vyr::RigolDG1022>},
    {{"DG800", "DG812", "DG822", "DG832", "DG900", "DG952", "DG972", "DG992"},
     Makes<Vyr::RigolDG9xx>},
    {{"SDG5082", "SDG5122", "SDG5162", "SDG2042X", "SDG2082X", "SDG2122X"}, Makes<Vyr::Sdg5000>},
    {{"ESG-2000B", "ESG-4000A", "ESG-4420B", "ESG-E4433B", "ESG-D4000B"},
     Makes<Vyr::HpESG1000A_LF>},
    {{"SML01", "SML02", "SML03"}, Makes<Vyr::RsSml_LF>},
    {{"DS360"}, Makes<Vyr::DS360>},
};

const std::vector<ModelRow<Vyr::VisaRfArbBase>> kRfModels = {
    {{"ESG-4000A", "ESG-4420B", "ESG-2000B", "ESG-E4433B", "ESG-D4000B"}, Makes<Vyr::HpESG1000A>},
    {{"SML03"}, Makes<Vyr::RsSml>},
};

/// Every model text of the table, in order.
template <class Base> std::vector<std::string> ModelTexts(const std::vector<ModelRow<Base>>& table)
{
    std::vector<std::string> texts;
    for (const ModelRow<Base>& row : table)
        texts.insert(texts.end(), row.models.begin(), row.models.end());
    return texts;
}

/// Each text's driver from the kind's factory, and the registration order.
template <class Kind>
void ExpectTable(Kind& kind, const std::vector<ModelRow<typename Kind::Base>>& table)
{
    for (const ModelRow<typename Kind::Base>& row : table) {
        for (const std::string& model : row.models) {
            SCOPED_TRACE(model);
            const std::unique_ptr<typename Kind::Base> d(kind.factory.createInstance(model));
            EXPECT_TRUE(row.makes(d.get()));
            EXPECT_FALSE(d->IsOpen());
        }
    }
    EXPECT_EQ(ModelTexts(table), Texts(kind.models));
}

/// A scripted generator identified as maker,model,serial that answers `query` with
/// `reply`.
struct Generator
{
    Generator(const char* model, const char* serial, const char* query, const char* reply)
    {
        instrument.SetIdentity("Vyr", model, serial, "1.0");
        instrument.SetStrict(false);
        instrument.On(query, reply);
        started = instrument.StartHislip();
    }
    ScriptedInstrument instrument;
    bool started = false;
};

class GeneratorKindsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<std::string> names;
        for (Generator* g : all) {
            ASSERT_TRUE(g->started);
            names.push_back(g->instrument.HislipResourceName());
        }
        file.Write(names);
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    void TearDown() override { Vyr::VisaScpi::ClearDiscoveredResources(); }

    Generator hp33120{"33120A", "S1", "SOUR:FREQ?", "1"};
    Generator prefixed{"X33120A-B", "S2", "SOUR:FREQ?", "2"};
    // One instrument, two outputs: LF and RF frequency queries.
    Generator esg{"ESG-4000A", "S3", ":LFO:FUNC:FREQ?", "3"};
    Generator sdg{"SDG2042X", "S4", "C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ,4HZ"};
    Generator ds360{"DS360", "S5", "FREQ?", "5"};
    // One instrument, two outputs: LF and RF frequency queries.
    Generator sml{"SML03", "S7", ":SOUR2:FREQ:CW?", "7"};
    Generator dg900{"DG992", "S8", ":SOURce1:FREQ?", "8"};
    Generator dg1022{"DG1022", "S10", "FREQ?", "10"};
    Generator meter{"34401A", "S6", "READ?", "6"};
    std::vector<Generator*> all{&hp33120, &prefixed, &esg,    &sdg,  &ds360,
                                &sml,     &dg900,    &dg1022, &meter};
    ResourceFile file;
};

TEST(GeneratorKinds, TablesRegisterEveryModelWithItsDriver)
{
    Arbs arbs;
    RfArbs rf;
    EXPECT_EQ("No Arbs detected", arbs.NothingDiscoveredText());
    EXPECT_EQ("Invalid Arb specified", arbs.NotUsableText());
    EXPECT_EQ("No RfArbs detected", rf.NothingDiscoveredText());
    EXPECT_EQ("Invalid RfArb specified", rf.NotUsableText());
    arbs.RegisterModels();
    rf.RegisterModels();

    ExpectTable(arbs, kArbModels);
    ExpectTable(rf, kRfModels);
    // Exact texts only.
    for (const char* model : {"33120a", "DS360 ", "sml03", "DG1022A", "DG80", "DG1000"})
        EXPECT_FALSE(arbs.IsRegistered(model)) << model;
    for (const char* model : {"33120A", "SML01", "SML02", "DG992"})
        EXPECT_FALSE(rf.IsRegistered(model)) << model;
}

TEST(GeneratorKinds, BeforeAScanEveryRequestFails)
{
    Vyr::ArbInstrument arbs;
    Vyr::RfArbInstrument rf;
    const Vyr::ResourceRecord esg =
        Record("TCPIP0::127.0.0.1::hislip0::INSTR", Vyr::InterfaceTcpip, "ESG-4000A", "S3");
    const std::vector<std::pair<std::function<void()>, const char*>> requests = {
        {[&] { delete arbs.GetDriver(esg); }, "No Arbs detected"},
        {[&] { delete arbs.GetDriver(std::size_t{0}); }, "No Arbs detected"},
        {[&] { delete rf.GetDriver(esg); }, "No RfArbs detected"},
    };
    for (const auto& r : requests) {
        try {
            r.first();
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ(r.second, e.what());
        }
    }
}

TEST(GeneratorKinds, OneProcessWideObjectPerKind)
{
    Vyr::ArbInstrument* arbs = Vyr::ArbInstrument::Instance();
    EXPECT_EQ(arbs, Vyr::ArbInstrument::Instance());
    EXPECT_EQ(Vyr::RfArbInstrument::Instance(), Vyr::RfArbInstrument::Instance());
    EXPECT_NE(static_cast<Vyr::VisaInstrument*>(arbs),
              static_cast<Vyr::VisaInstrument*>(Vyr::RfArbInstrument::Instance()));
}

TEST_F(GeneratorKindsTest, ScanListsEachKindsGeneratorsAndMakesTheirDrivers)
{
    Vyr::ArbInstrument arbs;
    ASSERT_TRUE(ScanUntilListed(arbs, 8));
    // The filter takes a model that contains a text; another kind's meter stays out.
    EXPECT_EQ(
        (std::vector<std::string>{"33120A #S1 TCPIP", "X33120A-B #S2 TCPIP", "ESG-4000A #S3 TCPIP",
                                  "SDG2042X #S4 TCPIP", "DS360 #S5 TCPIP", "SML03 #S7 TCPIP",
                                  "DG992 #S8 TCPIP", "DG1022 #S10 TCPIP"}),
        Texts(arbs.GetResourceDescriptions()));

    // Each driver opens its own instrument and asks it in its own language.
    const struct
    {
        std::size_t index;
        bool (*is)(Vyr::VisaArbBase*);
        double frequency;
    } drivers[] = {
        {0, Makes<Vyr::Hp33120>, 1},      {2, Makes<Vyr::HpESG1000A_LF>, 3},
        {3, Makes<Vyr::Sdg5000>, 4},      {4, Makes<Vyr::DS360>, 5},
        {5, Makes<Vyr::RsSml_LF>, 7},     {6, Makes<Vyr::RigolDG9xx>, 8},
        {7, Makes<Vyr::RigolDG1022>, 10},
    };
    for (const auto& c : drivers) {
        SCOPED_TRACE(c.index);
        std::unique_ptr<Vyr::VisaArbBase> d(arbs.GetDriver(c.index));
        ASSERT_TRUE(c.is(d.get()));
        const std::vector<Vyr::ResourceRecord> list = d->CopyResources();
        ASSERT_EQ(1u, list.size());
        EXPECT_EQ(*arbs.GetResource(c.index), list[0]);
        EXPECT_FALSE(d->IsOpen());
        d->SetTimeout(3000);
        d->Open();
        ASSERT_TRUE(d->IsOpen());
        EXPECT_EQ(c.frequency, d->GetFrequency());
    }

    // A model that only contains a registered text has no driver.
    try {
        delete arbs.GetDriver(1);
        ADD_FAILURE() << "no exception";
    } catch (const Poco::NotFoundException& e) {
        EXPECT_EQ("X33120A-B", e.message());
    }

    // The same ESG through the RF kind: the RF driver, with its own commands.
    Vyr::RfArbInstrument rf;
    ASSERT_TRUE(ScanUntilListed(rf, 2));
    EXPECT_EQ((std::vector<std::string>{"ESG-4000A #S3 TCPIP", "SML03 #S7 TCPIP"}),
              Texts(rf.GetResourceDescriptions()));
    esg.instrument.On(":SOUR:FREQ:CW?", "3e9");
    std::unique_ptr<Vyr::VisaRfArbBase> carrier(rf.GetDriver(*arbs.GetResource(2)));
    ASSERT_TRUE(Makes<Vyr::HpESG1000A>(carrier.get()));
    carrier->SetTimeout(3000);
    carrier->Open();
    ASSERT_TRUE(carrier->IsOpen());
    EXPECT_EQ(3e9, carrier->GetFrequency());
    sml.instrument.On(":SOUR:FREQ:CW?", "7e8");
    std::unique_ptr<Vyr::VisaRfArbBase> smlCarrier(rf.GetDriver(*arbs.GetResource(5)));
    ASSERT_TRUE(Makes<Vyr::RsSml>(smlCarrier.get()));
    smlCarrier->SetTimeout(3000);
    smlCarrier->Open();
    ASSERT_TRUE(smlCarrier->IsOpen());
    EXPECT_EQ(7e8, smlCarrier->GetFrequency());
    // A model the RF kind does not know.
    EXPECT_THROW(delete rf.GetDriver(*arbs.GetResource(0)), Poco::NotFoundException);
}

TEST_F(GeneratorKindsTest, ScansInARowRegisterTheTablesAgain)
{
    Vyr::ArbInstrument arbs;
    Vyr::RfArbInstrument rf;
    for (int scan = 0; scan < 3; ++scan) {
        SCOPED_TRACE(scan);
        if (scan == 2)
            Vyr::VisaScpi::ClearDiscoveredResources(); // on the buses again
        ASSERT_TRUE(ScanUntilListed(arbs, 8));
        ASSERT_TRUE(ScanUntilListed(rf, 2));
        EXPECT_EQ(ModelTexts(kArbModels).size(), arbs.models.Count());
        EXPECT_EQ(ModelTexts(kRfModels).size(), rf.models.Count());
    }
    std::unique_ptr<Vyr::VisaArbBase> d(arbs.GetDriver(4));
    EXPECT_TRUE(Makes<Vyr::DS360>(d.get()));
}

TEST_F(GeneratorKindsTest, AResourceOfAnotherKindsListIsNotUsable)
{
    Vyr::ArbInstrument arbs;
    ASSERT_TRUE(ScanUntilListed(arbs, 8));
    const Vyr::ResourceRecord first = *arbs.GetResource(2);

    // The RF kind finds another ESG later: same model text, another serial.
    Generator second("ESG-4000A", "S9", ":SOUR:FREQ:CW?", "9");
    ASSERT_TRUE(second.started);
    file.Write({second.instrument.HislipResourceName()});
    Vyr::VisaScpi::ClearDiscoveredResources();
    Vyr::RfArbInstrument rf;
    ASSERT_TRUE(ScanUntilListed(rf, 1));
    try {
        delete rf.GetDriver(first);
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("Invalid RfArb specified", e.what());
    }
    try {
        delete rf.GetDriver(std::size_t{1});
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("Invalid RfArb specified", e.what());
    }
    std::unique_ptr<Vyr::VisaRfArbBase> own(rf.GetDriver(std::size_t{0}));
    EXPECT_EQ("S9", own->CopyResources().at(0).serial);
}

} // namespace

} // namespace test_generator_kinds
