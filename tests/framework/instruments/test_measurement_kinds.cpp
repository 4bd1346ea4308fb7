// The counter, multimeter, power-meter and attenuator kinds: their texts and complete
// model tables, and the drivers they make for scripted instruments that a scan finds by
// their "*IDN?". One row per instrument on the bus, each registered model text among
// them: a new model is one row of kInstruments.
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
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace test_measurement_kinds {

using namespace InstrumentTest;
using namespace MeasurementTest;
using TestSupport::Get;

std::vector<std::string> Texts(const Vyr::StringList& list)
{
    return {list.begin(), list.end()};
}

/// One kind as the tests see it: its texts, and the driver it makes for a listed resource
/// or a given record.
struct KindCase
{
    const char* name;
    std::function<Vyr::VisaInstrument*()> make;
    const char* nothingDiscovered;
    const char* notUsable;
    std::function<Vyr::VisaScpi*(Vyr::VisaInstrument&, std::size_t)> driverAt;
    std::function<Vyr::VisaScpi*(Vyr::VisaInstrument&, const Vyr::ResourceRecord&)> driverFor;
};

template <class Kind> KindCase Case(const char* name, const char* nothing, const char* invalid)
{
    return {name,
            [] { return new Kind; },
            nothing,
            invalid,
            [](Vyr::VisaInstrument& k, std::size_t i) -> Vyr::VisaScpi* {
                return static_cast<Kind&>(k).GetDriver(i);
            },
            [](Vyr::VisaInstrument& k, const Vyr::ResourceRecord& r) -> Vyr::VisaScpi* {
                return static_cast<Kind&>(k).GetDriver(r);
            }};
}

const std::vector<KindCase>& Kinds()
{
    static const std::vector<KindCase> kinds = {
        Case<Vyr::CounterInstrument>("counters", "No Counters detected",
                                     "Invalid Counter specified"),
        Case<Vyr::DvmInstrument>("multimeters", "No Dvms detected", "Invalid Dvm specified"),
        Case<Vyr::PowerMeterInstrument>("power meters", "No power meters detected",
                                        "Invalid power meter specified"),
        Case<Vyr::AttenuatorInstrument>("attenuators", "No Attenuators detected",
                                        "Invalid Attenuator specified"),
    };
    return kinds;
}

/// What a row does with the driver its kind made, once opened: a call through the driver's
/// interface, the lines it sends with the replies they get, and its result.
using Use = TestSupport::DriverRow<Vyr::VisaScpi>;

/// A call of the kind's interface Base.
template <class Base, class F> auto Through(F f)
{
    return [f](Vyr::VisaScpi& driver) { return f(dynamic_cast<Base&>(driver)); };
}

/// One reading started through Base: the common order's arming, then at the request the
/// disarming and `fetch`, answered 1000.
template <class Base> Use OneReading(void (*start)(Base&), const std::string& fetch)
{
    TestSupport::WireLines lines(ArmingLines().begin(), ArmingLines().end());
    for (const std::string& line : CompletionLines(fetch))
        lines.emplace_back(line);
    lines.back().reply = Vyr::Loopback::Answers("+1.00000000E+03");
    return {"a reading, fetched with " + fetch,
            [start](Vyr::VisaScpi& driver) {
                Readings readings;
                readings.Attach(driver);
                const TestSupport::Value value = ReadingCall<Base>(
                    readings, [start](Base& d) { start(d); })(dynamic_cast<Base&>(driver));
                driver.measureOutput.Disconnect();
                return value;
            },
            lines, 1000.0};
}

void StartCounter(Vyr::VisaCounterBase& c)
{
    c.StartMeasurement();
}
void InitiateDvm(Vyr::VisaDvmBase& d)
{
    d.Initiate();
}

const Use CounterReading = OneReading(&StartCounter, "FETCH:FREQuency?");
/// The inputs the open counted from the model and the options.
Use CounterInputs(int count)
{
    return {"inputs",
            Get(Through<Vyr::VisaCounterBase>([](auto& c) { return c.GetChannelCount(); })),
            {},
            double(count)};
}
const Use DvmReading = OneReading(&InitiateDvm, "FETCh?");
const Use DvmConfiguration = {
    "configuration",
    Get(Through<Vyr::VisaDvmBase>([](auto& d) { return d.GetConfiguration().function; })),
    {{"CONF?", "\"DIOD\""}},
    double(Vyr::VisaDvmBase::Diode)};
/// The power meter takes the frequency row's line as a command.
void TakesFrequency(ScriptedInstrument& i)
{
    i.On("FREQ 5e+07");
}
const Use MeterFrequency = {
    "frequency",
    TestSupport::Do(Through<Vyr::VisaPowerMeterBase>([](auto& m) { m.SetFrequency(50e6); })),
    {"FREQ 5e+07"}};
const Use Attenuation = {
    "attenuation",
    Get(Through<Vyr::VisaAttenuatorBase>([](auto& a) { return a.GetAttenuation(); })),
    {{"POW:ATT?", "21.5"}},
    21.5f};

/// A counter's open: "*OPT?" answered with these options.
std::function<void(ScriptedInstrument&)> CounterWith(const char* options)
{
    return [options](ScriptedInstrument& i) { KnowCounterOpen(i, options); };
}

/// One scripted instrument on the bus, identified as "Maker,<model>,S1,1.0".
struct Instrument
{
    const char* model;
    /// The kind that lists it; null for none.
    const char* kind;
    /// The class its kind makes for it; null where the kind's factory has no such text.
    /// The texts of the rows with a class are the kind's model table, in this order.
    const std::type_info* driver;
    /// What the row's driver does on it (rows with a class).
    Use use = {};
    /// What the instrument answers beyond "*IDN?", the status model and the row's lines (the
    /// driver's open).
    std::function<void(ScriptedInstrument&)> knows = {};
};

const std::vector<Instrument> kInstruments = {
    {"53131A", "counters", &typeid(Vyr::Hp53131), CounterReading, CounterWith("0")},
    // The model holds "53": a second input.
    {"53132A", "counters", &typeid(Vyr::Hp53131), CounterInputs(2), CounterWith("0")},
    {"53210A", "counters", &typeid(Vyr::Hp53131), CounterReading, CounterWith("0")},
    {"53220A", "counters", &typeid(Vyr::Hp53131), CounterReading, CounterWith("0")},
    // And option 050 a third.
    {"53230A", "counters", &typeid(Vyr::Hp53131), CounterInputs(3), CounterWith("0,050")},
    {"34401A", "multimeters", &typeid(Vyr::Hp34401), DvmReading},
    {"34461A", "multimeters", &typeid(Vyr::Hp3446x), DvmConfiguration},
    {"34465A", "multimeters", &typeid(Vyr::Hp3446x), DvmReading},
    {"34470A", "multimeters", &typeid(Vyr::Hp3446x), DvmConfiguration},
    {"U2004A", "power meters", &typeid(Vyr::AgilentU2000), MeterFrequency, TakesFrequency},
    {"U2001H", "power meters", &typeid(Vyr::AgilentU2000), MeterFrequency, TakesFrequency},
    {"U2049XA", "power meters", &typeid(Vyr::AgilentU2000), MeterFrequency, TakesFrequency},
    {"DAT64L", "attenuators", &typeid(Vyr::Dat64), Attenuation},
    // The filter takes a model that contains a text; the factory has no driver for it.
    {"X53131A-B", "counters", nullptr},
    // Another kind's instrument.
    {"34970A", nullptr, nullptr},
};

/// The rows the kind lists, in the resource file's order.
std::vector<const Instrument*> ListedBy(const KindCase& k)
{
    return RowsOf(kInstruments, [&](const Instrument& i) {
        return i.kind != nullptr && i.kind == std::string(k.name);
    });
}

std::vector<std::string> DescriptionsOf(const std::vector<const Instrument*>& rows)
{
    std::vector<std::string> texts;
    for (const Instrument* i : rows)
        texts.push_back(BusDescription(i->model, "S1"));
    return texts;
}

/// The kind's model table: the texts of its rows with a class.
std::vector<std::string> ModelTable(const std::vector<const Instrument*>& rows)
{
    std::vector<std::string> texts;
    for (const Instrument* i : rows)
        if (i->driver != nullptr)
            texts.push_back(i->model);
    return texts;
}

class MeasurementKindsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.started); }

    Bus<Instrument> bus{kInstruments, [](const Instrument& row, ScriptedInstrument& i) {
                            i.SetIdentity("Maker", row.model, "S1", "1.0");
                            if (row.knows)
                                row.knows(i);
                        }};
};

