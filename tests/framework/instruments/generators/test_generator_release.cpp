// "Take one result, then let the instrument go", for the generators' results: an error
// said within a call (a read that gave no number, no load to convert at, no screen
// image), and the time-out of a read within a call (a single query, two under one lock, a
// block). Its target destroys the driver from within the event; nothing of the driver may
// run after the target returns (the sanitizer runs watch for a use after free; a line sent
// after it is seen here too).
#include "framework/instruments/InstrumentTestSupport.h"
#include "framework/instruments/generators/Hp33120.h"
#include "framework/instruments/generators/RigolDG9xx.h"
#include "framework/instruments/generators/RsSml_LF.h"
#include "framework/instruments/generators/Sdg5000.h"
#include "support/DriverCase.h"
#include "support/ReleaseCase.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_generator_release {

using Vyr::Loopback::Reply;
using Vyr::Loopback::ScriptedInstrument;

class GeneratorRelease : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unit.OnPattern("[^?]*", {}); // every command is known
        ASSERT_TRUE(unit.StartHislip());
    }

    /// A driver of the model opened on the unit, its errors bound to the release.
    template <class Driver> Driver& Open(const std::string& model)
    {
        auto driver = std::make_unique<Driver>();
        driver->visaErrorOutput.Connect(this, &GeneratorRelease::OnError);
        Driver& d = *driver;
        owned = std::move(driver);
        TestSupport::PointAt(d, unit, model);
        d.Open();
        EXPECT_TRUE(d.IsOpen());
        return d;
    }

    void OnError(const Vyr::ProcessStatusEvent& e)
    {
        errors.push_back(e.text);
        owned.reset();
        loggedAtRelease = unit.Transport().LogText().size();
    }

    ScriptedInstrument unit;
    std::unique_ptr<Vyr::VisaScpi> owned;
    std::vector<std::string> errors;
    std::size_t loggedAtRelease = 0;
};

TEST_F(GeneratorRelease, AnErrorWithinACallMayReleaseTheDriver)
{
    const struct
    {
        const char* name;
        std::function<void()> call;
        const char* error;
    } cases[] = {
        {"33120A frequency read",
         [&] {
             unit.On("SOUR:FREQ?", "garbage");
             Open<Vyr::Hp33120>("33120A").GetFrequency();
         },
         "SOUR:FREQ?: no number in \"garbage\""},
        {"DG992 amplitude read, the load asked under one lock",
         [&] {
             unit.On(":SOURce1:VOLTage?", "garbage");
             unit.On("OUTP:LOAD?", "50");
             Open<Vyr::RigolDG9xx>("DG992").GetAmplitude();
         },
         ":SOURce1:VOLTage?: no number in \"garbage\""},
        {"DG992 amplitude set in dBm without a load",
         [&] {
             unit.On("OUTP:LOAD?", "garbage");
             Vyr::RigolDG9xx& d = Open<Vyr::RigolDG9xx>("DG992");
             d.SetAmplitudeUnit(Vyr::Dbm);
             d.SetAmplitude(0);
         },
         "Amplitude not set: the output load could not be read"},
        {"DG992 screen image",
         [&] {
             unit.On(":HCOPy:SDUMp:DATA?", Reply::Raw("#9"));
             Open<Vyr::RigolDG9xx>("DG992").GetScreenImage();
         },
         ":HCOPy:SDUMp:DATA?: no screen image: Block header is short: 9 length digits "
         "announced, 0 received"},
        {"SML01 amplitude read",
         [&] {
             unit.On(":OUTP2:VOLT?", "garbage");
             Open<Vyr::RsSml_LF>("SML01").GetAmplitude();
         },
         ":OUTP2:VOLT?: no number in \"garbage\""},
        {"SDG5082 parameter read",
         [&] {
             unit.On("C1:BSWV?", "garbage");
             Open<Vyr::Sdg5000>("SDG5082").GetPeriod();
         },
         "C1:BSWV?: no number for PERI in \"garbage\""},
        {"SDG5082 screen image",
         [&] {
             unit.On("SCDP", Reply::Raw("garbage"));
             Open<Vyr::Sdg5000>("SDG5082").GetScreenImage();
         },
         "SCDP: no screen image: Reply is no image: neither a block nor a BMP file (7 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        c.call();
        ASSERT_TRUE(InstrumentTest::PumpUntil([&] { return owned == nullptr; }, 20000));
        InstrumentTest::PumpFor(100);
        EXPECT_EQ(std::vector<std::string>{c.error}, errors);
        EXPECT_EQ(loggedAtRelease, unit.Transport().LogText().size());
    }
}

using TestSupport::ReleaseRow;
using TestSupport::ReleasingClient;

/// Each row leaves the read it makes unanswered and lets the driver go at its time-out.
const ReleaseRow timeOuts[] = {
    {"33120A frequency",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Hp33120& d = client.Open<Vyr::Hp33120>("33120A");
         client.Listen(d.timeoutOutput);
         d.GetFrequency();
     }},
    {"33120A load, a plain query",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Hp33120& d = client.Open<Vyr::Hp33120>("33120A");
         client.Listen(d.timeoutOutput);
         d.IsHighImpedanceLoad();
     }},
    {"DG992 amplitude, level and load under one lock",
     [](ScriptedInstrument& unit, ReleasingClient& client) {
         unit.On("OUTP:LOAD?", "50");
         Vyr::RigolDG9xx& d = client.Open<Vyr::RigolDG9xx>("DG992");
         client.Listen(d.timeoutOutput);
         d.GetAmplitude();
     }},
    {"DG992 amplitude set in dBm, its load",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::RigolDG9xx& d = client.Open<Vyr::RigolDG9xx>("DG992");
         d.SetAmplitudeUnit(Vyr::Dbm);
         client.Listen(d.timeoutOutput);
         d.SetAmplitude(0);
     }},
    {"DG992 screen image",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::RigolDG9xx& d = client.Open<Vyr::RigolDG9xx>("DG992");
         client.Listen(d.timeoutOutput);
         d.GetScreenImage();
     }},
    {"SDG5082 period, its parameter query",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Sdg5000& d = client.Open<Vyr::Sdg5000>("SDG5082");
         client.Listen(d.timeoutOutput);
         d.GetPeriod();
     }},
    {"SDG5082 screen image",
     [](ScriptedInstrument&, ReleasingClient& client) {
         Vyr::Sdg5000& d = client.Open<Vyr::Sdg5000>("SDG5082");
         client.Listen(d.timeoutOutput);
         d.GetScreenImage();
     }},
};

class GeneratorTimeOut : public ::testing::TestWithParam<ReleaseRow>
{
};

TEST_P(GeneratorTimeOut, MayReleaseTheDriver)
{
    TestSupport::RunRelease(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reads, GeneratorTimeOut, ::testing::ValuesIn(timeOuts),
                         TestSupport::ReleaseRowName);

} // namespace test_generator_release
