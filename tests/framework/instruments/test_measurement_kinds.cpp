// The counter, multimeter, power-meter and attenuator kinds: their texts and complete
// model tables, and the drivers they make for scripted instruments that a scan finds by
// their "*IDN?".
#include "InstrumentTestSupport.h"
#include "framework/instruments/AttenuatorInstrument.h"
#include "framework/instruments/CounterInstrument.h"
#include "framework/instruments/DvmInstrument.h"
#include "framework/instruments/PowerMeterInstrument.h"
#include "framework/instruments/measurement/AgilentU2000.h"
#include "framework/instruments/measurement/Dat64.h"
#include "framework/instruments/measurement/Hp34401.h"
#include "framework/instruments/measurement/Hp53131.h"
#include "framework/instruments/measurement/MeasurementTestSupport.h"

#include <Poco/Exception.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace test_measurement_kinds {

using namespace InstrumentTest;
using MeasurementTest::ScriptedInstrument;

std::vector<std::string> Texts(const Vyr::StringList& list)
{
    return {list.begin(), list.end()};
}

/// One kind as the tests see it: its texts, its table, and a check of the driver type.
struct KindCase
{
    const char* name;
    std::function<Vyr::VisaInstrument*()> make;
    const char* nothingDiscovered;
    const char* notUsable;
    std::vector<std::string> models;
    /// The class of the driver made for a listed resource, and for a given record.
    std::function<std::string(Vyr::VisaInstrument&, std::size_t)> driverClass;
    std::function<std::string(Vyr::VisaInstrument&, const Vyr::ResourceRecord&)> driverFor;
};

/// The class of a driver a kind made (the driver is deleted).
template <class Base> std::string DriverName(Base* driver)
{
    std::unique_ptr<Base> owned(driver);
    if (dynamic_cast<Vyr::Hp3446x*>(owned.get()))
        return "Hp3446x";
    if (dynamic_cast<Vyr::Hp34401*>(owned.get()))
        return "Hp34401";
    if (dynamic_cast<Vyr::Hp53131*>(owned.get()))
        return "Hp53131";
    if (dynamic_cast<Vyr::AgilentU2000*>(owned.get()))
        return "AgilentU2000";
    if (dynamic_cast<Vyr::Dat64*>(owned.get()))
        return "Dat64";
    return "?";
}

template <class Kind>
KindCase Case(const char* name, const char* nothing, const char* invalid,
              std::vector<std::string> models)
{
    return {name,
            [] { return new Kind; },
            nothing,
            invalid,
            std::move(models),
            [](Vyr::VisaInstrument& k, std::size_t i) {
                return DriverName(static_cast<Kind&>(k).GetDriver(i));
            },
            [](Vyr::VisaInstrument& k, const Vyr::ResourceRecord& r) {
                return DriverName(static_cast<Kind&>(k).GetDriver(r));
            }};
}

/// The kinds and their model tables, each named once.
const std::vector<KindCase>& Kinds()
{
    static const std::vector<KindCase> kinds = {
        Case<Vyr::CounterInstrument>("counters", "No Counters detected",
                                     "Invalid Counter specified",
                                     {"53131A", "53132A", "53210A", "53220A", "53230A"}),
        Case<Vyr::DvmInstrument>("multimeters", "No Dvms detected", "Invalid Dvm specified",
                                 {"34401A", "34461A", "34465A", "34470A"}),
        Case<Vyr::PowerMeterInstrument>("power meters", "No power meters detected",
                                        "Invalid power meter specified",
                                        {"U2004A", "U2001H", "U2049XA"}),
        Case<Vyr::AttenuatorInstrument>("attenuators", "No Attenuators detected",
                                        "Invalid Attenuator specified", {"DAT64L"}),
    };
    return kinds;
}

const KindCase& Kind(const std::string& name)
{
    for (const KindCase& k : Kinds()) {
        if (k.name == name)
            return k;
    }
    throw std::invalid_argument("no kind " + name);
}

class MeasurementKindsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<std::string> names;
        for (const char* model :
             {"53131A", "53230A", "34401A", "34465A", "U2049XA", "DAT64L", "X53131A-B", "34970A"}) {
            auto instrument = MeasurementTest::StartInstrument(model);
            names.push_back(instrument->HislipResourceName());
            instruments[model] = std::move(instrument);
        }
        file.Write(names);
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    void TearDown() override { Vyr::VisaScpi::ClearDiscoveredResources(); }

    std::map<std::string, std::unique_ptr<ScriptedInstrument>> instruments;
    ResourceFile file;
};

