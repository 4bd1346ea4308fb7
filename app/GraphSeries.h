#pragma once

#include "app/GraphAppendEvent.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

/// The in-memory store of one captured channel: 32-bit samples with running statistics
/// (kept in double precision, so nothing ever rescans the samples). Every append first
/// raises one GraphAppendEvent through appendOutput, on the appending thread. A series
/// belongs to one thread. Readers test count before using minimum and maximum.
class GraphSeries
{
public:
    GraphSeries() = default;
    explicit GraphSeries(float value);
    explicit GraphSeries(const std::vector<float>& values);
    /// The values start, start + 1, ... start + count - 1.
    GraphSeries(size_t count, size_t start);

    /// The last min(n, size) samples of other with statistics over them only; unconnected.
    static GraphSeries Tail(const GraphSeries& other, size_t n);

    /// Raises one event for all of values (also when it is empty), then stores them.
    void Append(const GraphSeries& values);
    void Append(const std::vector<float>& values);
    void Append(float value);
    /// Appends the present number of samples, so a series fed only this way holds 0, 1, 2...
    void AppendIndex();
    /// Empties the samples and statistics; the output stays connected. The extreme positions
    /// keep their values until the next new extreme.
    void Reset();

    std::vector<float> samples;
    const char* source = nullptr; ///< names the series in its events (a record's field name)
    size_t count = 0;
    double minimum = DBL_MAX;
    double maximum = -DBL_MAX;
    double sum = 0;
    double sumOfSquares = 0;
    size_t maxIndex = 0; ///< position of the value that set maximum
    size_t minIndex = 0; ///< position of the value that set minimum
    Plexcast::EventHandler<GraphAppendEvent> appendOutput;

    /// Unique to this series while it only grows: set anew at construction, by a copy or
    /// an assignment and by Reset, so a reader that saw its first k samples can tell that
    /// they are still there.
    class Generation
    {
    public:
        Generation() : value(Next()) {}
        Generation(const Generation&) : value(Next()) {}
        Generation& operator=(const Generation&)
        {
            value = Next();
            return *this;
        }
        void Renew() { value = Next(); }
        std::uint64_t Value() const { return value; }

    private:
        static std::uint64_t Next();
        std::uint64_t value;
    };
    Generation generation;

private:
    void append(const float* values, size_t n);
    void store(const float* values, size_t n);
};

/// One series per channel plus the index series of the x axis, fed one value per channel
/// (a captured point) or one whole curve per channel (a complete capture). The feeding
/// operations never touch the index series.
class GraphSeriesSet
{
public:
    /// Replaces every series by n new, empty, unconnected ones; empties the index series.
    void Resize(size_t n);
    void Reset();
    /// Series i gets row[i], one event each; values beyond the series are ignored, and a
    /// short row feeds only the series it has values for.
    void AppendRow(const std::vector<float>& row);
    void AppendRows(const std::vector<std::vector<float>>& rows);
    /// Series i gets the whole of columns[i] in one event; extra columns are ignored.
    void AppendColumns(const std::vector<std::vector<float>>& columns);
    /// Appends values to series i; an index without a series is ignored.
    void Append(int i, const GraphSeries& values);

    std::vector<GraphSeries> series;
    GraphSeries index;
};
