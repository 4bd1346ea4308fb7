// Serial-port settings from the registry store, applied to a pseudo-terminal served by
// the loopback server; the termination character ends serial replies.
#include "InstrumentTestSupport.h"
#include "framework/core/Registry.h"
#include "framework/instruments/SerialSettings.h"
#include "framework/instruments/VisaInstrument.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace test_serial_settings {

using namespace InstrumentTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

// The "ID" reply is sent raw because it carries its own carriage return and line feed, which a
// test compares byte for byte. Commands other than these two get no answer.
Reply Instrument(const std::string& line)
{
    if (line == "*IDN?")
        return Reply::Text("Vyr,SerialBox,S1,1.0");
    if (line == "ID")
        return Reply::Raw("7265\r\n");
    return Reply::None();
}

class SerialSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test runs that go on at the same time out of each other's store.
        root = "/tmp/vyr-registry-" + std::to_string(getpid());
        Vyr::Platform::Registry::SetRoot(root);
        rsrc = root + ".rsrc";
        setenv("VYR_VISA_RESOURCES", rsrc.c_str(), 1);
        ASSERT_TRUE(server.StartPty());
        // Maps the VISA name to the pseudo-terminal, whose path is known only after StartPty. The
        // temporary stream closes at the end of the statement, so the file is complete before a
        // session looks it up.
        std::ofstream(rsrc) << "ASRL50::INSTR " << server.PtyPath() << "\n";
        // Discovered resources are shared by all sessions, so results of an earlier test could
        // otherwise show up in this one. TearDown clears them again for the tests that follow.
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    void TearDown() override
    {
        Vyr::VisaScpi::ClearDiscoveredResources();
        unsetenv("VYR_VISA_RESOURCES");
        std::remove(rsrc.c_str());
        std::system(("rm -rf '" + root + "'").c_str());
    }

    // Creates the port's key even when values is empty, which is how a test gets a port that has
    // settings but uses the defaults throughout.
    void Store(const std::string& port,
               const std::vector<std::pair<std::string, std::string>>& values)
    {
        Vyr::UserRegistry reg("Visa", "Vyr Solutions");
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(reg.Open(port, true));
        for (const auto& [name, text] : values)
            ASSERT_TRUE(reg.WriteString(name, text));
    }

    Vyr::ResourceRecord SerialRecord()
    {
        Vyr::ResourceRecord r = Record("ASRL50::INSTR", Vyr::InterfaceAsrl);
        // The interface name is the key under which the port's settings are looked up, so it must
        // equal the name given to Store.
        r.interfaceName = "ASRL50";
        return r;
    }

    std::string root, rsrc;
    Server server{Instrument};
};

TEST_F(SerialSettingsTest, StoredSettingsAreAppliedWhenTheSessionOpens)
{
    // A pseudo-terminal keeps 8 data bits without parity, so those two stay at their
    // defaults here; the value lookups are tested below.
    Store("ASRL50", {{"Baud", " 19200"},
                     {"Parity", "None"},
                     {"Data Bits", "8"},
                     {"Stop Bits", "2"},
                     {"Flow Control", "Rts/Cts"}});
    TestSession scpi;
    scpi.SetResources({SerialRecord()});
    scpi.SetTimeout(2000);
    scpi.Open();
    ASSERT_TRUE(scpi.IsOpen());
    const Vyr::Loopback::LineSettings s = server.PtyLineSettings();
    // Stored as " 19200": the leading blank does not prevent the match.
    EXPECT_EQ(19200u, s.baud);
    EXPECT_EQ(VI_ASRL_PAR_NONE, s.parity);
    EXPECT_EQ(8, s.dataBits);
    EXPECT_EQ(VI_ASRL_STOP_TWO, s.stopBits);
    EXPECT_EQ(VI_ASRL_FLOW_RTS_CTS, s.flow);
    // Switched on by opening the serial session; the test never asks for it.
    EXPECT_TRUE(scpi.IsTermCharEnabled());
    EXPECT_TRUE(scpi.GetSendEnd());
}

TEST_F(SerialSettingsTest, ASerialReplyEndsAtTheLineFeedWithoutATimeOut)
{
    Store("ASRL50", {});
    Recorder recorder; // outlives the session, which raises its end to it
    TestSession scpi;
    recorder.Attach(scpi);
    scpi.SetResources({SerialRecord()});
    scpi.SetTimeout(1500);
    scpi.Open();
    ASSERT_TRUE(scpi.IsOpen());
    const long long t0 = NowMs();
    EXPECT_EQ("7265\r\n", scpi.Query("ID", true));
    // The time-out is 1500, so a reply that ended only by running into it could not stay under
    // 1000.
    EXPECT_LT(NowMs() - t0, 1000);
    // Gives pending events time to arrive, so that a late time-out or a second part of the reply
    // would be counted below.
    PumpFor(50);
    EXPECT_EQ(0, recorder.timeouts.load());
    EXPECT_EQ(1u, recorder.Get(recorder.received).size());
    // An empty key applies the defaults.
    const Vyr::Loopback::LineSettings s = server.PtyLineSettings();
    EXPECT_EQ(9600u, s.baud);
    EXPECT_EQ(8, s.dataBits);
    EXPECT_EQ(VI_ASRL_STOP_ONE, s.stopBits);
    EXPECT_EQ(VI_ASRL_PAR_NONE, s.parity);
    EXPECT_EQ(VI_ASRL_FLOW_NONE, s.flow);
}

