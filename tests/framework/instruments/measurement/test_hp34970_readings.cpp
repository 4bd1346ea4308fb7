// The 34970A's reading parser and date and time conversion: readings filed by position
// under the channels, the fields the reading format adds, and replies cut short.
#include "Hp34970TestSupport.h"
#include "framework/core/StringList.h"
#include "framework/instruments/measurement/Hp34970.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace test_hp34970_readings {

using Hp34970Test::Values;
using Vyr::Hp34970;

// Calendar values as people write them, with the full year and months from 1, unlike std::tm. The
// order of the members matters, since the rows fill them by position.
struct Fields
{
    int year, month, day, hour, minute, second;
};

/// The local time of t, as the instrument's clock fields.
Fields Local(std::time_t t)
{
    std::tm tm{};
    // The result depends on the time zone of the machine. The expected fields are local time too,
    // so the rows name no zone.
    localtime_r(&t, &tm);
    // std::tm counts years from 1900 and months from 0: 124 and 7 become 2024 and 8.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The ASSERT returns from this helper only, so a caller's loop goes on to its next row. It keeps
// -1, the mark of an invalid time, from being compared as if it were a date.
void ExpectFields(const Fields& expected, std::time_t t)
{
    ASSERT_NE(-1, t);
    const Fields got = Local(t);
    EXPECT_EQ(expected.year, got.year);
    EXPECT_EQ(expected.month, got.month);
    EXPECT_EQ(expected.day, got.day);
    EXPECT_EQ(expected.hour, got.hour);
    EXPECT_EQ(expected.minute, got.minute);
    EXPECT_EQ(expected.second, got.second);
}

Vyr::StringList Tokens(const std::string& text)
{
    Vyr::StringList list;
    list.Tokenize(text, ",");
    return list;
}

// Each test gets a new driver that is never opened: the parser needs only the channels and the
// reading format set on it, and the reply as text.
class Hp34970Readings : public ::testing::Test
{
protected:
    // The voltage setting does not decide the units of a reading. Those come from the reply, so a
    // channel set up here can file "C" or "OHM".
    void Channels(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            daq.SetChannel(n, Hp34970::ChannelSettings(Hp34970::Voltage));
    }
    Hp34970 daq;
};

// A value that holds no number is filed as NaN (never as 0) and counted; the count and
// the first such field are what the scan reports.
TEST_F(Hp34970Readings, ValuesAreFiledByPositionPassAfterPass)
{
    // With two channels and only values in the reply, the odd positions go to 101 and the even
    // ones to 102.
    Channels({101, 102});
    const struct
    {
        const char* reply;
        const char* first;
        const char* second;
        std::size_t lost;
        const char* firstLost;
    } cases[] = {
        {"+1.00000000E+00,+2.00000000E+00,+3.00000000E+00,+4.00000000E+00", "1,3", "2,4", 0, ""},
        // Runs out after the third value: parsing stops there.
        {"+1.00000000E+00,+2.00000000E+00,+3.00000000E+00", "1,3", "2", 0, ""},
        {"", "", "", 0, ""},
        {",,,", "", "", 0, ""},
        {"+0000,-1.5E-03,+00.5", "0,0.5", "-0.0015", 0, ""},
        {"junk,+2", "NaN", "2", 1, "junk"},
        {"+1,1e999,#15hello,junk VDC", "1,NaN", "NaN,NaN", 3, "1e999"},
        {"+1 VDC, VDC", "1", "NaN", 1, " VDC"},
    };
    // In "+1,1e999,#15hello,junk VDC" the 1 goes to 101, then 102, 101 and 102 get NaN: three
    // lost, the first being 1e999, which is too large for a double. A lost value still takes its
    // position, so those after it stay under their own channels. The empty fields of ",,," are
    // neither filed nor counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Parsing appends to what a channel already holds, so each row has to start from empty
        // channels.
        daq.ClearReadings();
        std::string firstLost;
        EXPECT_EQ(c.lost, daq.ParseReadings(c.reply, &firstLost));
        EXPECT_EQ(c.firstLost, firstLost);
        EXPECT_EQ(c.first, Values(daq, 101));
        EXPECT_EQ(c.second, Values(daq, 102));
    }
}

