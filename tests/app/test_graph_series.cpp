/*
 * Pins down how a sample series keeps its running statistics and announces appended data, and how
 * a set of series spreads rows and columns over its members. A listener connected to appendOutput
 * is called while the series still has its old length, so the firstIndex of an event equals the
 * sample count at delivery. In a set, listeners have to be connected after Resize, because Resize
 * replaces the series and drops their targets. The logs are plain objects held by address and have
 * to outlive the appends that reach them.
 */
#include "app/GraphSeries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_graph_series {

namespace {

/// Records every append event with the values it carried and the series' sample count at
/// the moment of delivery (to show the event comes before the values are stored).
struct AppendLog
{
    struct Entry
    {
        std::string source;
        size_t firstIndex;
        std::vector<float> values;
        size_t countAtDelivery;
    };

    // Copies the values out at once, so an entry does not depend on the buffer behind the event's
    // pointer. A null source is stored as an empty string, because a std::string cannot be built
    // from null.
    void onAppend(const GraphAppendEvent& event)
    {
        Entry entry{event.source ? event.source : "", event.firstIndex,
                    std::vector<float>(event.data, event.data + event.count),
                    watched ? watched->samples.size() : 0};
        entries.push_back(entry);
    }

    // Borrowed and optional. While it is null, countAtDelivery is 0 and proves nothing, so only
    // the test that checks the delivery order sets it.
    const GraphSeries* watched = nullptr;
    std::vector<Entry> entries;
};

} // namespace

TEST(GraphSeries, StatisticsFollowEveryAppend)
{
    GraphSeries s;
    s.Append(3.0f);
    EXPECT_EQ(s.minimum, 3.0);
    EXPECT_EQ(s.maximum, 3.0);
    EXPECT_EQ(s.minIndex, 0u);
    EXPECT_EQ(s.maxIndex, 0u);

    // The samples become 3, 5, 5, 1: the sum is 14 and the squares add up to 9 + 25 + 25 + 1 = 60.
    // The second 5 does not move maxIndex away from 1.
    s.Append(std::vector<float>{5, 5, 1});
    EXPECT_EQ(s.samples, (std::vector<float>{3, 5, 5, 1}));
    EXPECT_EQ(s.count, 4u);
    EXPECT_EQ(s.minimum, 1.0);
    EXPECT_EQ(s.minIndex, 3u);
    EXPECT_EQ(s.maximum, 5.0);
    EXPECT_EQ(s.maxIndex, 1u) << "a tie keeps the first position";
    EXPECT_EQ(s.sum, 14.0);
    EXPECT_EQ(s.sumOfSquares, 60.0);
}

TEST(GraphSeries, StatisticsAreDoublesOfTheFloatValues)
{
    GraphSeries s;
    s.Append(0.1f);
    // 0.1f widened to double differs from the double literal 0.1, so the expected value has to be
    // built from the float.
    EXPECT_EQ(s.sum, static_cast<double>(0.1f));
    EXPECT_EQ(s.sumOfSquares, static_cast<double>(0.1f) * static_cast<double>(0.1f));
}

