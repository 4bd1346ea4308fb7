// "Take one result, then let the instrument go", on every result path of the delay lines
// and the attenuator: the target of a completion or of an error destroys the driver from
// within the event, and nothing of the driver may run after the target returns (the
// sanitizer runs watch for a use after free; a line sent after it is seen here too).
#include "MeasurementTestSupport.h"
#include "framework/core/Thread.h"
#include "framework/core/core_test_support.h"
#include "framework/instruments/measurement/ColbyPdl.h"
#include "framework/instruments/measurement/Dat64.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_delay_line_release {

using InstrumentTest::PumpFor;
using InstrumentTest::PumpUntil;
using Vyr::ColbySupportThread;
using Vyr::Loopback::Operation;
using Vyr::Loopback::ScriptedInstrument;

/// A client that lets the driver go at its first result, completion or error.
struct Client
{
    std::unique_ptr<Vyr::VisaScpi> driver;
    std::vector<int> codes;
    std::vector<std::string> errors;
    /// Set just before the driver goes (for a test thread that must then end a held job).
    std::atomic<bool> releasing{false};
    /// What the instrument had logged when the driver went: nothing may come after it.
    std::size_t loggedAtRelease = 0;
    ScriptedInstrument* unit = nullptr;

    void Release()
    {
        releasing = true;
        driver.reset();
        loggedAtRelease = unit->Transport().LogText().size();
    }
    void OnCompletion(const Vyr::ProcessCompletionEvent& e)
    {
        codes.push_back(e.code);
        Release();
    }
    void OnError(const Vyr::ProcessStatusEvent& e)
    {
        errors.push_back(e.text);
        Release();
    }
};

/// A client whose completions are delivered directly, on the driver's worker: it lets the
/// driver go there at its first one, and the test thread learns of it under the lock.
struct WorkerClient
{
    std::mutex lock; // below
    std::condition_variable changed;
    std::unique_ptr<Vyr::ColbyPdl> driver;
    std::vector<int> codes;
    bool released = false;
    std::size_t loggedAtRelease = 0;
    ScriptedInstrument* unit = nullptr;

    void OnCompletion(const Vyr::ProcessCompletionEvent& e)
    {
        std::unique_ptr<Vyr::ColbyPdl> d;
        {
            std::lock_guard<std::mutex> l(lock);
            codes.push_back(e.code);
            d = std::move(driver);
        }
        d.reset();
        const std::size_t logged = unit->Transport().LogText().size();
        std::lock_guard<std::mutex> l(lock);
        loggedAtRelease = logged;
        released = true;
        changed.notify_all();
    }
    bool WaitReleased(int ms)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return released; });
    }
};

class DelayLineRelease : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unit.SetIdentity("Colby Instruments", "PDL 10A", "S1", "1.0");
        for (const char* line : {"MODE 625PS", "MODE 312.5PS"})
            unit.On(line);
        unit.SetOperation("DEL 6.250000e-10", Operation::Immediate());
        ASSERT_TRUE(unit.StartHislip());
        client.unit = &unit;
    }

    /// A PDL 10A opened on the unit, its completions or (with errors) its errors bound to
    /// the client. (A time-out also raises the session's own VISA error, in no fixed
    /// order with the completion.)
    Vyr::Pdl10& OpenPdl(bool errors = false)
    {
        auto pdl = std::make_unique<Vyr::Pdl10>();
        if (errors)
            pdl->visaErrorOutput.Connect(&client, &Client::OnError);
        else
            pdl->completionOutput.Connect(&client, &Client::OnCompletion);
        Vyr::Pdl10& d = *pdl;
        client.driver = std::move(pdl);
        Open(d);
        return d;
    }

    /// Points a PDL 10A at the unit and opens it.
    void Open(Vyr::Pdl10& d)
    {
        MeasurementTest::Point(d, unit, "PDL 10A");
        d.Open();
        EXPECT_TRUE(d.IsOpen());
        // Answered after the open's lines, so they are all logged before any release: a
        // result that needs no exchange (on a closed session) may come at once.
        EXPECT_FALSE(d.Query("*IDN?").empty());
    }

    /// A job of the worker, started on an opened PDL 10A, and the code it ends with.
    struct WorkerJob
    {
        const char* name;
        std::function<void(Vyr::Pdl10&)> start;
        int code;
    };
    /// Every way a job of the worker ends.
    std::vector<WorkerJob> WorkerJobs()
    {
        return {
            {"self-test passed",
             [&](Vyr::Pdl10& d) {
                 unit.On("*TST?", "0");
                 d.StartSelfTest();
             },
             0},
            {"self-calibration",
             [&](Vyr::Pdl10& d) {
                 unit.On("*CAL?", "3");
                 d.StartSelfCalibration();
             },
             3},
            {"self-test without an integer reply",
             [&](Vyr::Pdl10& d) {
                 unit.On("*TST?", "garbage");
                 d.StartSelfTest();
             },
             ColbySupportThread::NoResultCode},
            {"self-test timed out",
             [&](Vyr::Pdl10& d) {
                 unit.On("*TST?", {}); // known, never answered
                 d.SetTimeout(300);
                 d.StartSelfTest();
             },
             ColbySupportThread::NoResultCode},
            {"self-test on a closed session",
             [&](Vyr::Pdl10& d) {
                 d.Close();
                 d.StartSelfTest();
             },
             ColbySupportThread::NoResultCode},
            {"delay set", [&](Vyr::Pdl10& d) { d.SetDelay(1e-9, false); }, 0},
            {"delay set, waited for", [&](Vyr::Pdl10& d) { d.SetDelay(1e-9, true); }, 0},
            {"delay without its completion",
             [&](Vyr::Pdl10& d) {
                 unit.Transport().DropReplies(1); // the "*OPC?" reply
                 d.SetTimeout(300);
                 d.SetDelay(1e-9, false);
             },
             ColbySupportThread::NoCompletionCode},
            {"delay on a closed session",
             [&](Vyr::Pdl10& d) {
                 d.Close();
                 d.SetDelay(1e-9, false);
             },
             ColbySupportThread::NoResultCode},
        };
    }

    /// A DAT64L opened on the unit, its errors bound to the client.
    Vyr::Dat64& OpenAttenuator()
    {
        auto att = std::make_unique<Vyr::Dat64>();
        att->visaErrorOutput.Connect(&client, &Client::OnError);
        Vyr::Dat64& d = *att;
        client.driver = std::move(att);
        MeasurementTest::Point(d, unit, "DAT64L");
        d.Open();
        EXPECT_TRUE(d.IsOpen());
        return d;
    }

    /// Waits for the release, then for anything still on its way; one result came and
    /// the instrument heard nothing after the driver went.
    void ExpectReleasedOnce()
    {
        ASSERT_TRUE(PumpUntil([&] { return client.driver == nullptr; }, 30000));
        PumpFor(100);
        EXPECT_EQ(1u, client.codes.size() + client.errors.size());
        EXPECT_EQ(client.loggedAtRelease, unit.Transport().LogText().size());
    }

    ScriptedInstrument unit;
    Client client;
};

