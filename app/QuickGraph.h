#pragma once

#include "app/CaptureChannel.h"
#include "app/GraphSeries.h"

#include <qcustomplot.h>

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

/// The logic behind the live plot: sets a QCustomPlot up once (title, legend beside the
/// axes, number formats, interactions), keeps one series per channel plus the index series
/// of the x axis, draws the last n samples of every channel with ranges fitted to what is
/// visible, and offers the plot's context menu, legend and axis-label double-clicks.
/// Never shown itself: it receives the plot's signals and parents its menu and dialog.
/// The plot and the owner are not owned. GUI thread only.
class QuickGraph : public QWidget
{
    Q_OBJECT

public:
    QuickGraph();

    void setup(QWidget* owner, QCustomPlot* plot, const std::string& title);

    /// One graph per channel in the palette's order; the axis labels name the index channel
    /// and the first channel (no y label when there is no channel).
    void setChannels(const CaptureChannel& indexChannel,
                     const std::vector<CaptureChannel>& channels);
    void setChannels(const std::vector<CaptureChannel>& channels);
    void setChannels(const CaptureChannel& indexChannel, const CaptureChannel& channel);
    void setChannels(const CaptureChannel& channel);

    /// Shows the last n samples of every channel; the axes span exactly what the visible
    /// graphs show.
    void updatePlot(size_t n);

    /// "X (Volts)", or the name alone when the unit is empty.
    static std::string channelLabel(const CaptureChannel& channel);

    void setNumberFormats(int xPrecision, int yPrecision);
    void setSubGridVisible(bool x, bool y);
    void setLogScale(bool x, bool y);
    /// 1 the left axis, 2 the top axis, 3 the right axis, any other the bottom axis.
    QCPAxis* axis(int type) const;

    GraphSeriesSet series;

public slots:
    void rescaleAxis();
    void axisLabelDoubleClick(QCPAxis* axis, QCPAxis::SelectablePart part);
    void hideSelectedGraph();
    void showAllGraphs();
    void selectionChanged();
    void contextMenuRequest(QPoint pos);
    void legendDoubleClick(QCPLegend* legend, QCPAbstractLegendItem* item);

private:
    void redraw();
    /// Replots now, or once when the interval since the last live replot has passed, so
    /// that a fast capture replots about 30 times a second and its last samples are shown.
    void redrawThrottled();
    void rescaleTo(size_t channel);
    /// Brings graph j to the last n samples by adding what was appended since the last
    /// update and dropping what fell out of the window; false when it must be set anew.
    bool extendGraph(size_t j, size_t n);
    /// Sets graph j to the last n samples; keys paired with values from the start.
    void setGraph(size_t j, size_t n, QVector<double>& keys, bool& keysMade, bool& keysSorted);

    static constexpr int ReplotIntervalMs = 33;

    QCustomPlot* plot = nullptr;
    QElapsedTimer sinceReplot;
    QTimer pendingReplot;
    QWidget* owner = nullptr;
    std::vector<CaptureChannel> channels;
    CaptureChannel indexChannel;

    /// What a graph holds: samples [first, end) of its series and of the index series, in
    /// the generations they had then; extendable only with rising keys and equal lengths.
    struct Shown
    {
        QCPGraph* graph = nullptr;
        std::uint64_t seriesGeneration = 0;
        std::uint64_t indexGeneration = 0;
        size_t first = 0;
        size_t end = 0;
        bool extendable = false;
    };
    std::vector<Shown> shown;
};
