// Discovery through the VISA layer's resource file: loopback instruments listed there are
// found, identified and delivered by the front end on the GUI thread; later rescans are
// served from the cache until it is cleared.
#include "InstrumentTestSupport.h"
#include "framework/core/SingletonService.h"
#include "framework/instruments/DiscoverySettings.h"
#include "framework/instruments/VisaInstrument.h"

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace test_discovery {

using namespace InstrumentTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

// Scans run here against three loopback HiSLIP servers, two with the same identity, whose
// addresses the fixture writes to a resource file. A test calls Rescan on a VisaInstrument, pumps
// events until the listener has counted the expected completions, then compares the records,
// descriptions and server logs. The fixture empties the cache of found resources before and after
// each test, since a filled cache would answer the next Rescan without a scan. The later tests use
// a gate to hold a scan halfway, and a derived kind to count model registrations.
Reply LockIn(const std::string& line)
{
    if (line == "ID")
        return Reply::Text("7265");
    if (line == "VER")
        return Reply::Text("1.0");
    // "*IDN?" ends up here too, so the model and firmware can only come from the "ID" and "VER"
    // replies.
    return Reply::Text(""); // the generic identification queries get an empty line
}

// Unlike LockIn, a query it does not know gets no reply at all, not an empty line. The model and
// serial in its "*IDN?" reply become the description "33220A #MY1 TCPIP".
Reply Generator(const std::string& line)
{
    if (line == "*IDN?")
        return Reply::Text("Agilent Technologies,33220A,MY1,2.0");
    return Reply::None();
}

/// Receives the front end's events and notes the thread they arrive on.
struct FrontEndListener
{
    std::vector<Vyr::ResourceRecord> found;
    std::vector<int> completions;
    std::vector<std::string> descriptionsAtCompletion;
    // Sticky: the handlers only OR into it, so one event on a wrong thread keeps it true to the
    // end of the test.
    bool offGuiThread = false;
    Vyr::VisaInstrument* visa = nullptr;

    void OnFound(const Vyr::InstrumentDiscoveryEvent& e)
    {
        offGuiThread |= !Plexcast::SingletonService::IsMainThread();
        found.push_back(e.record);
    }
    void OnComplete(const Vyr::ProcessCompletionEvent& e)
    {
        offGuiThread |= !Plexcast::SingletonService::IsMainThread();
        completions.push_back(e.code);
        // Read inside the handler, so the tests prove that the list is already complete when the
        // completion event arrives. Each completion replaces the previous snapshot.
        const Vyr::StringList d = visa->GetResourceDescriptions();
        descriptionsAtCompletion.assign(d.begin(), d.end());
    }
};

class DiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (Server* s : {&lockInA, &lockInB, &generator})
            ASSERT_TRUE(s->StartHislip());
        // The order of the lines matters: the tests expect amplifier A at index 0, B at 1 and the
        // generator at 2. The servers are started first because their resource names go into the
        // file.
        file.Write({"# loopback instruments", lockInA.HislipResourceName(),
                    lockInB.HislipResourceName(), generator.HislipResourceName()});
        // Must be set before a scan can complete, as OnComplete uses the pointer unchecked.
        listener.visa = &visa;
        visa.discoveryOutput.Connect(&listener, &FrontEndListener::OnFound);
        visa.scanCompleteOutput.Connect(&listener, &FrontEndListener::OnComplete);
        visa.ClearDiscoveredResources();
    }
    void TearDown() override { visa.ClearDiscoveredResources(); }

    // The count is cumulative since completions was last cleared, so a test waits for 1, then 2 or
    // 3, not for 1 each time.
    bool ScanDone(std::size_t count)
    {
        return PumpUntil([&] { return listener.completions.size() >= count; }, 10000);
    }

    Server lockInA{LockIn}, lockInB{LockIn}, generator{Generator};
    ResourceFile file;
    Vyr::VisaInstrument visa;
    FrontEndListener listener;
    // Bit 0x02 is TCPIP, which gives "(TCPIP)?*INSTR".
    const std::string tcpip = Vyr::DiscoverySettings(0x02).Expression();
};