TEST_F(DelayLineRelease, EveryCompletionOfTheWorkerMayReleaseTheDriver)
{
    for (const WorkerJob& c : WorkerJobs()) {
        SCOPED_TRACE(c.name);
        client.codes.clear();
        client.errors.clear();
        c.start(OpenPdl());
        ExpectReleasedOnce();
        ASSERT_EQ(1u, client.codes.size());
        EXPECT_EQ(c.code, client.codes[0]);
    }
}

// A completion delivered directly runs on the worker's own thread, which cannot join
// itself: a target there that lets the driver go leaves the worker to end by itself. It
// touches nothing of the driver after the target has returned (the sanitizer runs watch
// for a use after free), says no thread was left unjoined, and its OS thread ends.
TEST_F(DelayLineRelease, ACompletionDeliveredOnTheWorkerMayReleaseTheDriverThere)
{
    for (const WorkerJob& c : WorkerJobs()) {
        SCOPED_TRACE(c.name);
        CoreTest::DebugCapture trace;
        WorkerClient worker;
        worker.unit = &unit;
        auto pdl = std::make_unique<Vyr::Pdl10>();
        Vyr::Pdl10& d = *pdl;
        d.completionOutput.SetDirectDelivery();
        d.completionOutput.Connect(&worker, &WorkerClient::OnCompletion);
        Open(d);
        {
            std::lock_guard<std::mutex> l(worker.lock);
            worker.driver = std::move(pdl);
        }
        c.start(d);
        ASSERT_TRUE(worker.WaitReleased(30000));
        ASSERT_TRUE(Vyr::Thread::WaitOrphansEnded(30000));
        // The thunkers' dispatchers, let go on the worker, go in this thread's loop.
        PumpFor(100);
        std::lock_guard<std::mutex> l(worker.lock);
        EXPECT_EQ(std::vector<int>{c.code}, worker.codes);
        EXPECT_EQ(worker.loggedAtRelease, unit.Transport().LogText().size());
        for (const std::string& line : trace.Lines())
            EXPECT_EQ(std::string::npos, line.find("without Stop(true)")) << line;
    }
}

// A post that finds the slot taken through its whole wait raises its completion at once,
// within the call on the GUI thread: the call touches nothing of the driver after it.
TEST_F(DelayLineRelease, ABusySlotsCompletionMayReleaseTheDriverWithinTheCall)
{
    Vyr::Pdl10& d = OpenPdl();
    d.SetTimeout(60000); // the held job outlasts the post's wait
    unit.SetOperation("DEL 1.000000e-10", Operation::Held());
    d.SetDelay(1e-10, false);
    ASSERT_TRUE(unit.Transport().WaitForText("line *OPC?", 10000));
    // The driver's end waits for the running job: it ends once the release has begun.
    std::thread ender([&] {
        const long long end = InstrumentTest::NowMs() + 60000;
        while (!client.releasing.load() && InstrumentTest::NowMs() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        unit.Release();
    });
    d.SetDelay(2e-10, true);
    ender.join();
    EXPECT_EQ(nullptr, client.driver);
    ExpectReleasedOnce();
    EXPECT_EQ(std::vector<int>{ColbySupportThread::SlotBusyCode}, client.codes);
}

// An error said within a call (a read that gave no number) is raised last in it.
TEST_F(DelayLineRelease, AnErrorWithinACallMayReleaseTheDriver)
{
    const struct
    {
        const char* name;
        std::function<void()> start;
        const char* error;
    } cases[] = {
        {"delay read",
         [&] {
             unit.On("DEL?", "garbage");
             OpenPdl(true).GetDelay();
         },
         "DEL?: no number in \"garbage\""},
        {"attenuation read",
         [&] {
             unit.On("POW:ATT?", "garbage");
             OpenAttenuator().GetAttenuation();
         },
         "POW:ATT?: no number in \"garbage\""},
        {"attenuator reset",
         [&] {
             unit.On("POW:ATT?", "9.91E37");
             OpenAttenuator().Reset();
         },
         "POW:ATT?: no attenuation in \"9.91E37\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.codes.clear();
        client.errors.clear();
        c.start();
        ExpectReleasedOnce();
        EXPECT_EQ(std::vector<std::string>{c.error}, client.errors);
    }
}

} // namespace test_delay_line_release