TEST(GraphSeries, ConstructorsAndIndex)
{
    // The two arguments are the count and the first value: (100, 0) gives 0 to 99, and (3, 7)
    // gives 7, 8, 9.
    const GraphSeries counted(100, 0);
    ASSERT_EQ(counted.samples.size(), 100u);
    EXPECT_EQ(counted.samples.front(), 0.0f);
    EXPECT_EQ(counted.samples.back(), 99.0f);
    EXPECT_EQ(counted.maximum, 99.0);
    EXPECT_EQ(counted.maxIndex, 99u);

    EXPECT_EQ(GraphSeries(3, 7).samples, (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(GraphSeries(2.5f).samples, (std::vector<float>{2.5f}));
    EXPECT_EQ(GraphSeries(std::vector<float>{1, 2}).sum, 3.0);

    // AppendIndex adds the current sample count as the next value, so four calls on an empty
    // series give 0 to 3.
    GraphSeries index;
    for (int i = 0; i < 4; ++i) {
        index.AppendIndex();
    }
    EXPECT_EQ(index.samples, (std::vector<float>{0, 1, 2, 3}));
}

TEST(GraphSeries, EachAppendRaisesOneEventBeforeStoring)
{
    GraphSeries s;
    const char* field = "X_(Volts)";
    s.source = field;
    AppendLog log;
    log.watched = &s;
    s.appendOutput.Connect(&log, &AppendLog::onAppend);

    s.Append(1.5f);
    s.Append(std::vector<float>{2, 3, 4});
    s.Append(GraphSeries(std::vector<float>{5}));
    // An empty append still raises an event, with firstIndex 5 and no values.
    s.Append(std::vector<float>{});

    ASSERT_EQ(log.entries.size(), 4u);
    // Running sums of the lengths appended before: 0, then 0 + 1, 1 + 3 and 4 + 1.
    const size_t firstIndexes[] = {0, 1, 4, 5};
    const std::vector<float> values[] = {{1.5f}, {2, 3, 4}, {5}, {}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log.entries[i].source, field);
        EXPECT_EQ(log.entries[i].firstIndex, firstIndexes[i]) << i;
        EXPECT_EQ(log.entries[i].values, values[i]) << i;
        EXPECT_EQ(log.entries[i].countAtDelivery, firstIndexes[i]) << "delivered before storing";
    }
    EXPECT_EQ(s.count, 5u) << "an empty append changes nothing";
}

TEST(GraphSeries, AppendingItselfDoublesTheSamples)
{
    GraphSeries s(std::vector<float>{1, 2, 3});
    // Source and destination are the same vector, whose storage may move as it grows. Exactly the
    // three samples present at the start have to be added.
    s.Append(s);
    EXPECT_EQ(s.samples, (std::vector<float>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(s.count, 6u);
}

TEST(GraphSeries, TailKeepsTheLastSamplesWithTheirOwnStatistics)
{
    GraphSeries s(std::vector<float>{9, 1, 4, 2});
    AppendLog log;
    s.appendOutput.Connect(&log, &AppendLog::onAppend);

    // The tail is a new series with recomputed statistics: the minimum 2 sits at index 3 in s but
    // at index 1 here. It takes over no listener, so the log of s stays empty.
    const GraphSeries last2 = GraphSeries::Tail(s, 2);
    EXPECT_EQ(last2.samples, (std::vector<float>{4, 2}));
    EXPECT_EQ(last2.minimum, 2.0);
    EXPECT_EQ(last2.minIndex, 1u) << "positions count within the tail";
    EXPECT_EQ(last2.maximum, 4.0);
    EXPECT_EQ(last2.sum, 6.0);
    EXPECT_FALSE(last2.appendOutput.IsConnected());

    // A length beyond the series is cut to what it holds.
    EXPECT_EQ(GraphSeries::Tail(s, 100).samples, s.samples);
    EXPECT_TRUE(GraphSeries::Tail(s, 0).samples.empty());
    EXPECT_EQ(GraphSeries::Tail(s, 0).count, 0u);
    EXPECT_TRUE(log.entries.empty());
}

TEST(GraphSeries, ResetEmptiesButStaysConnected)
{
    GraphSeries s(std::vector<float>{4, 8});
    AppendLog log;
    s.appendOutput.Connect(&log, &AppendLog::onAppend);
    s.Reset();
    EXPECT_TRUE(s.samples.empty());
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.sum, 0.0);
    // The extremes of an empty series are set so that any ordinary first sample replaces both, as
    // the 6 appended below does.
    EXPECT_EQ(s.minimum, DBL_MAX);
    EXPECT_EQ(s.maximum, -DBL_MAX);
    s.Append(6.0f);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].firstIndex, 0u);
    EXPECT_EQ(s.minimum, 6.0);
    EXPECT_EQ(s.maximum, 6.0);
}