TEST_F(DiscoveryTest, ScanFindsIdentifiesAndDeliversEachInstrumentOnTheGuiThread)
{
    EXPECT_EQ(0u, visa.GetResourceDescriptions().Count());
    EXPECT_TRUE(visa.Rescan(tcpip));
    ASSERT_TRUE(ScanDone(1));
    EXPECT_FALSE(listener.offGuiThread);
    ASSERT_EQ(3u, listener.found.size());
    // The completion code is the number of resources found; an empty search reports 0.
    EXPECT_EQ(3, listener.completions[0]);
    // Two identical amplifiers at different addresses are two resources.
    EXPECT_EQ((std::vector<std::string>{"7265 #0 TCPIP", "7265 #0 TCPIP", "33220A #MY1 TCPIP"}),
              listener.descriptionsAtCompletion);
    const Vyr::ResourceRecord& a = listener.found[0];
    // No reply of LockIn names a manufacturer, so the identification has to supply this itself.
    EXPECT_EQ("Signal Recovery", a.manufacturer);
    EXPECT_EQ("1.0", a.firmware);
    EXPECT_EQ(lockInA.HislipResourceName(), a.resourceName);
    EXPECT_EQ(Vyr::InterfaceTcpip, a.interfaceType);
    EXPECT_EQ("TCPIP0", a.interfaceName);
    EXPECT_EQ(lockInB.HislipResourceName(), listener.found[1].resourceName);
    EXPECT_EQ("Agilent Technologies", listener.found[2].manufacturer);
    ASSERT_NE(nullptr, visa.GetResource(2));
    EXPECT_EQ("33220A", visa.GetResource(2)->model);
    // With three resources the last valid index is 2; one past it gives null, not an error.
    EXPECT_EQ(nullptr, visa.GetResource(3));
}

TEST_F(DiscoveryTest, PickingTheSecondOfTwoIdenticalAmplifiersOpensTheSecond)
{
    visa.Rescan(tcpip);
    ASSERT_TRUE(ScanDone(1));
    TestSession driver;
    EXPECT_TRUE(driver.SelectResourceFrom(visa.scpi, 1));
    // The pick carries over the list of matching resources, not just one: A and B are kept and the
    // generator is left out. Index 1 then tells the two apart.
    EXPECT_EQ(2u, driver.CopyResources().size()); // both amplifiers match the pick
    EXPECT_EQ(1, driver.GetResourceIndex());
    driver.Open();
    ASSERT_TRUE(driver.IsOpen());
    // Drops the traffic of the scan and the open, so that the logs show only which amplifier gets
    // the "ID" query.
    lockInA.ClearLog();
    lockInB.ClearLog();
    EXPECT_EQ("7265", driver.Query("ID"));
    EXPECT_TRUE(lockInA.LogText().empty());
    EXPECT_EQ("line ID", lockInB.LogText().at(0));
    // An index past the list is refused and leaves the earlier selection as it was.
    EXPECT_FALSE(driver.SelectResourceFrom(visa.scpi, 7));
    EXPECT_EQ(1, driver.GetResourceIndex());
}

TEST_F(DiscoveryTest, LaterRescansAreServedFromTheCacheUntilItIsCleared)
{
    visa.Rescan(tcpip);
    ASSERT_TRUE(ScanDone(1));
    lockInA.ClearLog();
    listener.found.clear();
    // Served at once, in the caller's thread, whatever buses are named.
    EXPECT_TRUE(visa.Rescan(Vyr::DiscoverySettings(0x01).Expression()));
    // Checked without pumping events: the completion has to be raised before Rescan returns. Mask
    // 0x01 names USB only, yet the code is still the 3 cached TCPIP resources, and no found events
    // are repeated.
    EXPECT_EQ(2u, listener.completions.size());
    EXPECT_EQ(3, listener.completions[1]);
    EXPECT_TRUE(listener.found.empty());
    EXPECT_TRUE(lockInA.LogText().empty());

    visa.ClearDiscoveredResources();
    visa.Rescan(tcpip);
    // The third completion: the first scan, the cached answer and this new scan.
    ASSERT_TRUE(ScanDone(3));
    EXPECT_EQ(3u, listener.found.size());
    EXPECT_FALSE(lockInA.LogText().empty());
}

