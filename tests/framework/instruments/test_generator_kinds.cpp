// The two generator kinds over scripted generators that a scan finds by their "*IDN?":
// their tables, their lists after a scan, and the driver each makes for a resource. A new
// model is one text in its kind's table (kArbModels, kRfModels), and its generator on the
// bus one row of kBus.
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

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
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

/// What a kind does with a generator it lists: the driver class it makes (null: none for
/// the model's text), the frequency query that driver asks, the instrument's reply and
/// the frequency it reads.
template <class Base> struct Output
{
    bool (*makes)(Base*);
    const char* query = nullptr;
    const char* reply = nullptr;
    double frequency = 0;
};

/// One scripted generator on the bus, identified as "Vyr,<model>,<serial>,1.0", and what
/// each kind does with it (none: the kind does not list it). A new model's generator is one
/// row here.
struct OnBus
{
    const char* model;
    const char* serial;
    std::optional<Output<Vyr::VisaArbBase>> arb;
    std::optional<Output<Vyr::VisaRfArbBase>> rf;
};

using Arb = Output<Vyr::VisaArbBase>;
using Rf = Output<Vyr::VisaRfArbBase>;

/// In the resource file's order.
const std::vector<OnBus> kBus = {
    {"33120A", "S1", Arb{Makes<Vyr::Hp33120>, "SOUR:FREQ?", "1", 1}, {}},
    // The filter takes a model that contains a text; the factory has no driver for it.
    {"X33120A-B", "S2", Arb{nullptr}, {}},
    // One instrument, two outputs: LF and RF frequency queries.
    {"ESG-4000A", "S3", Arb{Makes<Vyr::HpESG1000A_LF>, ":LFO:FUNC:FREQ?", "3", 3},
     Rf{Makes<Vyr::HpESG1000A>, ":SOUR:FREQ:CW?", "3e9", 3e9}},
    {"SDG2042X", "S4", Arb{Makes<Vyr::Sdg5000>, "C1:BSWV?", "C1:BSWV WVTP,SINE,FRQ,4HZ", 4}, {}},
    {"DS360", "S5", Arb{Makes<Vyr::DS360>, "FREQ?", "5", 5}, {}},
    {"SML03", "S7", Arb{Makes<Vyr::RsSml_LF>, ":SOUR2:FREQ:CW?", "7", 7},
     Rf{Makes<Vyr::RsSml>, ":SOUR:FREQ:CW?", "7e8", 7e8}},
    {"DG992", "S8", Arb{Makes<Vyr::RigolDG9xx>, ":SOURce1:FREQ?", "8", 8}, {}},
    {"DG1022", "S10", Arb{Makes<Vyr::RigolDG1022>, "FREQ?", "10", 10}, {}},
    // Another kind's instrument.
    {"34401A", "S6", {}, {}},
};

/// The rows one kind lists, in the resource file's order.
template <class Base> std::vector<const OnBus*> ListedBy(std::optional<Output<Base>> OnBus::*kind)
{
    return RowsOf(kBus, [kind](const OnBus& row) { return bool(row.*kind); });
}

template <class Base>
std::vector<std::string> DescriptionsOf(std::optional<Output<Base>> OnBus::*kind)
{
    std::vector<std::string> texts;
    for (const OnBus* row : ListedBy(kind))
        texts.push_back(BusDescription(row->model, row->serial));
    return texts;
}

/// Where the function-generator kind lists the row.
std::size_t ArbIndex(const OnBus& row)
{
    const std::vector<const OnBus*> rows = ListedBy(&OnBus::arb);
    return static_cast<std::size_t>(std::find(rows.begin(), rows.end(), &row) - rows.begin());
}

/// The first row that `take` accepts.
template <class F> const OnBus& FirstRow(F take)
{
    return *std::find_if(kBus.begin(), kBus.end(), take);
}

/// Scripts a generator identified as maker,model,serial that answers each query with its
/// reply.
void ScriptGenerator(ScriptedInstrument& instrument, const char* model, const char* serial,
                     const std::vector<std::pair<const char*, const char*>>& answers)
{
    instrument.SetIdentity("Vyr", model, serial, "1.0");
    instrument.SetStrict(false);
    for (const auto& a : answers)
        instrument.On(a.first, a.second);
}

/// A row's generator: it answers the frequency query of each output it has.
void ScriptRow(const OnBus& row, ScriptedInstrument& instrument)
{
    std::vector<std::pair<const char*, const char*>> answers;
    if (row.arb && row.arb->query != nullptr)
        answers.emplace_back(row.arb->query, row.arb->reply);
    if (row.rf && row.rf->query != nullptr)
        answers.emplace_back(row.rf->query, row.rf->reply);
    ScriptGenerator(instrument, row.model, row.serial, answers);
}

class GeneratorKindsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.started); }

    Bus<OnBus> bus{kBus, ScriptRow};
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
    ASSERT_TRUE(ScanUntilListed(arbs, DescriptionsOf(&OnBus::arb)));
    // Each driver opens its own instrument and asks it in its own language.
    const std::vector<const OnBus*> arbRows = ListedBy(&OnBus::arb);
    for (std::size_t i = 0; i < arbRows.size(); ++i) {
        const OnBus& row = *arbRows[i];
        SCOPED_TRACE(row.model);
        if (row.arb->makes == nullptr) {
            try {
                delete arbs.GetDriver(i);
                ADD_FAILURE() << "no exception";
            } catch (const Poco::NotFoundException& e) {
                EXPECT_EQ(row.model, e.message());
            }
            continue;
        }
        std::unique_ptr<Vyr::VisaArbBase> d(arbs.GetDriver(i));
        ASSERT_TRUE(row.arb->makes(d.get()));
        const std::vector<Vyr::ResourceRecord> list = d->CopyResources();
        ASSERT_EQ(1u, list.size());
        EXPECT_EQ(*arbs.GetResource(i), list[0]);
        EXPECT_FALSE(d->IsOpen());
        d->SetTimeout(3000);
        d->Open();
        ASSERT_TRUE(d->IsOpen());
        EXPECT_EQ(row.arb->frequency, d->GetFrequency());
    }

    // The same generators through the RF kind, each made from the function-generator
    // kind's record of it: the RF driver, with its own commands.
    Vyr::RfArbInstrument rf;
    ASSERT_TRUE(ScanUntilListed(rf, DescriptionsOf(&OnBus::rf)));
    for (const OnBus* row : ListedBy(&OnBus::rf)) {
        SCOPED_TRACE(row->model);
        std::unique_ptr<Vyr::VisaRfArbBase> carrier(
            rf.GetDriver(*arbs.GetResource(ArbIndex(*row))));
        ASSERT_TRUE(row->rf->makes(carrier.get()));
        carrier->SetTimeout(3000);
        carrier->Open();
        ASSERT_TRUE(carrier->IsOpen());
        EXPECT_EQ(row->rf->frequency, carrier->GetFrequency());
    }
    // A model the RF kind does not know.
    const OnBus& lfOnly =
        FirstRow([](const OnBus& r) { return r.arb && r.arb->makes != nullptr && !r.rf; });
    EXPECT_THROW(delete rf.GetDriver(*arbs.GetResource(ArbIndex(lfOnly))), Poco::NotFoundException);
}

TEST_F(GeneratorKindsTest, ScansInARowRegisterTheTablesAgain)
{
    Vyr::ArbInstrument arbs;
    Vyr::RfArbInstrument rf;
    for (int scan = 0; scan < 3; ++scan) {
        SCOPED_TRACE(scan);
        if (scan == 2)
            Vyr::VisaScpi::ClearDiscoveredResources(); // on the buses again
        ASSERT_TRUE(ScanUntilListed(arbs, DescriptionsOf(&OnBus::arb)));
        ASSERT_TRUE(ScanUntilListed(rf, DescriptionsOf(&OnBus::rf)));
        EXPECT_EQ(ModelTexts(kArbModels).size(), arbs.models.Count());
        EXPECT_EQ(ModelTexts(kRfModels).size(), rf.models.Count());
    }
    const std::vector<const OnBus*> rows = ListedBy(&OnBus::arb);
    const std::size_t last = rows.size() - 1;
    ASSERT_NE(nullptr, rows[last]->arb->makes);
    std::unique_ptr<Vyr::VisaArbBase> d(arbs.GetDriver(last));
    EXPECT_TRUE(rows[last]->arb->makes(d.get()));
}

TEST_F(GeneratorKindsTest, AResourceOfAnotherKindsListIsNotUsable)
{
    Vyr::ArbInstrument arbs;
    ASSERT_TRUE(ScanUntilListed(arbs, DescriptionsOf(&OnBus::arb)));
    const OnBus& both = FirstRow([](const OnBus& r) { return r.arb && r.rf; });
    const Vyr::ResourceRecord first = *arbs.GetResource(ArbIndex(both));

    // The RF kind finds another of the same generators later: same model text, another
    // serial.
    ScriptedInstrument second;
    ScriptGenerator(second, both.model, "S9", {{both.rf->query, both.rf->reply}});
    ASSERT_TRUE(second.StartHislip());
    bus.file.Write({second.HislipResourceName()});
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
