// A reading of the counter, the multimeter and the power sensor through the status
// system, against the scripted instrument with its status model: the exchanges before
// the start command and after the service request, the reading as an event on the GUI
// thread, and the requests and operations that must complete nothing (while idle, past
// the cycle's deadline, after a close). The exchanges of a call are rows (DriverRow) run on
// each driver; what follows a service request or a release is checked by hand.
#include "MeasurementTestSupport.h"
#include "framework/instruments/measurement/AgilentU2000.h"
#include "framework/instruments/measurement/Hp34401.h"
#include "framework/instruments/measurement/Hp53131.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace test_reading_cycle {

using namespace MeasurementTest;
using InstrumentTest::PumpUntil;
using TestSupport::Do;
using TestSupport::Get;
using TestSupport::WireLines;
using Vyr::Loopback::Operation;
using Row = TestSupport::DriverRow<Vyr::VisaScpi>;

const Lines& arming = ArmingLines();

using Driver = ReadingDriver;
const std::vector<Driver>& drivers = ReadingDrivers();

/// The lines as wire lines, none with a reply of its own.
WireLines Wire(const Lines& lines)
{
    return WireLines(lines.begin(), lines.end());
}

struct Expiries
{
    int count = 0;
    void On(const Plexcast::NotifyEvent&) { ++count; }
};

/// A reading driver (ReadingSetup) with its readings, its expiries and the check of its
/// instrument's lines.
struct Bench : ReadingSetup
{
    explicit Bench(const Driver& d) : ReadingSetup(d)
    {
        readings.Attach(*driver);
        Cycle().expiredOutput.Connect(&expiries, &Expiries::On);
        check = std::make_unique<TestSupport::ExchangeCheck>(*instrument, SyncThrough(*driver));
    }

    bool Read(std::size_t n)
    {
        return PumpUntil([&] { return readings.values.size() >= n; }, 10000);
    }
    /// Shared rows on this driver, line by line.
    template <class Base> void Run(const std::vector<TestSupport::DriverRow<Base>>& rows, Base& on)
    {
        TestSupport::RunCases(*instrument, *check, TestSupport::CasesOf(rows, on));
    }
    void Run(const std::vector<Row>& rows) { Run(rows, *driver); }
    /// No service request in the log since the last check.
    bool NoRequest()
    {
        const Lines entries = check->Entries();
        return std::none_of(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.rfind("srq", 0) == 0; });
    }

    Readings readings;
    Expiries expiries;
    std::unique_ptr<TestSupport::ExchangeCheck> check;
};

TEST(ReadingCycle, ExchangesInOrderAndTheReadingArrivesOnTheGuiThread)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        const std::string fetch = d.fetch;
        const struct
        {
            const char* name;
            std::function<void()> setup;
            std::string sreBefore, sreArmed, fetchReply;
            double value;
        } cycles[] = {
            {"first", [] {}, "0", "32", "+1.00000000E+03\n", 1000.0},
            // Enable bit 0 is set already and written back as it is; an empty fetch reply
            // is no number: the reading is NaN, never 0.
            {"second", [&] { b.instrument->On(fetch, ""); }, "0", "32", "", std::nan("")},
            // Other bits of the request enable stay.
            {"other bits",
             [&] {
                 b.instrument->On(fetch, "-2.5E-03");
                 b.driver->Send("*SRE 16");
             },
             "16", "48", "-2.5E-03\n", -2.5e-3},
        };
        std::size_t n = 0;
        for (const auto& c : cycles) {
            SCOPED_TRACE(c.name);
            c.setup();
            b.check->Mark();
            b.Start();
            Lines expected = arming;
            expected[4] = "*SRE " + c.sreArmed;
            EXPECT_TRUE(b.check->Received(expected));
            EXPECT_TRUE(b.Cycle().IsArmed());
            EXPECT_EQ(n, b.readings.values.size()); // held: nothing yet

            ASSERT_TRUE(b.instrument->Release());
            ASSERT_TRUE(b.Read(++n));
            EXPECT_TRUE(
                b.check->Logged({"srq 96", "stb 96", "line *SRE?", "reply " + c.sreArmed + "\\n",
                                 "line *SRE " + c.sreBefore, "line *ESR?", "reply 1\\n",
                                 "line " + fetch, "reply " + [&] {
                                     std::string r = c.fetchReply;
                                     if (!r.empty())
                                         r.pop_back();
                                     return r + "\\n";
                                 }()}));
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(b.readings.values.back())) << b.readings.values.back();
            else
                EXPECT_EQ(c.value, b.readings.values.back());
            EXPECT_FALSE(b.Cycle().IsArmed());
        }
        EXPECT_FALSE(b.readings.offGuiThread);
        EXPECT_EQ(1u, b.instrument->EventStatusEnable());
        EXPECT_EQ(16u, b.instrument->ServiceRequestEnable());
        EXPECT_EQ(0u, b.Cycle().DroppedRequests());
        EXPECT_EQ(0, b.expiries.count);
    }
}

