// "One result, then let the instrument go" as rows of a parameterised test: each row opens
// a driver on a scripted instrument over loopback HiSLIP, binds one of the driver's
// outputs to a client that destroys the driver from within the first event it gets, and
// makes the call that raises it. Nothing of the driver may run once the target returns
// (the sanitizer runs catch a use after free), and the event comes once. The instrument is
// silent unless the row scripts it: a line it does not know gets no reply, so a query of
// it times out.
//
//     const TestSupport::ReleaseRow rows[] = {
//         {"33120A frequency, its time-out",
//          [](ScriptedInstrument& unit, TestSupport::ReleasingClient& client) {
//              Vyr::Hp33120& d = client.Open<Vyr::Hp33120>("33120A");
//              client.Listen(d.timeoutOutput);
//              d.GetFrequency();                          // "SOUR:FREQ?" unanswered
//          }},
//     };
//     class Rows : public ::testing::TestWithParam<TestSupport::ReleaseRow> {};
//     TEST_P(Rows, TheClientMayReleaseTheDriver) { TestSupport::RunRelease(GetParam()); }
//     INSTANTIATE_TEST_SUITE_P(Generators, Rows, ::testing::ValuesIn(rows),
//                              TestSupport::ReleaseRowName);
#pragma once

#include "framework/instruments/InstrumentTestSupport.h"
#include "support/DriverCase.h"
#include "tools/loopback/ScriptedInstrument.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace TestSupport {

/// The I/O time-out of a release row's driver: a query the instrument leaves unanswered
/// ends this soon.
constexpr int kReleaseTimeoutMs = 300;

/// The driver of a row, owned by its client, which lets it go from the first event of the
/// output it listens to.
class ReleasingClient
{
public:
    explicit ReleasingClient(Vyr::Loopback::ScriptedInstrument& unit) : unit(&unit) {}
    /// A client of a driver the test opens on an instrument of its own (Adopt).
    ReleasingClient() = default;

    /// A driver of the model opened on the row's instrument, with the row's time-out.
    template <class Driver> Driver& Open(const std::string& model)
    {
        auto made = std::make_unique<Driver>();
        Driver& d = *made;
        driver = std::move(made);
        EXPECT_NE(nullptr, unit) << "no instrument to open the driver on";
        PointAt(d, *unit, model);
        d.SetTimeout(kReleaseTimeoutMs);
        d.Open();
        EXPECT_TRUE(d.IsOpen());
        d.SetTimeout(kReleaseTimeoutMs); // a driver's open may set its own
        return d;
    }

    /// An instrument of the row's own making (an analyser with its traces) instead, kept
    /// until the row ends: the release is watched there.
    void Use(std::shared_ptr<void> keep, Vyr::Loopback::ScriptedInstrument& instrument)
    {
        kept = std::move(keep);
        unit = &instrument;
    }
    /// A driver the row opened itself (on the instrument it uses), given the row's time-out.
    template <class Driver> Driver& Adopt(std::unique_ptr<Driver> opened)
    {
        Driver& d = *opened;
        driver = std::move(opened);
        d.SetTimeout(kReleaseTimeoutMs);
        return d;
    }

    /// The first event of the output lets the driver go.
    template <class Ev> void Listen(Plexcast::StdEventHandler<Ev>& output)
    {
        output.Connect(this, &ReleasingClient::On<Ev>);
    }

private:
    std::shared_ptr<void> kept; // goes after the driver

public:
    std::unique_ptr<Vyr::VisaScpi> driver;
    int events = 0;
    /// The text of the event, for a status event.
    std::string text;

private:
    template <class Ev> void On(const Ev& event)
    {
        Note(event);
        ++events;
        driver.reset();
    }
    void Note(const Vyr::ProcessStatusEvent& event) { text = event.text; }
    void Note(const Plexcast::Event&) {}

    Vyr::Loopback::ScriptedInstrument* unit = nullptr;
};

struct ReleaseRow
{
    std::string name;
    /// Scripts the instrument (serving, silent), opens the driver through the client, binds
    /// the client to an output and makes the call whose event lets the driver go.
    std::function<void(Vyr::Loopback::ScriptedInstrument&, ReleasingClient&)> run;
    /// What the event's text begins with, for a status event; nothing: not checked.
    std::string text = {};
};

/// A row is shown by its name.
inline void PrintTo(const ReleaseRow& row, std::ostream* os)
{
    *os << row.name;
}

/// The row runs; its event comes once and lets the driver go.
inline void RunRelease(const ReleaseRow& row)
{
    Vyr::Loopback::ScriptedInstrument unit;
    unit.SetStrict(false);
    ASSERT_TRUE(unit.StartHislip());
    ReleasingClient client(unit);
    row.run(unit, client);
    ASSERT_TRUE(InstrumentTest::PumpUntil([&] { return client.driver == nullptr; }, 20000));
    // Whatever was still on its way went with the driver.
    InstrumentTest::PumpFor(100);
    EXPECT_EQ(1, client.events);
    EXPECT_EQ(row.text, client.text.substr(0, row.text.size())) << client.text;
}

/// A row's name as a test name: letters and digits, the rest as "_". For a table of rows of
/// any kind that have a name.
template <class Row> std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

/// The name of a release row as a test name.
inline std::string ReleaseRowName(const ::testing::TestParamInfo<ReleaseRow>& info)
{
    return RowName(info);
}

} // namespace TestSupport