TEST_F(DiscoveryTest, ScansThatFindNothingLeaveTheCacheEmptyAndEachRequestRuns)
{
    // With no resources listed, both scans report 0. An empty result must not count as a filled
    // cache, and the second request must still get its own completion.
    file.Write({});
    visa.Rescan(tcpip);
    visa.Rescan(tcpip);
    ASSERT_TRUE(ScanDone(2));
    EXPECT_EQ((std::vector<int>{0, 0}), listener.completions);
    // A refused search completes at once with nothing.
    EXPECT_FALSE(visa.Rescan(Vyr::DiscoverySettings(0x02, "bad host").Expression()));
    ASSERT_TRUE(ScanDone(3));
    EXPECT_EQ(0, listener.completions[2]);
}

/// Holds a server's handler until opened (or ten seconds have passed).
struct Gate
{
    std::mutex m;
    std::condition_variable cv;
    // Both flags are guarded by m and share one condition variable, so each waiter tests its own
    // flag when woken.
    bool open = false, reached = false;
    void Pass()
    {
        std::unique_lock<std::mutex> l(m);
        reached = true;
        cv.notify_all();
        // Once open is set, later calls pass straight through, which lets the following scan query
        // the same server. The time limit keeps a failed test from blocking the server's handler
        // for good.
        cv.wait_for(l, std::chrono::seconds(10), [&] { return open; });
    }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return reached; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

TEST_F(DiscoveryTest, ARescanDuringAScanLosesNoInstrument)
{
    // The second amplifier answers only once the test has asked again, mid-scan.
    for (const bool clearFirst : {false, true}) {
        SCOPED_TRACE(clearFirst ? "cache cleared, then rescan" : "rescan");
        visa.ClearDiscoveredResources();
        listener.completions.clear();
        // A new gate for each round, since an opened one stays open and would not hold the next
        // scan.
        Gate gate;
        lockInB.SetHandler([&gate](const std::string& line) {
            if (line == "*IDN?")
                gate.Pass();
            return LockIn(line);
        });
        visa.Rescan(tcpip);
        ASSERT_TRUE(gate.WaitReached()); // the first amplifier is found by now
        if (clearFirst)
            visa.ClearDiscoveredResources();
        visa.Rescan(tcpip);
        gate.Open();
        ASSERT_TRUE(ScanDone(2));
        // Each request gets its own completion with the full count, though the second was made
        // while the first scan was still held at B.
        EXPECT_EQ((std::vector<int>{3, 3}), listener.completions);
        EXPECT_EQ((std::vector<std::string>{"7265 #0 TCPIP", "7265 #0 TCPIP", "33220A #MY1 TCPIP"}),
                  listener.descriptionsAtCompletion);
        lockInB.SetHandler(LockIn);
    }
}

/// A kind that registers one model and keeps only its instruments.
class GeneratorKind : public Vyr::VisaInstrument
{
public:
    void RegisterModels() override
    {
        for (const char* m : {"33220A"}) {
            // insert reports false when the model is already present, which means it was
            // registered twice with no UnregisterModels between.
            if (!registered.insert(m).second)
                ++duplicates;
            models.Append(m);
        }
        scpi.FilterResources(models, "");
    }
    void UnregisterModels() override
    {
        for (const auto& m : models)
            registered.erase(m);
    }
    std::set<std::string> registered;
    int duplicates = 0;
};

TEST_F(DiscoveryTest, QuickRescansOfAKindNeverRegisterItsModelsTwice)
{
    GeneratorKind kind;
    // The fixture's listener is connected to visa, not to kind, so this kind needs its own sink.
    std::vector<int> completions;
    struct Sink
    {
        std::vector<int>* codes;
        void On(const Vyr::ProcessCompletionEvent& e) { codes->push_back(e.code); }
    } sink{&completions};
    kind.scanCompleteOutput.Connect(&sink, &Sink::On);
    kind.Rescan(tcpip);
    kind.Rescan(tcpip); // before the first scan has ended
    ASSERT_TRUE(PumpUntil([&] { return completions.size() == 2; }, 10000));
    EXPECT_EQ(0, kind.duplicates);
    EXPECT_EQ(1u, kind.registered.size());
    const Vyr::StringList d = kind.GetResourceDescriptions();
    // The scan covers all three servers, but the filter set in RegisterModels leaves only the
    // generator.
    EXPECT_EQ((std::vector<std::string>{"33220A #MY1 TCPIP"}),
              std::vector<std::string>(d.begin(), d.end()));
}

} // namespace

} // namespace test_discovery