// SCPI's marks are filed as what they mean, never as readings of 9.91e+37 or 9.9e+37.
TEST_F(Hp34970Readings, MarksAreFiledAsNotANumberAndOverload)
{
    Channels({101, 102, 103, 104});
    // The second reply repeats the marks with units behind them and one written shorter, so a mark
    // has to be known by its value and not by its exact text.
    for (const char* reply : {"+9.91000000E+37,+9.90000000E+37,-9.90000000E+37,+1.5E+00",
                              "+9.91000000E+37 VDC,+9.90000000E+37 VDC,-9.9E+37 VDC,+1.5 VDC"}) {
        SCOPED_TRACE(reply);
        daq.ClearReadings();
        daq.ParseReadings(reply);
        EXPECT_EQ("NaN", Values(daq, 101));
        EXPECT_EQ("inf", Values(daq, 102));
        EXPECT_EQ("-inf", Values(daq, 103));
        EXPECT_EQ("1.5", Values(daq, 104));
    }
}

TEST_F(Hp34970Readings, FormatFieldsFollowEachValue)
{
    Channels({101});
    // Taken before parsing, so that the time given to the reading can be bounded from both sides.
    const std::time_t before = std::time(nullptr);

    // The arguments are time stamp, absolute stamp, channel and units. They tell the parser how
    // many fields belong to a reading, so they must be set before it runs. Here there are three:
    // the value with its unit, the relative time and the channel.
    daq.SetReadingFormat(true, false, true, true);
    daq.ParseReadings("+2.35700000E+01 C,+000000000.250,101");
    ASSERT_EQ(1u, daq.channels.at(101).readings.size());
    const Hp34970::Reading r = daq.channels.at(101).readings[0];
    EXPECT_DOUBLE_EQ(23.57, r.value);
    EXPECT_EQ("C", r.units);
    EXPECT_DOUBLE_EQ(0.25, r.relativeTime);
    EXPECT_EQ(101, r.channel);
    // Without an absolute stamp the time is when the reading was parsed.
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, std::time(nullptr));

    daq.ClearReadings();
    // With units alone a reading is one field, so the second value follows at once. The channel
    // and relative time that the reply does not carry stay 0.
    daq.SetReadingFormat(false, false, false, true);
    daq.ParseReadings("-1.5E-03 VDC,+1.0E+00 OHM");
    ASSERT_EQ(2u, daq.channels.at(101).readings.size());
    EXPECT_DOUBLE_EQ(-0.0015, daq.channels.at(101).readings[0].value);
    EXPECT_EQ("VDC", daq.channels.at(101).readings[0].units);
    EXPECT_EQ("OHM", daq.channels.at(101).readings[1].units);
    EXPECT_EQ(0, daq.channels.at(101).readings[0].channel);
    EXPECT_EQ(0.0, daq.channels.at(101).readings[0].relativeTime);

    daq.ClearReadings();
    daq.SetReadingFormat(true, true, true, false);
    // Each reading takes eight fields: the value, six for the stamp and the channel. The second
    // one therefore starts at the ninth. Its 59.999 seconds are cut to 59, as rounding up would
    // move the time into the next year.
    daq.ParseReadings("+1.0E+00,2024,08,09,07,05,03.250,101,+2.0E+00,2024,12,31,23,59,59.999,101");
    ASSERT_EQ(2u, daq.channels.at(101).readings.size());
    ExpectFields({2024, 8, 9, 7, 5, 3}, daq.channels.at(101).readings[0].time);
    ExpectFields({2024, 12, 31, 23, 59, 59}, daq.channels.at(101).readings[1].time);
    EXPECT_EQ(2.0, daq.channels.at(101).readings[1].value);
    EXPECT_EQ(101, daq.channels.at(101).readings[1].channel);
}