// A fetch that gives no number is delivered as NaN, its reason on the session's error
// output; SCPI's marks arrive as what they mean (9.91E37 NaN, +/-9.9E37 overload).
TEST(ReadingCycle, AFetchWithoutANumberIsNaNWithItsReasonAndMarksAreNoValues)
{
    using Vyr::Loopback::Answers;
    using Vyr::Loopback::Reply;
    const double inf = std::numeric_limits<double>::infinity();
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        const std::string fetch = d.fetch;
        const std::string none = fetch + ": no reading in the reply (none came)";
        const struct
        {
            const char* name;
            Answers answer;
            double value; // NaN: not a number
            std::string error;
        } cases[] = {
            {"silent", Answers(Reply::None()), std::nan(""), none},
            {"cut off by the time-out", Answers(Reply::Raw("3.14159", false)), std::nan(""), none},
            {"text", Answers("ERR"), std::nan(""), fetch + ": no reading in \"ERR\""},
            {"not a number", Answers("+9.91000000E+37"), std::nan(""), ""},
            {"overload", Answers("+9.90000000E+37"), inf, ""},
            {"negative overload", Answers("-9.9E37"), -inf, ""},
            {"a reading", Answers("-9.8E+37"), -9.8e37, ""},
        };
        Bench b(d);
        InstrumentTest::Recorder recorder;
        b.driver->visaErrorOutput.Connect(&recorder, &InstrumentTest::Recorder::OnError);
        b.driver->SetTimeout(1000);
        std::size_t n = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            b.instrument->On(fetch, c.answer);
            const std::size_t errors = recorder.Get(recorder.errors).size();
            b.Start();
            ASSERT_TRUE(b.instrument->Release());
            ASSERT_TRUE(b.Read(++n));
            const double value = b.readings.values.back();
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(value)) << value;
            else
                EXPECT_EQ(c.value, value);
            if (c.error.empty()) {
                InstrumentTest::PumpFor(50);
                EXPECT_EQ(errors, recorder.Get(recorder.errors).size());
            } else {
                // A time-out also has the VISA library's own report beside it.
                EXPECT_TRUE(PumpUntil([&] {
                    const auto all = recorder.Get(recorder.errors);
                    return std::find(all.begin() + errors, all.end(), c.error) != all.end();
                })) << c.error;
            }
        }
    }
}

TEST(ReadingCycle, WithNoTargetTheCycleStillDisarmsAndFetches)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        b.driver->measureOutput.Disconnect();
        WireLines lines = Wire(arming);
        for (const std::string& line : CompletionLines(d.fetch))
            lines.push_back(line);
        // The check keeps the GUI thread's events going while it waits for the lines.
        b.Run({{"started and ended", Do([&b](Vyr::VisaScpi&) {
                    b.Start();
                    EXPECT_TRUE(b.EndOperation());
                }),
                lines}});
        EXPECT_TRUE(b.readings.values.empty());
        EXPECT_FALSE(b.Cycle().IsArmed());
    }
}

TEST(ReadingCycle, AnOperationThatNeverCompletesIsDisarmedAtTheDeadline)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        b.Cycle().SetDeadline(300);
        b.Start();
        EXPECT_TRUE(b.check->Received(arming));
        ASSERT_TRUE(PumpUntil([&] { return b.expiries.count == 1; }, 10000));
        EXPECT_FALSE(b.Cycle().IsArmed());
        EXPECT_TRUE(b.check->Received({"*SRE?", "*SRE 0", "*ESR?"}));
        EXPECT_EQ(0u, b.instrument->ServiceRequestEnable() & 0x20);

        // The operation ends after all: the instrument, disarmed, requests nothing.
        ASSERT_TRUE(b.instrument->Release()); // a request would be logged by now
        EXPECT_TRUE(b.NoRequest());
        EXPECT_TRUE(b.check->Received({}));
        EXPECT_TRUE(b.readings.values.empty());

        // The next reading that comes in time is delivered.
        b.Cycle().SetDeadline(60000);
        b.Start();
        ASSERT_TRUE(b.instrument->Release());
        ASSERT_TRUE(b.Read(1));
        EXPECT_EQ(1000.0, b.readings.values.back());
        EXPECT_EQ(1, b.expiries.count);
    }
}

