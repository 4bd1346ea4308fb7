// The status check: a changed status byte (the serial poll; "ST" on a serial port)
// becomes one status text, chosen by its first set bit; the overload text is built from
// the "N" byte; a status that cannot be read is no "ok", and a lost connection or
// unanswered reads in a row are reported once as a loss.
#include "Sr7265TestSupport.h"

#include <QCoreApplication>

#include <memory>

namespace test_status {

using Sr7265Test::SimulatedLia;
using Vyr::SR7265;

namespace {

/// Records the texts of a driver's status and log outputs (delivered on this thread).
struct Texts
{
    std::vector<std::string> status, log;
    void OnStatus(const Vyr::ProcessStatusEvent& e) { status.push_back(e.text); }
    void OnLog(const Vyr::ProcessStatusEvent& e) { log.push_back(e.text); }
    void Attach(SR7265& lia)
    {
        lia.statusOutput.Connect(this, &Texts::OnStatus);
        lia.logOutput.Connect(this, &Texts::OnLog);
    }
};

TEST(StatusText, FirstSetBitChoosesTheText)
{
    struct
    {
        int byte;
        const char* text;
    } cases[] = {{0x02, "Invalid command"},
                 {0x12, "Invalid command"},
                 {0x04, "Command parameter error"},
                 {0x0C, "Command parameter error"},
                 {0x08, "Reference unlock"},
                 {0x18, "Reference unlock"},
                 {0x10, "X overload"},
                 {0x30, "X overload"},
                 {0x20, "ADC values available"},
                 {0x60, "ADC values available"},
                 {0x40, "Asserted SRQ"},
                 {0x01, "ok"},
                 {0x80, "ok"},
                 {0x81, "ok"},
                 {0x00, "ok"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        int asked = 0;
        EXPECT_EQ(c.text, SR7265::StatusText(c.byte, [&] {
                      ++asked;
                      return 0x10;
                  }));
        // The overload byte is asked for only when the overload bit chooses the text.
        EXPECT_EQ((c.byte & 0x1E) == 0x10 ? 1 : 0, asked);
    }
}

TEST(StatusText, OverloadTextJoinsTheSetBitsInOrder)
{
    EXPECT_EQ("Y X overload", SR7265::OverloadText(0x18));
    EXPECT_EQ("Ch 1 Input overload", SR7265::OverloadText(0x42));
    EXPECT_EQ("Ch 1 Ch 2 Y X Input overload", SR7265::OverloadText(0x5E));
    EXPECT_EQ("overload", SR7265::OverloadText(0x01));
    EXPECT_EQ("overload", SR7265::OverloadText(0x80));
    EXPECT_EQ("", SR7265::OverloadText(0));
}

class StatusCheck : public SimulatedLia
{
protected:
    void Check(int byte)
    {
        Sim().SetStuckStatus(byte);
        lia.CheckStatus();
    }

    Texts texts;
};

TEST_F(StatusCheck, OnlyAChangedByteRaisesAText)
{
    texts.Attach(lia);
    Check(0x02);
    Check(0x02);
    Check(0x81);
    Check(0x81);
    Check(0x02); // back to an earlier byte
    Check(0x08);
    EXPECT_EQ(
        (std::vector<std::string>{"Invalid command", "ok", "Invalid command", "Reference unlock"}),
        texts.status);
    EXPECT_EQ(0x08, SR7265::lastStatusByte.load());
    EXPECT_TRUE(texts.log.empty());
}

TEST_F(StatusCheck, OverloadTextComesFromTheOverloadByte)
{
    texts.Attach(lia);
    Check(0x12);
    EXPECT_EQ((std::vector<std::string>{"Invalid command"}), texts.status);
    Sim().SetForcedOverload(0x18);
    Check(0x10);
    EXPECT_EQ("Y X overload", texts.status.back());
    EXPECT_EQ((std::vector<std::string>{"N"}), Sim().ReceivedLines());
}

TEST_F(StatusCheck, ServiceRequestCompletionClearsTheMaskAndPassesTheCodeOn)
{
    struct
    {
        std::vector<int> codes;
        void On(const Vyr::ProcessCompletionEvent& e) { codes.push_back(e.code); }
    } completions;
    lia.requestCompletedOutput.Connect(&completions, &decltype(completions)::On);
    lia.OnRequestCompleted(Vyr::ProcessCompletionEvent(0x41));
    EXPECT_EQ("MSK 0", Line());
    EXPECT_EQ(std::vector<int>{0x41}, completions.codes);
}

/// Records the losses a driver reports.
struct Losses
{
    std::vector<std::string> reasons;
    void On(const Vyr::ProcessStatusEvent& e) { reasons.push_back(e.text); }
};

TEST_F(StatusCheck, ALostConnectionIsReportedOnceAndNeverAsOk)
{
    texts.Attach(lia);
    Losses losses;
    lia.connectionLostOutput.Connect(&losses, &Losses::On);
    Check(0x81);
    server.Stop(); // the amplifier is gone
    EXPECT_EQ(SR7265::StatusRead::Lost, lia.CheckStatus());
    EXPECT_EQ(SR7265::StatusRead::Lost, lia.CheckStatus());
    InstrumentTest::PumpFor(50);
    EXPECT_EQ(std::vector<std::string>{"Connection to the instrument lost"}, losses.reasons);
    EXPECT_EQ((std::vector<std::string>{"ok", "Connection to the instrument lost"}), texts.status);
    EXPECT_EQ(0, lia.status.GetStatusByte());
}

class SerialStatusCheck : public SimulatedLia
{
protected:
    SerialStatusCheck() : SimulatedLia(true) {}

    void SetUp() override
    {
        SimulatedLia::SetUp();
        lia.SetTimeout(300);
        texts.Attach(lia);
        lia.connectionLostOutput.Connect(&losses, &Losses::On);
    }

    Texts texts;
    Losses losses;
};

TEST_F(SerialStatusCheck, IsAskedWithTheStatusQueryAndUnansweredOnesEndInALoss)
{
    Sim().SetStuckStatus(0x08);
    EXPECT_EQ(SR7265::StatusRead::Read, lia.CheckStatus());
    EXPECT_EQ(std::vector<std::string>{"ST"}, Sim().ReceivedLines());
    Sim().DropReplies("ST", SR7265::StatusFailuresForLoss);
    EXPECT_EQ(SR7265::StatusRead::Failed, lia.CheckStatus());
    EXPECT_EQ(SR7265::StatusRead::Failed, lia.CheckStatus());
    EXPECT_EQ(SR7265::StatusRead::Lost, lia.CheckStatus());
    const std::string why = "The instrument did not answer 3 status reads in a row";
    EXPECT_EQ(std::vector<std::string>{why}, losses.reasons);
    // Answered again: the same byte as before the failures is reported anew.
    EXPECT_EQ(SR7265::StatusRead::Read, lia.CheckStatus());
    EXPECT_EQ((std::vector<std::string>{"Reference unlock", "Instrument status unreadable", why,
                                        "Reference unlock"}),
              texts.status);
}

TEST_F(SerialStatusCheck, ThePollReportsNoReadingWhileTheStatusIsUnanswered)
{
    Sr7265Test::JobEvents events;
    events.Attach(lia);
    Sim().DropReplies("ST", SR7265::StatusFailuresForLoss);
    lia.SetPolling(true);
    ASSERT_TRUE(events.Until([&] { return !events.losses.empty(); }, 60000));
    EXPECT_EQ(0, events.Get(events.ticks));                      // a reading now would be zeros
    ASSERT_TRUE(events.Until([&] { return events.ticks > 0; })); // answered again
    lia.SetPolling(false);
}

TEST(StatusCheckClosed, NothingIsReadOrReportedWithoutASession)
{
    SR7265 lia;
    Texts texts;
    texts.Attach(lia);
    SR7265::lastStatusByte.store(-1); // process-wide: an earlier test may have set it
    EXPECT_EQ(SR7265::StatusRead::Closed, lia.CheckStatus());
    EXPECT_EQ(SR7265::StatusRead::Closed, lia.CheckStatus());
    InstrumentTest::PumpFor(50);
    EXPECT_TRUE(texts.status.empty()); // not "ok": nothing is known
    EXPECT_EQ(-1, SR7265::lastStatusByte.load());
}

// The session's handler thread must be out of the driver before its parts go: requests
// keep coming while an open driver is destroyed (the sanitizers see a handler that reads
// the status byte through a driver in destruction).
TEST(DriverLifetime, ADriverDestroyedWhileRequestsArriveLeavesNoHandlerInIt)
{
    Vyr::Sim7265::SimServer server;
    ASSERT_TRUE(server.StartHislip());
    auto lia = std::make_unique<SR7265>();
    Sr7265Test::Select(*lia, server.HislipResourceName());
    lia->Open();
    ASSERT_TRUE(lia->IsOpen());
    struct
    {
        std::vector<int> codes;
        void On(const Vyr::ProcessCompletionEvent& e) { codes.push_back(e.code); }
    } requests;
    lia->serviceRequestOutput.Connect(&requests, &decltype(requests)::On);

    InstrumentTest::RequestFlood<Vyr::Loopback::Server> flood(server.Transport());
    const bool flowing = InstrumentTest::PumpUntil(
        [&] { return flood.Served() >= 3 && !requests.codes.empty(); }, 10000);
    requests.codes.clear();
    lia.reset();
    flood.Stop();
    ASSERT_TRUE(flowing);
    // What was still on its way to the GUI thread went with the driver.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests.codes.empty());
}

} // namespace

} // namespace test_status
