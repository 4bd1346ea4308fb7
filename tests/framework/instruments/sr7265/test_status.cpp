// The status check: a changed serial-poll byte becomes one status text, chosen by its
// first set bit; the overload text is built from the "N" byte.
#include "Sr7265TestSupport.h"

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

TEST(StatusCheckClosed, FirstCheckOfTheProcessAlwaysRaises)
{
    SR7265 lia;
    Texts texts;
    texts.Attach(lia);
    ASSERT_EQ(-1, SR7265::lastStatusByte.load());
    lia.CheckStatus(); // closed: the byte reads 0
    lia.CheckStatus();
    EXPECT_EQ((std::vector<std::string>{"ok"}), texts.status);
}

} // namespace