TEST_F(SerialSettingsTest, TextsAreMatchedExactlyThenTrimmedElseTheDefaultHolds)
{
    Store("COM7", {{"Baud", "9600"},
                   {"Parity", " Odd "},
                   {"Data Bits", "9"},
                   {"Stop Bits", "1.5"},
                   {"Flow Control", "xon/xoff"}});
    const Vyr::SerialSettings s("COM7");
    EXPECT_TRUE(s.Exists());
    EXPECT_EQ("9600", s.baud);
    EXPECT_EQ(9600, s.BaudValue());
    // " Odd " matches once its blanks are trimmed.
    EXPECT_EQ(VI_ASRL_PAR_ODD, s.ParityValue());
    // "9" is not an accepted size, so the default of 8 applies instead of the stored number.
    EXPECT_EQ(8, s.DataBitsValue());
    EXPECT_EQ(VI_ASRL_STOP_ONE5, s.StopBitsValue());
    EXPECT_EQ(VI_ASRL_FLOW_NONE, s.FlowControlValue()); // matching is case-sensitive

    Store(
        "COM8",
        {{"Parity", "Even"}, {"Data Bits", "7"}, {"Stop Bits", "2"}, {"Flow Control", "Rts/Cts"}});
    const Vyr::SerialSettings u("COM8");
    EXPECT_EQ(9600, u.BaudValue()); // missing: the default
    EXPECT_EQ(VI_ASRL_PAR_EVEN, u.ParityValue());
    EXPECT_EQ(7, u.DataBitsValue());
    EXPECT_EQ(VI_ASRL_STOP_TWO, u.StopBitsValue());
    EXPECT_EQ(VI_ASRL_FLOW_RTS_CTS, u.FlowControlValue());
    EXPECT_FALSE(Vyr::SerialSettings("COM9").Exists());
    EXPECT_FALSE(Vyr::SerialSettings("").Exists());

    // Blanks on either side are ignored. 9601 is a number but not a known rate, so it gives the
    // default 9600, as the empty text and "fast" do.
    const struct
    {
        std::string text;
        std::int32_t baud;
    } bauds[] = {{"   110", 110}, {"115200", 115200}, {"256000", 256000}, {" 57600 ", 57600},
                 {"", 9600},      {"fast", 9600},     {"  9601", 9600}};
    // No key exists for this name; the loop assigns the text directly and so tests the lookup
    // without the store.
    Vyr::SerialSettings t("unused");
    for (const auto& b : bauds) {
        t.baud = b.text;
        EXPECT_EQ(b.baud, t.BaudValue()) << "'" << b.text << "'";
    }
}

TEST_F(SerialSettingsTest, APortWithoutStoredSettingsIsNotConfiguredNorIdentified)
{
    Vyr::VisaInstrument visa;
    std::vector<int> completions;
    struct Sink
    {
        std::vector<int>* codes;
        void On(const Vyr::ProcessCompletionEvent& e) { codes->push_back(e.code); }
    } sink{&completions};
    visa.scanCompleteOutput.Connect(&sink, &Sink::On);
    EXPECT_FALSE(Vyr::SerialSettings("ASRL50").Exists());
    visa.Rescan("ASRL50::INSTR");
    // The scan reports its end through an event, so the test has to pump until the sink has been
    // called. The code is the number of instruments found: 0 here, 1 after the settings are
    // stored.
    ASSERT_TRUE(PumpUntil([&] { return completions.size() == 1; }, 10000));
    EXPECT_EQ(0, completions[0]);
    // The port was not even asked for its identity, since a scan leaves a port without settings
    // alone.
    EXPECT_TRUE(server.LogText().empty());
    // Reading left the base key behind, and nothing below it.
    Vyr::UserRegistry reg("Visa", "Vyr Solutions");
    // A port key created by merely reading could pass for stored settings at the next scan.
    EXPECT_EQ(0u, reg.SubKeys().Count());

    Store("ASRL50", {{"Baud", "  9600"}});
    // Drops the result of the first scan, so that the second one examines the port afresh.
    visa.ClearDiscoveredResources();
    visa.Rescan("ASRL50::INSTR");
    ASSERT_TRUE(PumpUntil([&] { return completions.size() == 2; }, 10000));
    ASSERT_EQ(1, completions[1]);
    const Vyr::ResourceRecord* r = visa.GetResource(0);
    ASSERT_NE(nullptr, r);
    // Model and serial are the second and third fields of the "*IDN?" reply
    // "Vyr,SerialBox,S1,1.0"; the bus name comes from the interface type.
    EXPECT_EQ("SerialBox #S1 ASRL", r->Description());
    EXPECT_EQ("ASRL50", r->InterfaceName());
}

TEST(SerialSettingsKeys, ThePortKeyIsTheInterfaceNameUpToItsFirstComma)
{
    Vyr::ResourceRecord r;
    // The text from the comma on must not become part of the key, or the settings stored under
    // "COM3" would not be found.
    r.interfaceName = "COM3,extra";
    EXPECT_EQ("COM3", r.InterfaceName());
    r.interfaceName = "ASRL50";
    EXPECT_EQ("ASRL50", r.InterfaceName());
}

} // namespace

} // namespace test_serial_settings