TEST(ReadingCycle, ARequestWhileIdleCompletesNothing)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        b.instrument->RequestService(0x10);
        ASSERT_TRUE(PumpUntil([&] { return b.Cycle().DroppedRequests() == 1; }, 10000));
        EXPECT_TRUE(b.check->Logged({"srq 80", "stb 80"}));
        EXPECT_TRUE(b.readings.values.empty());
    }
}

TEST(ReadingCycle, ClosingDuringAReadingEndsItWithoutAnEvent)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        b.Start();
        EXPECT_TRUE(b.check->Received(arming));
        b.driver->Close();
        EXPECT_FALSE(b.Cycle().IsArmed());
        ASSERT_TRUE(b.instrument->Release());

        // Opened again: the old reading is not this connection's, its request is dropped.
        b.driver->Open();
        ASSERT_TRUE(b.driver->IsOpen());
        EXPECT_FALSE(b.Cycle().IsArmed());
        b.check->Mark();
        b.instrument->RequestService(0x10);
        ASSERT_TRUE(PumpUntil([&] { return b.Cycle().DroppedRequests() == 1; }, 10000));
        EXPECT_TRUE(b.check->Received({}));
        EXPECT_TRUE(b.readings.values.empty());

        // A new reading on the new connection completes.
        b.Start();
        EXPECT_TRUE(b.check->Received(arming));
        ASSERT_TRUE(b.instrument->Release());
        ASSERT_TRUE(b.Read(1));
        EXPECT_TRUE(b.check->Received({"*SRE?", "*SRE 0", "*ESR?", d.fetch}));
    }
}

// The session's handler thread must be out of the driver before its parts go: requests
// keep coming while an open driver is destroyed (the sanitizers see a handler that
// reads the status byte through a driver in destruction).
TEST(ReadingCycle, ADriverDestroyedWhileRequestsArriveLeavesNoHandlerInIt)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        std::atomic<bool> stop{false};
        std::thread requests([&] {
            while (!stop.load()) {
                b.instrument->RequestService(0x10);
                // The next one once the handler has read this one's status byte.
                while (!stop.load() && (b.instrument->StatusByte() & 0x40) != 0)
                    std::this_thread::yield();
            }
        });
        const bool flowing = PumpUntil([&] { return b.Cycle().DroppedRequests() >= 3; }, 10000);
        b.check.reset();
        b.driver.reset();
        stop = true;
        requests.join();
        ASSERT_TRUE(flowing);
        // What was still on its way to the GUI thread went with the driver.
        QCoreApplication::processEvents();
        EXPECT_TRUE(b.readings.values.empty());
    }
}

TEST(ReadingCycle, AClientMayReleaseTheDriverFromItsReadingHandler)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        Releaser<Vyr::VisaScpi> client(b.driver);
        b.driver->measureOutput.Connect(&client, &Releaser<Vyr::VisaScpi>::OnReading);
        b.check.reset();
        b.Start();
        ASSERT_TRUE(b.instrument->Release());
        ASSERT_TRUE(PumpUntil([&] { return b.driver == nullptr; }, 10000));
        InstrumentTest::PumpFor(50);
        EXPECT_EQ((std::vector<double>{1000.0}), client.values);
    }
}

// A request for another cause (message available, an error) is not the operation's end:
// it costs nothing on the wire and the cycle stays armed for the real end.
TEST(ReadingCycle, ARequestForAnotherCauseLeavesTheReadingArmed)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        b.Start();
        EXPECT_TRUE(b.check->Received(arming));
        for (const std::uint8_t status : {0x10, 0x04}) {
            b.instrument->RequestService(status);
            ASSERT_TRUE(PumpUntil([&] { return b.Cycle().DroppedRequests() >= 1; }, 10000));
        }
        ASSERT_TRUE(PumpUntil([&] { return b.Cycle().DroppedRequests() == 2; }, 10000));
        EXPECT_TRUE(b.check->Received({}));
        EXPECT_TRUE(b.Cycle().IsArmed());
        EXPECT_TRUE(b.readings.values.empty());
        EXPECT_EQ(0x20u, b.instrument->ServiceRequestEnable() & 0x20);

        ASSERT_TRUE(b.instrument->Release());
        ASSERT_TRUE(b.Read(1));
        EXPECT_TRUE(b.check->Received({"*SRE?", "*SRE 0", "*ESR?", d.fetch}));
        EXPECT_EQ(1000.0, b.readings.values.back());
    }
}

