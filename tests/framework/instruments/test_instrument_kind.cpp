// Instrument kinds: one template, each kind its driver interface, texts and model table.
// Test-only kinds and drivers, over loopback instruments that a scan finds and identifies
// by their "*IDN?".
#include "InstrumentTestSupport.h"
#include "framework/instruments/InstrumentKind.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

namespace test_instrument_kind {

using namespace InstrumentTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

// The tests run kinds over four loopback instruments named in a resource file: a kind scans, lists
// the instruments whose model contains a text of its table, and makes a driver from an index or a
// record of that list. The order of the resource file fixes the indices the tests use. Discovered
// resources are process-wide state in VisaScpi, so they are cleared wherever a scan has to go to
// the bus again. A driver's Name() tells which table row made it.
class MeterBase : public Vyr::VisaScpi
{
public:
    virtual std::string Name() const = 0;
};

class MeterA : public MeterBase
{
public:
    std::string Name() const override { return "A"; }
};

class MeterB : public MeterBase
{
public:
    std::string Name() const override { return "B"; }
};

class ProbeBase : public Vyr::VisaScpi
{
public:
    virtual std::string Name() const = 0;
};

class ProbeA : public ProbeBase
{
public:
    std::string Name() const override { return "P"; }
};

class MeterKind : public Vyr::InstrumentKind<MeterKind, MeterBase>
{
public:
    // The first text is what GetDriver throws before a scan, the second what it throws for a
    // resource or index outside the kind's list. The table is only handed over here; its models
    // are registered by a scan.
    MeterKind()
        : InstrumentKind("No meters detected", "Invalid meter specified",
                         Table().Add<MeterA>({"MTR100", "MTR200"}).Add<MeterB>({"MTR300"}))
    {
    }
    using InstrumentKind::factory;
};

/// A second kind that also drives the MTR300, through another interface.
class ProbeKind : public Vyr::InstrumentKind<ProbeKind, ProbeBase>
{
public:
    // MTR300 is also a text of MeterKind's table. The two do not collide, because each kind
    // registers its models in a factory of its own.
    ProbeKind()
        : InstrumentKind("No probes detected", "Invalid probe specified",
                         Table().Add<ProbeA>({"MTR300"}))
    {
    }
};

/// A kind whose destruction is seen on standard error.
class NoisyKind : public Vyr::InstrumentKind<NoisyKind, MeterBase>
{
public:
    NoisyKind() : InstrumentKind("none", "invalid", Table()) {}
    // The exit test matches this text on the child process's standard error, so the two must
    // change together.
    ~NoisyKind() override { std::cerr << "noisy kind deleted" << std::endl; }
};

Vyr::Loopback::Handler Identifying(const std::string& idn)
{
    // The identity is captured by copy, since the handler outlives the argument. Any line but
    // "*IDN?" stays unanswered, including the "PING" a test sends.
    return [idn](const std::string& line) {
        return line == "*IDN?" ? Reply::Text(idn) : Reply::None();
    };
}

class InstrumentKindTest : public ::testing::Test
{
protected:
    // Resource names are read once all servers have started, and the clearing makes the test's
    // first scan read this file instead of reusing earlier results.
    void SetUp() override
    {
        for (Server* s : {&m100, &m300, &prefixed, &other})
            ASSERT_TRUE(s->StartHislip());
        // This order gives MeterKind the indices 0 for MTR100, 1 for MTR300 and 2 for XMTR100-B.
        // OTHER contains none of its texts and gets no index.
        file.Write({m100.HislipResourceName(), m300.HislipResourceName(),
                    prefixed.HislipResourceName(), other.HislipResourceName()});
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    // The servers end with the fixture, so records left behind would name instruments that no
    // longer answer.
    void TearDown() override { Vyr::VisaScpi::ClearDiscoveredResources(); }

    Server m100{Identifying("Vyr,MTR100,S1,1.0")};
    Server m300{Identifying("Vyr,MTR300,S2,1.0")};
    // The model contains "MTR100" but does not equal it, so the kind lists this instrument and yet
    // has no driver for it.
    Server prefixed{Identifying("Vyr,XMTR100-B,S3,1.0")};
    Server other{Identifying("Vyr,OTHER,S4,1.0")};
    ResourceFile file;
};

TEST_F(InstrumentKindTest, BeforeAScanNothingIsRegisteredAndEveryRequestFails)
{
    MeterKind kind;
    EXPECT_EQ(0u, kind.models.Count());
    EXPECT_FALSE(kind.IsRegistered("MTR100"));
    const Vyr::ResourceRecord r =
        Record("TCPIP0::127.0.0.1::hislip0::INSTR", Vyr::InterfaceTcpip, "MTR100", "S1");
    for (const auto& get : std::vector<std::function<void()>>{
             [&] { delete kind.GetDriver(r); }, [&] { delete kind.GetDriver(std::size_t{0}); }}) {
        try {
            get();
            // Reached only when the request returned, so a missing exception fails the test too.
            ADD_FAILURE() << "no exception";
        } catch (const Vyr::Exception& e) {
            EXPECT_STREQ("No meters detected", e.what());
        }
    }
}

// A list that differs from the one expected once every resource has answered stays so:
// the scans stop there and say what the kind listed, what was expected and what the bus
// holds.
TEST_F(InstrumentKindTest, AScanThatListsOtherwiseSaysWhatItListed)
{
    MeterKind kind;
    // MTR200 is in the table but no server has that model, so this list can't come about, however
    // often the scan is repeated.
    const ::testing::AssertionResult listed =
        ScanUntilListed(kind, {"MTR100 #S1 TCPIP", "MTR200 #S9 TCPIP"});
    ASSERT_FALSE(listed);
    const std::string says = listed.message();
    for (const char* part :
         {"the kind listed [\"MTR100 #S1 TCPIP\", \"MTR300 #S2 TCPIP\", \"XMTR100-B #S3 TCPIP\"]",
          "expected [\"MTR100 #S1 TCPIP\", \"MTR200 #S9 TCPIP\"]",
          "the scan identified all 4 resources of the resource file",
          "its models [\"MTR100\", \"MTR200\", \"MTR300\"]",
          "identified on the bus [\"MTR100\", \"MTR300\", \"XMTR100-B\", \"OTHER\"]"})
        EXPECT_NE(std::string::npos, says.find(part)) << part << "\n" << says;
    // The overload with a count fails as well: two are expected, three are listed.
    EXPECT_FALSE(ScanUntilListed(kind, 2));
}

TEST_F(InstrumentKindTest, AScanListsTheKindsInstrumentsAndMakesTheirDrivers)
{
    MeterKind kind;
    ASSERT_TRUE(ScanUntilListed(kind, 3));
    // The filter takes a model that contains a text; the factory wants it exactly.
    EXPECT_EQ(
        (std::vector<std::string>{"MTR100 #S1 TCPIP", "MTR300 #S2 TCPIP", "XMTR100-B #S3 TCPIP"}),
        Descriptions(kind));
    EXPECT_EQ((std::vector<std::string>{"MTR100", "MTR200", "MTR300"}),
              std::vector<std::string>(kind.models.begin(), kind.models.end()));

    struct Case
    {
        std::size_t index;
        const char* name;
        Server* server;
    };
    // Index 2 is left out here because it has no driver; it is checked below.
    for (const Case& c : {Case{0, "A", &m100}, Case{1, "B", &m300}}) {
        std::unique_ptr<MeterBase> driver(kind.GetDriver(c.index));
        ASSERT_NE(nullptr, driver);
        EXPECT_EQ(c.name, driver->Name());
        // Its own list: the one resource, selected by index 0; it opens that instrument.
        const std::vector<Vyr::ResourceRecord> list = driver->CopyResources();
        ASSERT_EQ(1u, list.size());
        EXPECT_EQ(*kind.GetResource(c.index), list[0]);
        EXPECT_FALSE(driver->IsOpen());
        driver->Open();
        ASSERT_TRUE(driver->IsOpen());
        // Cleared after Open, so that only the line sent next can satisfy the wait. This shows
        // that the driver reached its own server and not another.
        c.server->ClearLog();
        driver->Send("PING");
        EXPECT_TRUE(c.server->WaitForText("line PING", 2000));
    }

    // Index 2 is in the list, so the request gets as far as the factory, whose exception carries
    // the model text it could not find.
    try {
        delete kind.GetDriver(2);
        ADD_FAILURE() << "no exception";
    } catch (const Poco::NotFoundException& e) {
        EXPECT_EQ("XMTR100-B", e.message());
    }
    // Index 3 is one past the end of the list, so the kind's own text is expected instead of the
    // factory's exception.
    try {
        delete kind.GetDriver(3);
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("Invalid meter specified", e.what());
    }
}

TEST_F(InstrumentKindTest, ScansInARowRegisterTheTableOnceEach)
{
    MeterKind kind;
    ASSERT_TRUE(ScanUntilListed(kind, 3));
    ASSERT_TRUE(ScanUntilListed(kind, 3)); // served from the cache
    Vyr::VisaScpi::ClearDiscoveredResources();
    ASSERT_TRUE(ScanUntilListed(kind, 3)); // on the buses again
    // Three scans of a three-text table must leave 3 models, not 9. The factory refuses a text it
    // already holds, so each scan has to drop the old registrations first.
    EXPECT_EQ(3u, kind.models.Count());
    EXPECT_EQ(3u, Descriptions(kind).size());
    for (const char* m : {"MTR100", "MTR200", "MTR300"})
        EXPECT_TRUE(kind.IsRegistered(m)) << m;
    std::unique_ptr<MeterBase> driver(kind.GetDriver(1));
    EXPECT_EQ("B", driver->Name());
}

TEST_F(InstrumentKindTest, AddingARegisteredModelFailsAndLeavesLaterScansWorking)
{
    MeterKind kind;
    ASSERT_TRUE(ScanUntilListed(kind, 3));
    EXPECT_THROW(kind.AddModel("MTR300", new Poco::Instantiator<MeterA, MeterBase>),
                 Poco::ExistsException);
    // The refused text must not enter the model list either, or the list and the factory would
    // disagree.
    EXPECT_EQ(3u, kind.models.Count());
    kind.AddModel("MTR900", new Poco::Instantiator<MeterA, MeterBase>);
    EXPECT_TRUE(kind.IsRegistered("MTR900"));
    ASSERT_TRUE(ScanUntilListed(kind, 3));
    EXPECT_FALSE(kind.IsRegistered("MTR900")); // a scan registers its table afresh
    EXPECT_EQ(3u, kind.models.Count());

    // A model the factory no longer holds cannot be unregistered.
    kind.factory.unregisterClass("MTR200");
    // The class was removed from the factory directly, so the model list still names MTR200 and
    // unregistering it fails there.
    try {
        kind.UnregisterModels();
        ADD_FAILURE() << "no exception";
    } catch (const Poco::NotFoundException& e) {
        EXPECT_EQ("MTR200", e.message());
    }
}

TEST_F(InstrumentKindTest, OneModelInTwoKindsGivesEachKindsOwnDriver)
{
    MeterKind meters;
    ProbeKind probes;
    ASSERT_TRUE(ScanUntilListed(meters, 3));
    ASSERT_TRUE(ScanUntilListed(probes, 1));
    EXPECT_EQ((std::vector<std::string>{"MTR300 #S2 TCPIP"}), Descriptions(probes));
    // The record comes from the meters' list, but the probes accept it because their own scan
    // listed the same resource.
    const Vyr::ResourceRecord mtr300 = *meters.GetResource(1);
    std::unique_ptr<MeterBase> meter(meters.GetDriver(mtr300));
    std::unique_ptr<ProbeBase> probe(probes.GetDriver(mtr300));
    EXPECT_EQ("B", meter->Name());
    EXPECT_EQ("P", probe->Name());
    // A model the other kind does not know.
    EXPECT_THROW(delete probes.GetDriver(*meters.GetResource(0)), Poco::NotFoundException);
}

TEST_F(InstrumentKindTest, AResourceOfAnotherKindsListIsNotUsable)
{
    MeterKind meters;
    ASSERT_TRUE(ScanUntilListed(meters, 3));
    // Taken as a copy, so the record stays usable whatever happens to the discovered resources
    // below.
    const Vyr::ResourceRecord mtr300 = *meters.GetResource(1);

    // The probes find another MTR300 later: same model text, another serial.
    Server second(Identifying("Vyr,MTR300,S9,1.0"));
    ASSERT_TRUE(second.StartHislip());
    // The file now names only the new instrument. Without the clearing that follows, the probes
    // could be served the S2 instrument from the cache.
    file.Write({second.HislipResourceName()});
    Vyr::VisaScpi::ClearDiscoveredResources();
    ProbeKind probes;
    ASSERT_TRUE(ScanUntilListed(probes, 1));
    EXPECT_EQ((std::vector<std::string>{"MTR300 #S9 TCPIP"}), Descriptions(probes));
    // The probe factory knows the text MTR300, so the request fails on the list, which holds S9
    // and not S2. A record with an unknown model text gets Poco::NotFoundException instead.
    try {
        delete probes.GetDriver(mtr300);
        ADD_FAILURE() << "no exception";
    } catch (const Vyr::Exception& e) {
        EXPECT_STREQ("Invalid probe specified", e.what());
    }
    std::unique_ptr<ProbeBase> own(probes.GetDriver(std::size_t{0}));
    EXPECT_EQ("S9", own->CopyResources().at(0).serial);
}

TEST(InstrumentKindInstance, OneObjectForEveryThreadDeletedAtExit)
{
    MeterKind* first = MeterKind::Instance();
    // Sized before the threads start and not resized after, so each thread writes its own element
    // without a lock; the joins come before the reading.
    std::vector<MeterKind*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = MeterKind::Instance(); });
    for (auto& t : threads)
        t.join();
    for (MeterKind* k : seen)
        EXPECT_EQ(first, k);
    // The two kinds are unrelated class types, so their pointers are compared through the common
    // base.
    EXPECT_NE(static_cast<Vyr::VisaInstrument*>(first),
              static_cast<Vyr::VisaInstrument*>(ProbeKind::Instance()));

    // This style runs the statement in a freshly started process, which suits a test that has
    // already used threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the destructors of static objects, which is what deletes the kind. Both the
    // exit code 0 and the destructor's text are required.
    EXPECT_EXIT(
        {
            NoisyKind::Instance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "noisy kind deleted");
}

} // namespace

} // namespace test_instrument_kind
