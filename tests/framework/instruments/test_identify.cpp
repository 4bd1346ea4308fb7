// Identification of an instrument from its replies to "*IDN?", "ID?" and the 726x "ID"
// and "VER", and the identity fix-ups, against a loopback server answering from a table.
#include "InstrumentTestSupport.h"
#include "framework/core/StringUtil.h"

#include <gtest/gtest.h>
#include <map>

namespace test_identify {

using namespace InstrumentTest;
using Vyr::Loopback::Reply;
using Vyr::Loopback::Server;

namespace {

using Replies = std::map<std::string, std::string>;

class IdentifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A query without a table entry gets an empty line at once, as a 726x answers
        // the generic identification queries.
        server.SetHandler([this](const std::string& line) {
            std::lock_guard<std::mutex> l(lock);
            const auto it = replies.find(line);
            return Reply::Text(it == replies.end() ? std::string() : it->second);
        });
        ASSERT_TRUE(server.StartHislip());
        scpi.SetResources({Record(server.HislipResourceName(), Vyr::InterfaceTcpip)});
        scpi.SetTimeout(1000);
        scpi.Open();
        ASSERT_TRUE(scpi.IsOpen());
    }

    Vyr::ResourceRecord Identify(const Replies& table, bool* result = nullptr)
    {
        {
            std::lock_guard<std::mutex> l(lock);
            replies = table;
        }
        Vyr::ResourceRecord rec;
        const bool ok = scpi.Identify(rec);
        if (result)
            *result = ok;
        rec.model = Vyr::Trim(rec.model);
        scpi.FixupIdentity(rec);
        return rec;
    }

    std::mutex lock;
    Replies replies;
    Server server;
    TestSession scpi;
};

TEST_F(IdentifyTest, IdentityFormsGiveMakerModelSerialAndFirmware)
{
    const struct
    {
        Replies replies;
        bool ok;
        std::string manufacturer, model, serial, firmware;
    } cases[] = {
        {{{"*IDN?", "Vyr Solutions, Model 1 ,MY123,1.2,extra"}},
         true,
         "Vyr Solutions",
         "Model 1",
         "MY123",
         "1.2,extra"},
        // No comma: the first three periods separate the fields.
        {{{"*IDN?", "a.b.c.d.e"}}, true, "a", "b", "c", "d.e"},
        // The 726x answers only "ID" and "VER".
        {{{"ID", "7265"}, {"VER", "1.0"}}, true, "Signal Recovery", "7265", "0", "1.0"},
        {{{"ID?", "7260"}, {"ID", "7260"}, {"VER", "2.1"}},
         true,
         "Signal Recovery",
         "7260",
         "0",
         "2.1"},
        // An "ID?" reply with all four fields.
        {{{"ID?", "Maker,Box,42,3.0"}}, true, "Maker", "Box", "42", "3.0"},
        // Too few fields and no 726x: recorded as unknown.
        {{{"*IDN?", "Maker,Box"}}, true, "Unknown", "Maker", "Box", "0,0.0"},
        {{{"*IDN?", "Maker,Box"}, {"ID", "Gadget"}}, true, "Unknown", "Gadget", "0", "0.0"},
        // An 8560-series analyser names itself to "ID?" only.
        {{{"ID?", "HP8562E"}, {"SER?", "3123A"}, {"REV?", "920528"}},
         false,
         "Agilent",
         "HP8562E",
         "3123A",
         "920528"},
        {{{"*IDN?", "Agilent,E4433B,ESG-4000A,B.03"}},
         true,
         "Agilent",
         "ESG-4000A",
         "E4433B",
         "B.03"},
        {{{"*IDN?", "Colby Instruments,PDL-100A-20NS,1234,2.0"}},
         true,
         "Colby Instruments",
         "PDL-100A",
         "1234",
         "2.0"},
        // A field that is empty ends the split with what was stored.
        {{{"*IDN?", "Maker,,5,1"}}, false, "Maker", "", "", ""},
        // Nothing answers: the record stays as it was.
        {{}, true, "", "", "", ""},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const Vyr::ResourceRecord r = Identify(c.replies, &ok);
        const std::string what = c.replies.empty() ? "(silent)" : c.replies.begin()->second;
        EXPECT_EQ(c.ok, ok) << what;
        EXPECT_EQ(c.manufacturer, r.manufacturer) << what;
        EXPECT_EQ(c.model, r.model) << what;
        EXPECT_EQ(c.serial, r.serial) << what;
        EXPECT_EQ(c.firmware, r.firmware) << what;
    }
}

TEST_F(IdentifyTest, TheColbyOptionIsSplitOffTheModel)
{
    const Vyr::ResourceRecord r = Identify({{"*IDN?", "Colby Instruments,PDL-100A-20NS,1,2"}});
    EXPECT_EQ("-20NS", r.option);
}

TEST_F(IdentifyTest, A726xIsAskedInOrderAndEachQueryIsOneLine)
{
    Identify({{"ID", "7265"}, {"VER", "1.0"}});
    std::vector<std::string> lines;
    for (const auto& t : server.LogText())
        if (t.rfind("line ", 0) == 0)
            lines.push_back(t.substr(5));
    EXPECT_EQ((std::vector<std::string>{"*IDN?", "ID?", "ID", "VER"}), lines);
}

} // namespace

} // namespace test_identify