// An enable register that cannot be read fails the start: the operation is not started
// and nothing is armed.
TEST(ReadingCycle, AStartWhoseEnableRegisterCannotBeReadFails)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        const auto start = Get([&b](Vyr::VisaScpi&) {
            const bool started = b.Cycle().Start();
            EXPECT_FALSE(b.Cycle().IsArmed());
            EXPECT_EQ(0u, b.instrument->ServiceRequestEnable());
            return started;
        });
        const auto shortTimeout = [](Vyr::VisaScpi& s) { s.SetTimeout(300); };
        b.Run({
            {"*ESE? unreadable", start, {"*ESR?", {"*ESE?", "garbage"}}, 0.0, shortTimeout},
            {"*SRE? unreadable",
             start,
             {"*ESR?", "*ESE?", "*ESE 1", {"*SRE?", "garbage"}},
             0.0,
             shortTimeout},
        });
    }
}

// A retry started when the deadline expires: the expired operation ends while the retry
// arms, and its Operation Complete must not complete the retry, whose own end requests
// service and is fetched.
TEST(ReadingCycle, ARetryAfterTheDeadlineIsCompletedByItsOwnEndOnly)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        b.instrument->SetOperation("INIT", Operation::Lasting(1200));
        struct Retry
        {
            Bench* b;
            void On(const Plexcast::NotifyEvent&)
            {
                b->Cycle().SetDeadline(60000);
                b->Start();
            }
        } retry{&b};
        b.Cycle().expiredOutput.Connect(&retry, &Retry::On);
        b.Cycle().SetDeadline(200);
        b.Start();
        ASSERT_TRUE(b.Read(1));
        // Both operations ended and requested service before the reading was fetched.
        const Lines entries = b.check->Entries();
        const auto fetch =
            std::find(entries.begin(), entries.end(), std::string("line ") + d.fetch);
        ASSERT_NE(entries.end(), fetch);
        EXPECT_EQ(2, std::count_if(entries.begin(), fetch, [](const std::string& e) {
                      return e.rfind("srq ", 0) == 0 && (std::stoi(e.substr(4)) & 0x20) != 0;
                  }));
        EXPECT_EQ(1u, b.readings.values.size());
    }
}

// A start that cannot begin ends at once as a failed reading, its reason on the error
// output, and leaves nothing armed; on a closed session a start does nothing at all.
TEST(ReadingCycle, AReadingWhoseStartCannotBeginIsNaNWithItsReason)
{
    using Vyr::Loopback::Answers;
    using Vyr::Loopback::Reply;
    const std::string ese = "*ESE?: the event-status enable could not be read; the operation "
                            "was not started";
    const std::string sre = "*SRE?: the service-request enable could not be read; the "
                            "operation was not started";
    for (const Driver& d : drivers) {
        {
            SCOPED_TRACE(d.name);
            Bench b(d);
            InstrumentTest::Recorder recorder;
            b.driver->visaErrorOutput.Connect(&recorder, &InstrumentTest::Recorder::OnError);
            /// One start that ends as a failed reading, its reason said first.
            const auto failed = [&b, &recorder](std::string error) {
                return Get([&b, &recorder, error](Vyr::VisaScpi&) {
                    const std::size_t n = b.readings.values.size();
                    b.Start();
                    EXPECT_TRUE(b.Read(n + 1));
                    EXPECT_TRUE(PumpUntil([&] {
                        const auto all = recorder.Get(recorder.errors);
                        return std::find(all.begin(), all.end(), error) != all.end();
                    })) << error;
                    EXPECT_EQ(error, b.Cycle().StartFailure());
                    EXPECT_FALSE(b.Cycle().IsArmed());
                    EXPECT_EQ(0u, b.instrument->ServiceRequestEnable());
                    InstrumentTest::PumpFor(50);
                    EXPECT_EQ(n + 1, b.readings.values.size());
                    return b.readings.values.size() > n ? b.readings.values.back() : 0.0;
                });
            };
            const auto shortTimeout = [](Vyr::VisaScpi& s) { s.SetTimeout(300); };
            const double nan = std::nan("");
            b.Run({
                {"event-status enable garbled",
                 failed(ese),
                 {"*ESR?", {"*ESE?", "garbage"}},
                 nan,
                 shortTimeout},
                {"service-request enable garbled",
                 failed(sre),
                 {"*ESR?", "*ESE?", "*ESE 1", {"*SRE?", "garbage"}},
                 nan,
                 shortTimeout},
                {"service-request enable unanswered",
                 failed(sre),
                 {"*ESR?", "*ESE?", "*ESE 1", {"*SRE?", Answers(Reply::None())}},
                 nan,
                 shortTimeout},
            });
            EXPECT_FALSE(b.readings.offGuiThread);
        }
        SCOPED_TRACE(std::string(d.name) + ", closed");
        Bench b(d);
        b.Run({{"closed: a start sends, arms and raises nothing",
                Get([&b](Vyr::VisaScpi&) {
                    b.Start();
                    InstrumentTest::PumpFor(100);
                    EXPECT_TRUE(b.readings.values.empty());
                    EXPECT_EQ("", b.Cycle().StartFailure());
                    return b.Cycle().IsArmed();
                }),
                {},
                0.0,
                [](Vyr::VisaScpi& s) { s.Close(); }}});
    }
}

