/*
 * Keeps samples together with their count, sums and extremes, updated value by value as they
 * arrive. Every way in ends in store: the constructors and Tail call it directly and raise
 * nothing, while the Append overloads go through append, which fires the event first.
 * GraphSeriesSet hands rows and columns on to those overloads.
 */
#include "app/GraphSeries.h"

#include <algorithm>
#include <atomic>

GraphSeries::GraphSeries(float value)
{
    store(&value, 1);
}

GraphSeries::GraphSeries(const std::vector<float>& values)
{
    store(values.data(), values.size());
}

GraphSeries::GraphSeries(size_t count, size_t start)
{
    samples.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const float value = static_cast<float>(start + i);
        store(&value, 1);
    }
}

GraphSeries GraphSeries::Tail(const GraphSeries& other, size_t n)
{
    // With n = 10 and four samples held, m is 4 and the copy starts at offset 0.
    const size_t m = std::min(n, other.samples.size());
    GraphSeries tail;
    tail.store(other.samples.data() + (other.samples.size() - m), m);
    return tail;
}

void GraphSeries::Append(const GraphSeries& values)
{
    // store may move the storage of samples while inserting, which would invalidate values taken
    // from it; hence the copy.
    if (&values == this) {
        const std::vector<float> copy(samples);
        append(copy.data(), copy.size());
        return;
    }
    append(values.samples.data(), values.samples.size());
}

void GraphSeries::Append(const std::vector<float>& values)
{
    append(values.data(), values.size());
}

void GraphSeries::Append(float value)
{
    append(&value, 1);
}

void GraphSeries::AppendIndex()
{
    Append(static_cast<float>(samples.size()));
}

std::uint64_t GraphSeries::Generation::Next()
{
    // Atomic because series on different threads draw from this one counter.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void GraphSeries::Reset()
{
    generation.Renew();
    samples.clear();
    count = 0;
    sum = 0;
    sumOfSquares = 0;
    minimum = DBL_MAX;
    maximum = -DBL_MAX;
}

void GraphSeries::append(const float* values, size_t n)
{
    appendOutput.Fire(GraphAppendEvent(source, samples.size(), values, n));
    store(values, n);
}

void GraphSeries::store(const float* values, size_t n)
{
    samples.insert(samples.end(), values, values + n);
    for (size_t i = 0; i < n; ++i) {
        const double d = values[i];
        // The strict comparisons keep the first of equal extremes: 3, 1, 3 gives maxIndex 0 and
        // minIndex 1.
        if (d < minimum) {
            minimum = d;
            minIndex = count;
        }
        if (d > maximum) {
            maximum = d;
            maxIndex = count;
        }
        ++count;
        sum += d;
        sumOfSquares += d * d;
    }
}

void GraphSeriesSet::Resize(size_t n)
{
    // Without this, resize would keep surviving series with their samples and connections.
    series.clear();
    series.resize(n);
    index.Reset();
}

void GraphSeriesSet::Reset()
{
    for (GraphSeries& s : series) {
        s.Reset();
    }
    index.Reset();
}

void GraphSeriesSet::AppendRow(const std::vector<float>& row)
{
    const size_t n = std::min(series.size(), row.size());
    for (size_t i = 0; i < n; ++i) {
        series[i].Append(row[i]);
    }
}

void GraphSeriesSet::AppendRows(const std::vector<std::vector<float>>& rows)
{
    for (const std::vector<float>& row : rows) {
        AppendRow(row);
    }
}

void GraphSeriesSet::AppendColumns(const std::vector<std::vector<float>>& columns)
{
    const size_t n = std::min(series.size(), columns.size());
    for (size_t i = 0; i < n; ++i) {
        series[i].Append(columns[i]);
    }
}

void GraphSeriesSet::Append(int i, const GraphSeries& values)
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (i >= 0 && static_cast<size_t>(i) < series.size()) {
        series[static_cast<size_t>(i)].Append(values);
    }
}