TEST(GraphSeries, CopyTakesSamplesAndItsOwnTarget)
{
    GraphSeries s(std::vector<float>{1, 2});
    AppendLog log;
    s.appendOutput.Connect(&log, &AppendLog::onAppend);
    GraphSeries copy(s);
    // The copy was made while s was connected and holds its own target, so disconnecting s does
    // not silence it.
    s.appendOutput.Disconnect();
    EXPECT_EQ(copy.samples, s.samples);
    EXPECT_EQ(copy.sum, 3.0);
    copy.Append(7.0f);
    ASSERT_EQ(log.entries.size(), 1u) << "the copy still reaches the same listener";
    EXPECT_EQ(log.entries[0].firstIndex, 2u);
}

TEST(GraphSeriesSet, RowsGoOneValuePerSeriesColumnsOneCurvePerSeries)
{
    GraphSeriesSet set;
    set.Resize(2);
    AppendLog logs[2];
    for (int i = 0; i < 2; ++i) {
        set.series[i].appendOutput.Connect(&logs[i], &AppendLog::onAppend);
    }

    // The set has two series, so the third value of a row (100, and 300 below) is dropped.
    set.AppendRow({1, 10, 100});
    set.AppendRows({{2, 20}, {3, 30, 300}});
    EXPECT_EQ(set.series[0].samples, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(set.series[1].samples, (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(logs[0].entries.size(), 3u) << "one event per value";

    set.AppendColumns({{4, 5, 6}, {40, 50, 60}, {400}});
    EXPECT_EQ(set.series[0].samples, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(logs[1].entries.size(), 4u) << "one event for the whole curve";
    // Entry 3 is the fourth event: three single values came first, then the whole curve starting
    // at sample 3.
    EXPECT_EQ(logs[1].entries[3].firstIndex, 3u);
    EXPECT_EQ(logs[1].entries[3].values, (std::vector<float>{40, 50, 60}));

    set.Append(1, GraphSeries(7.0f));
    // Positions 5 and -1 lie outside the set and are ignored.
    set.Append(5, GraphSeries(7.0f));
    set.Append(-1, GraphSeries(7.0f));
    EXPECT_EQ(set.series[1].samples.back(), 7.0f);
    EXPECT_TRUE(set.index.samples.empty()) << "feeding never touches the index series";
}

TEST(GraphSeriesSet, ShortInputFeedsOnlyTheSeriesItHasValuesFor)
{
    GraphSeriesSet set;
    set.Resize(3);
    set.AppendRow({1});
    set.AppendColumns({{2, 3}});
    EXPECT_EQ(set.series[0].samples, (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(set.series[1].samples.empty());
    EXPECT_TRUE(set.series[2].samples.empty());
}

TEST(GraphSeriesSet, ResizeGivesFreshUnconnectedSeries)
{
    GraphSeriesSet set;
    set.Resize(1);
    AppendLog log;
    set.series[0].appendOutput.Connect(&log, &AppendLog::onAppend);
    set.index.Append(std::vector<float>{0, 1});
    set.AppendRow({5});

    // Resize discards the series it already had even when the set grows. The one log entry checked
    // below therefore comes from the row {5}, and the row {6, 7} does not reach the old listener.
    set.Resize(2);
    ASSERT_EQ(set.series.size(), 2u);
    EXPECT_TRUE(set.series[0].samples.empty());
    EXPECT_FALSE(set.series[0].appendOutput.IsConnected());
    EXPECT_TRUE(set.index.samples.empty());
    set.AppendRow({6, 7});
    EXPECT_EQ(log.entries.size(), 1u);

    set.Reset();
    EXPECT_TRUE(set.series[1].samples.empty());
}

} // namespace test_graph_series