// A driver destroyed while its reading's completion is under way: the completion, which
// reads the driver's members (the counter's function names), does not go on once the
// destruction has begun, and its fetch is never sent. The disarming's "*ESR?" is held
// until the destruction has stopped the cycle.
TEST(ReadingCycle, ADriverDestroyedDuringItsCompletionSendsNoFetch)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        b.Start();
        ASSERT_TRUE(b.check->Received(arming));
        Gate gate;
        b.instrument->On("*ESR?", Vyr::Loopback::Answers::Compute([&](const auto&) {
                             gate.Hold();
                             return Vyr::Loopback::Reply::Text("1");
                         }));
        ASSERT_TRUE(b.instrument->Release());
        ASSERT_TRUE(PumpUntil([&] { return gate.Reached(); }, 10000));

        // The cycle lives until the destruction has waited out its completion, which
        // waits for this gate.
        Vyr::CompletionCycle& cycle = b.Cycle();
        std::thread opener = gate.OpenWhen([&] { return cycle.IsStopped(); });
        b.check.reset();
        b.driver.reset();
        opener.join();
        const Lines log = b.instrument->Transport().LogText();
        EXPECT_EQ(0, std::count(log.begin(), log.end(), std::string("line ") + d.fetch));
        QCoreApplication::processEvents();
        EXPECT_TRUE(b.readings.values.empty());
    }
}

/// Records whether a read was waited for on the GUI thread.
struct ReadWaits
{
    std::atomic<bool> onGuiThread{false};
    void On(const Plexcast::NotifyEvent&)
    {
        if (Plexcast::SingletonService::IsMainThread())
            onGuiThread = true;
    }
};

// The exchanges after the request (disarming, fetch) run off the GUI thread; only the
// reading is raised there.
TEST(ReadingCycle, TheExchangesAfterTheRequestRunOffTheGuiThread)
{
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        Bench b(d);
        b.instrument->On(d.fetch, Vyr::Loopback::Reply::Text("+1.00000000E+03").After(300));
        b.Start();
        EXPECT_TRUE(b.check->Received(arming));
        ReadWaits waits;
        b.driver->readWaitOutput.Connect(&waits, &ReadWaits::On);
        ASSERT_TRUE(b.instrument->Release());
        ASSERT_TRUE(b.Read(1));
        b.driver->readWaitOutput.Disconnect();
        EXPECT_FALSE(waits.onGuiThread.load());
        EXPECT_FALSE(b.readings.offGuiThread);
        EXPECT_EQ(1000.0, b.readings.values.back());
    }
}

TEST(ReadingCycle, TheCounterFetchesItsSelectedFunction)
{
    const struct
    {
        int function;
        const char* fetch;
    } cases[] = {
        {1, "FETCH:PERiod?"},   {4, "FETCH:FREQ:RATio?"},
        {5, "FETCH:TOTalize?"}, {6, "FETCH?"}, // outside the list
        {-1, "FETCH?"},
    };
    Bench b(drivers[0]);
    const auto reading = Get([&b](Vyr::Hp53131& counter) {
        const std::size_t n = b.readings.values.size();
        counter.StartMeasurement();
        EXPECT_TRUE(b.EndOperation());
        EXPECT_TRUE(b.Read(n + 1));
        return b.readings.values.size() > n ? b.readings.values.back() : 0.0;
    });
    std::vector<TestSupport::DriverRow<Vyr::Hp53131>> rows;
    for (const auto& c : cases) {
        WireLines lines = Wire(arming);
        lines.insert(lines.end(), {"*SRE?", "*SRE 0", "*ESR?", {c.fetch, "+4.2E+01"}});
        const int function = c.function;
        rows.push_back({c.fetch, reading, lines, 42.0,
                        [function](Vyr::Hp53131& counter) { counter.SetFunction(function); }});
    }
    b.Run(rows, static_cast<Vyr::Hp53131&>(*b.driver));
}

} // namespace test_reading_cycle