TEST_F(Hp34970Readings, AReplyCutShortFilesTheReadingInHandAndStops)
{
    Channels({101, 102});
    // In "+1,+5.0,+2" the first reading is whole and goes to 101. The 2 has no stamp left, yet is
    // filed under 102 with a relative time of 0. Only a cut absolute stamp makes the time -1.
    const struct
    {
        const char* name;
        bool timeStamp, absolute, channel;
        const char* reply;
        std::size_t first, second;
        int lastChannel;
        double lastRelative;
        bool lastTimeInvalid;
    } cases[] = {
        {"inside an absolute stamp", true, true, false, "+1,2024,08,09,07,05,03.250,+2,2024,08", 1,
         1, 0, 0.0, true},
        {"before the relative stamp", true, false, false, "+1,+5.0,+2", 1, 1, 0, 0.0, false},
        {"before the channel", false, false, true, "+1,101,+2", 1, 1, 0, 0.0, false},
        {"after a whole reading", true, false, true, "+1,+0.5,101", 1, 0, 101, 0.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daq.ClearReadings();
        daq.SetReadingFormat(c.timeStamp, c.absolute, c.channel, false);
        daq.ParseReadings(c.reply);
        // These must stop the test on a mismatch, because back() on an empty vector is undefined.
        ASSERT_EQ(c.first, daq.channels.at(101).readings.size());
        ASSERT_EQ(c.second, daq.channels.at(102).readings.size());
        const auto& last =
            c.second ? daq.channels.at(102).readings.back() : daq.channels.at(101).readings.back();
        EXPECT_EQ(c.lastChannel, last.channel);
        EXPECT_EQ(c.lastRelative, last.relativeTime);
        EXPECT_EQ(c.lastTimeInvalid, last.time == -1);
    }
}

TEST_F(Hp34970Readings, WithoutChannelsNothingIsFiled)
{
    // With no channel there is no position to file under, and parsing must not create one.
    daq.ParseReadings("+1.0,+2.0");
    EXPECT_TRUE(daq.channels.empty());
}

TEST(Hp34970DateTime, SixTokensAsLocalTime)
{
    // The July and January rows would come out an hour apart in a zone with daylight saving if the
    // conversion assumed one fixed offset.
    const struct
    {
        const char* text;
        Fields fields;
    } cases[] = {
        {"2024,08,09,07,05,03.250", {2024, 8, 9, 7, 5, 3}},
        {"2023,+01,+001,00,00,00", {2023, 1, 1, 0, 0, 0}},
        {"2024,010,010,010,010,010.9", {2024, 10, 10, 10, 10, 10}},
        {"2024,07,15,12,00,00", {2024, 7, 15, 12, 0, 0}},
        {"2024,01,15,12,00,00", {2024, 1, 15, 12, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Vyr::StringList tokens = Tokens(std::string(c.text) + ",rest");
        ExpectFields(c.fields, Hp34970::Mainframe::ParseDateTime(tokens));
        EXPECT_EQ(1u, tokens.Count()); // six taken, the rest left
    }
}

// Six tokens that are no date and time are taken and give -1, so the parser stays in step;
// a field out of its range is never carried into the next one.
TEST(Hp34970DateTime, SixTokensThatAreNoDateGiveAnInvalidTime)
{
    // The first two years are the limits of a 32-bit int; subtracting 1900 from the lower one
    // would overflow. Others, such as 31 April, are values that mktime alone would carry into the
    // next month. 1900 is no leap year, being divisible by 100 but not by 400.
    for (const char* text : {"-2147483648,01,01,00,00,00", "2147483647,01,01,00,00,00",
                             "1,2,3,4,5,6", "1899,12,31,23,59,59", "10000,01,01,00,00,00",
                             "2024,00,10,00,00,00", "2024,13,10,00,00,00", "2024,01,00,00,00,00",
                             "2024,04,31,00,00,00", "2023,02,29,00,00,00", "1900,02,29,00,00,00",
                             "2024,01,01,24,00,00", "2024,01,01,00,60,00", "2024,01,01,00,00,60",
                             "2024,01,01,00,00,-1", "2024,01,01,-5,00,00", "year,01,01,00,00,00",
                             "2024,jan,01,00,00,00", "2024,01,01,00,00,nan"}) {
        SCOPED_TRACE(text);
        Vyr::StringList tokens = Tokens(std::string(text) + ",rest");
        EXPECT_EQ(-1, Hp34970::Mainframe::ParseDateTime(tokens));
        EXPECT_EQ(1u, tokens.Count());
    }
    // The edges that are dates.
    const struct
    {
        const char* text;
        Fields fields;
    } dates[] = {
        {"2024,02,29,23,59,59.999", {2024, 2, 29, 23, 59, 59}},
        {"2000,02,29,00,00,00", {2000, 2, 29, 0, 0, 0}},
        {"2024,12,31,00,00,00", {2024, 12, 31, 0, 0, 0}},
    };
    for (const auto& d : dates) {
        SCOPED_TRACE(d.text);
        Vyr::StringList tokens = Tokens(d.text);
        ExpectFields(d.fields, Hp34970::Mainframe::ParseDateTime(tokens));
    }
}

TEST(Hp34970DateTime, FewerThanSixTokensGiveAnInvalidTime)
{
    for (const char* text : {"", "2024", "2024,08,09,07,05"}) {
        SCOPED_TRACE(text);
        Vyr::StringList tokens = Tokens(text);
        // Counted before the call, which removes tokens from the list it is given when there are
        // six. With fewer it must leave them all.
        const std::size_t count = tokens.Count();
        EXPECT_EQ(-1, Hp34970::Mainframe::ParseDateTime(tokens));
        EXPECT_EQ(count, tokens.Count());
    }
}

} // namespace test_hp34970_readings
