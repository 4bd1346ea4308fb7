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
#include <vector>

namespace test_generator_kinds {

using namespace InstrumentTest;
using Vyr::Loopback::ScriptedInstrument;

namespace {

/// Kinds whose factories the tests may use without a scan.
class Arbs : public Vyr::ArbInstrument
{
public:
    using ArbInstrument::factory;
};

class RfArbs : public Vyr::RfArbInstrument
{
public:
    using RfArbInstrument::factory;
};

template <class T, class Base> bool Is(Base* driver)
{
    return dynamic_cast<T*>(driver) != nullptr;
}

std::vector<std::string> Texts(const Vyr::StringList& list)
{
    return {list.begin(), list.end()};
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

    using Check = std::function<bool(Vyr::VisaArbBase*)>;
    const Check hp33120 = [](Vyr::VisaArbBase* d) {
        return Is<Vyr::Hp33120>(d) && !Is<Vyr::Hp33220>(d);
    };
    const Check hp33220 = [](Vyr::VisaArbBase* d) { return Is<Vyr::Hp33220>(d); };
    const Check sdg = [](Vyr::VisaArbBase* d) { return Is<Vyr::Sdg5000>(d); };
    const Check lf = [](Vyr::VisaArbBase* d) { return Is<Vyr::HpESG1000A_LF>(d); };
    const Check ds360 = [](Vyr::VisaArbBase* d) { return Is<Vyr::DS360>(d); };
    const Check dg1022 = [](Vyr::VisaArbBase* d) { return Is<Vyr::RigolDG1022>(d); };
    const Check dg9xx = [](Vyr::VisaArbBase* d) { return Is<Vyr::RigolDG9xx>(d); };
    const Check sml = [](Vyr::VisaArbBase* d) { return Is<Vyr::RsSml_LF>(d); };
    const std::vector<std::pair<std::string, Check>> arbRows = {
        {"33120A", hp33120}, {"33220A", hp33220}, {"DG1022", dg1022}, {"DG800", dg9xx},
        {"DG812", dg9xx},    {"DG822", dg9xx},    {"DG832", dg9xx},   {"DG900", dg9xx},
        {"DG952", dg9xx},    {"DG972", dg9xx},    {"DG992", dg9xx},   {"SDG5082", sdg},
        {"SDG5122", sdg},    {"SDG5162", sdg},    {"SDG2042X", sdg},  {"SDG2082X", sdg},
        {"SDG2122X", sdg},   {"ESG-2000B", lf},   {"ESG-4000A", lf},  {"ESG-4420B", lf},
        {"ESG-E4433B", lf},  {"ESG-D4000B", lf},  {"SML01", sml},     {"SML02", sml},
        {"SML03", sml},      {"DS360", ds360},
    };
    std::vector<std::string> order;
    for (const auto& row : arbRows) {
        SCOPED_TRACE(row.first);
        order.push_back(row.first);
        std::unique_ptr<Vyr::VisaArbBase> d(arbs.factory.createInstance(row.first));
        EXPECT_TRUE(row.second(d.get()));
        EXPECT_FALSE(d->IsOpen());
    }
    EXPECT_EQ(order, Texts(arbs.models));

    using RfCheck = std::function<bool(Vyr::VisaRfArbBase*)>;
    const RfCheck esg = [](Vyr::VisaRfArbBase* d) { return Is<Vyr::HpESG1000A>(d); };
    const RfCheck sml03 = [](Vyr::VisaRfArbBase* d) { return Is<Vyr::RsSml>(d); };
    const std::vector<std::pair<std::string, RfCheck>> rfRows = {
        {"ESG-4000A", esg},  {"ESG-4420B", esg},  {"ESG-2000B", esg},
        {"ESG-E4433B", esg}, {"ESG-D4000B", esg}, {"SML03", sml03},
    };
    order.clear();
    for (const auto& row : rfRows) {
        SCOPED_TRACE(row.first);
        order.push_back(row.first);
        std::unique_ptr<Vyr::VisaRfArbBase> d(rf.factory.createInstance(row.first));
        EXPECT_TRUE(row.second(d.get()));
        EXPECT_FALSE(d->IsOpen());
    }
    EXPECT_EQ(order, Texts(rf.models));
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
        std::function<bool(Vyr::VisaArbBase*)> is;
        double frequency;
    } drivers[] = {
        {0, [](Vyr::VisaArbBase* d) { return Is<Vyr::Hp33120>(d) && !Is<Vyr::Hp33220>(d); }, 1},
        {2, [](Vyr::VisaArbBase* d) { return Is<Vyr::HpESG1000A_LF>(d); }, 3},
        {3, [](Vyr::VisaArbBase* d) { return Is<Vyr::Sdg5000>(d); }, 4},
        {4, [](Vyr::VisaArbBase* d) { return Is<Vyr::DS360>(d); }, 5},
        {5, [](Vyr::VisaArbBase* d) { return Is<Vyr::RsSml_LF>(d); }, 7},
        {6, [](Vyr::VisaArbBase* d) { return Is<Vyr::RigolDG9xx>(d); }, 8},
        {7, [](Vyr::VisaArbBase* d) { return Is<Vyr::RigolDG1022>(d); }, 10},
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
    ASSERT_TRUE(Is<Vyr::HpESG1000A>(carrier.get()));
    carrier->SetTimeout(3000);
    carrier->Open();
    ASSERT_TRUE(carrier->IsOpen());
    EXPECT_EQ(3e9, carrier->GetFrequency());
    sml.instrument.On(":SOUR:FREQ:CW?", "7e8");
    std::unique_ptr<Vyr::VisaRfArbBase> smlCarrier(rf.GetDriver(*arbs.GetResource(5)));
    ASSERT_TRUE(Is<Vyr::RsSml>(smlCarrier.get()));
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
        EXPECT_EQ(26u, arbs.models.Count());
        EXPECT_EQ(6u, rf.models.Count());
    }
    std::unique_ptr<Vyr::VisaArbBase> d(arbs.GetDriver(4));
    EXPECT_TRUE(Is<Vyr::DS360>(d.get()));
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