TEST_F(MeasurementKindsTest, BeforeAScanEveryKindHasNothingToGive)
{
    for (const KindCase& k : Kinds()) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<Vyr::VisaInstrument> kind(k.make());
        EXPECT_EQ(0u, kind->models.Count());
        try {
            k.driverClass(*kind, 0);
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ(k.nothingDiscovered, e.what());
        }
    }
}

TEST_F(MeasurementKindsTest, EachKindListsItsInstrumentsAndMakesTheirDrivers)
{
    const struct
    {
        const char* kind;
        std::vector<std::string> listed;  // descriptions, in scan order
        std::vector<std::string> classes; // "" where the factory has no driver
    } cases[] = {
        {"counters",
         {"53131A #S1 TCPIP", "53230A #S1 TCPIP", "X53131A-B #S1 TCPIP"},
         {"Hp53131", "Hp53131", ""}},
        {"multimeters", {"34401A #S1 TCPIP", "34465A #S1 TCPIP"}, {"Hp34401", "Hp3446x"}},
        {"power meters", {"U2049XA #S1 TCPIP"}, {"AgilentU2000"}},
        {"attenuators", {"DAT64L #S1 TCPIP"}, {"Dat64"}},
    };
    for (const auto& c : cases) {
        const KindCase& k = Kind(c.kind);
        SCOPED_TRACE(k.name);
        std::unique_ptr<Vyr::VisaInstrument> kind(k.make());
        ASSERT_TRUE(ScanUntilListed(*kind, c.listed.size()));
        EXPECT_EQ(c.listed, Texts(kind->GetResourceDescriptions()));
        EXPECT_EQ(k.models, Texts(kind->models)); // the whole table, in order
        for (std::size_t i = 0; i < c.classes.size(); ++i) {
            if (c.classes[i].empty()) {
                EXPECT_THROW(k.driverClass(*kind, i), Poco::NotFoundException);
                continue;
            }
            EXPECT_EQ(c.classes[i], k.driverClass(*kind, i));
        }
        // A resource of another kind's list is not usable here.
        Vyr::ResourceRecord stranger = *kind->GetResource(0);
        stranger.serial = "S9";
        try {
            k.driverFor(*kind, stranger);
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ(k.notUsable, e.what());
        }
    }
}

TEST_F(MeasurementKindsTest, ADriverFromAKindOpensItsInstrument)
{
    MeasurementTest::KnowCounterOpen(*instruments["53230A"], "0,050");
    instruments["34465A"]->On("CONF?", "\"DIOD\"");
    instruments["DAT64L"]->On("POW:ATT?", "21.5");
    Vyr::CounterInstrument counters;
    Vyr::DvmInstrument dvms;
    Vyr::AttenuatorInstrument attenuators;
    ASSERT_TRUE(ScanUntilListed(counters, 3));
    ASSERT_TRUE(ScanUntilListed(dvms, 2));
    ASSERT_TRUE(ScanUntilListed(attenuators, 1));

    std::unique_ptr<Vyr::VisaCounterBase> counter(counters.GetDriver(1));
    counter->Open();
    ASSERT_TRUE(counter->IsOpen());
    EXPECT_EQ(3, counter->GetChannelCount()); // its model and its option

    std::unique_ptr<Vyr::VisaDvmBase> dvm(dvms.GetDriver(1));
    dvm->Open();
    ASSERT_TRUE(dvm->IsOpen());
    EXPECT_EQ(Vyr::VisaDvmBase::Diode, dvm->GetConfiguration().function);

    std::unique_ptr<Vyr::VisaAttenuatorBase> attenuator(attenuators.GetDriver(std::size_t{0}));
    attenuator->Open();
    ASSERT_TRUE(attenuator->IsOpen());
    EXPECT_EQ(21.5f, attenuator->GetAttenuation());

    for (const char* model : {"53230A", "34465A", "DAT64L"})
        EXPECT_TRUE(instruments[model]->TakeFailures().empty()) << model;
}

} // namespace test_measurement_kinds