TEST_F(MeasurementKindsTest, BeforeAScanEveryKindHasNothingToGive)
{
    for (const KindCase& k : Kinds()) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<Vyr::VisaInstrument> kind(k.make());
        EXPECT_EQ(0u, kind->models.Count());
        try {
            delete k.driverAt(*kind, 0);
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ(k.nothingDiscovered, e.what());
        }
    }
}

TEST_F(MeasurementKindsTest, EachKindListsItsInstrumentsAndMakesTheirDrivers)
{
    for (const KindCase& k : Kinds()) {
        SCOPED_TRACE(k.name);
        const std::vector<const Instrument*> rows = ListedBy(k);
        std::unique_ptr<Vyr::VisaInstrument> kind(k.make());
        ASSERT_TRUE(ScanUntilListed(*kind, DescriptionsOf(rows)));
        EXPECT_EQ(ModelTable(rows), Texts(kind->models)); // the whole table, in order
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i]->model);
            if (rows[i]->driver == nullptr) {
                EXPECT_THROW(delete k.driverAt(*kind, i), Poco::NotFoundException);
                continue;
            }
            const std::unique_ptr<Vyr::VisaScpi> driver(k.driverAt(*kind, i));
            ASSERT_NE(nullptr, driver);
            const Vyr::VisaScpi& made = *driver;
            EXPECT_EQ(*rows[i]->driver, typeid(made));
            EXPECT_EQ(*kind->GetResource(i), driver->CopyResources().at(0));
        }
        // A resource of another kind's list is not usable here.
        Vyr::ResourceRecord stranger = *kind->GetResource(0);
        stranger.serial = "S9";
        try {
            delete k.driverFor(*kind, stranger);
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ(k.notUsable, e.what());
        }
    }
}

TEST_F(MeasurementKindsTest, EachRowsDriverTalksToItsOwnInstrument)
{
    for (const KindCase& k : Kinds()) {
        const std::vector<const Instrument*> rows = ListedBy(k);
        std::unique_ptr<Vyr::VisaInstrument> kind(k.make());
        ASSERT_TRUE(ScanUntilListed(*kind, DescriptionsOf(rows)));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Instrument& row = *rows[i];
            if (row.driver == nullptr)
                continue;
            SCOPED_TRACE(row.model);
            ScriptedInstrument& instrument = bus.Of(row);
            std::unique_ptr<Vyr::VisaScpi> driver(k.driverAt(*kind, i));
            driver->SetTimeout(TestSupport::kDriverTimeoutMs);
            driver->Open();
            ASSERT_TRUE(driver->IsOpen());
            // Its lines reach the row's instrument, and no other line comes.
            TestSupport::ExchangeCheck check(instrument, SyncThrough(*driver));
            TestSupport::RunCases(instrument, check,
                                  TestSupport::CasesOf<Vyr::VisaScpi>({row.use}, *driver));
        }
    }
}

} // namespace test_measurement_kinds
