/*
 * Draws captured channels as graphs in a QCustomPlot and keeps both axes fitted to what is
 * visible. setup dresses the plot and connects its signals, setChannels makes one graph per
 * channel, and updatePlot carries the last samples of the shared series into the graphs. There
 * extendGraph appends when the graph still matches its record in shown, and setGraph replaces the
 * data otherwise. Updates are redrawn through a throttle, whereas user actions such as hiding or
 * rescaling replot at once. The graph number, the channel number and the series number are one and
 * the same index throughout.
 */
#include "app/QuickGraph.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

const Qt::GlobalColor graphColours[] = {
    Qt::red,         Qt::blue,   Qt::cyan,    Qt::darkYellow, Qt::magenta,  Qt::black,
    Qt::darkGray,    Qt::green,  Qt::darkRed, Qt::darkGreen,  Qt::darkBlue, Qt::darkCyan,
    Qt::darkMagenta, Qt::yellow, Qt::gray,    Qt::lightGray};

// Taken from the array, so a colour added there is picked up by the wrap-around in setChannels.
// With 16 colours, graph 16 gets 16 % 16 = 0, red again, and as 16 >= 16 it is dashed.
const size_t paletteSize = sizeof(graphColours) / sizeof(graphColours[0]);

QString toQt(const std::string& text)
{
    return QString::fromUtf8(text.c_str(), static_cast<int>(text.size()));
}

/// A range the axis takes and that holds r: a single value gets a span around it, as the
/// axis ignores an empty range and would keep one that need not hold the value.
QCPRange heldRange(const QCPRange& r)
{
    if (r.lower < r.upper) {
        return r;
    }
    // Here the range is a single value. 20 gives [19, 21], and fabs keeps the order for -20, [-21,
    // -19]. 0 gives a zero width, which validRange turns down, so the result is [-1, 1].
    const double v = r.lower;
    const QCPRange around(v - std::fabs(v) * 0.05, v + std::fabs(v) * 0.05);
    return QCPRange::validRange(around) ? around : QCPRange(v - 1, v + 1);
}

/// The last n samples of s as doubles.
QVector<double> tailDoubles(const GraphSeries& s, size_t n)
{
    // Clamped so that the pointer below never starts before the first sample; an n beyond the size
    // takes the whole series.
    const size_t m = std::min(n, s.samples.size());
    const float* from = s.samples.data() + (s.samples.size() - m);
    QVector<double> result(static_cast<int>(m));
    std::copy(from, from + m, result.begin());
    return result;
}

} // namespace

QuickGraph::QuickGraph() : QWidget(nullptr) {}

// plot must not be null, while owner may be, in which case the plot's own font serves the legend.
// Each call adds layout elements and connects the signals again, so a plot is set up once.
void QuickGraph::setup(QWidget* owner, QCustomPlot* plot, const std::string& title)
{
    this->owner = owner;
    this->plot = plot;
    // One start gives one replot; a repeating timer would go on redrawing without new data.
    pendingReplot.setSingleShot(true);
    // With the plot as context: a plot that is gone takes its due replot with it.
    connect(&pendingReplot, &QTimer::timeout, plot, [this] {
        // Restarted here too, so that updates arriving just after a delayed replot wait a full
        // interval again.
        sinceReplot.start();
        redraw();
    });
    // Fixes the decimal point in the tick labels whatever the system's locale is.
    plot->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    QFont legendFont = owner != nullptr ? owner->font() : plot->font();
    legendFont.setPointSize(7);
    plot->legend->setVisible(true);
    plot->legend->setFont(legendFont);
    plot->legend->setBrush(QBrush(QColor(255, 255, 255, 230)));
    plot->legend->setSelectedFont(legendFont);
    plot->legend->setSelectableParts(QCPLegend::spItems);

    // The legend stands beside the axis rectangle, centred vertically between two fillers.
    auto* legendColumn = new QCPLayoutGrid;
    // Cell (0, 1) is to the right of the axis rectangle only while that one is still in row 0, so
    // this comes before the title row is inserted.
    plot->plotLayout()->addElement(0, 1, legendColumn);
    legendColumn->addElement(0, 0, new QCPLayoutElement(plot));
    // Adding the legend here takes it out of the layout that held it inside the axis rectangle.
    legendColumn->addElement(1, 0, plot->legend);
    legendColumn->addElement(2, 0, new QCPLayoutElement(plot));
    // A stretch factor near zero leaves the spare width to the axis rectangle; the legend column
    // gets little more than its minimum.
    plot->plotLayout()->setColumnStretchFactor(1, 0.001);
    // The legend's frame is drawn on its outer edge: without a margin the plot's right
    // edge cuts it off.
    legendColumn->setMargins(QMargins(0, 0, 6, 0));

    // Moves the axis rectangle and the legend column down to row 1 together, freeing row 0 for the
    // title.
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, new QCPTextElement(plot, toQt(title)));

    plot->xAxis->grid()->setSubGridVisible(false);
    plot->yAxis->grid()->setSubGridVisible(false);
    plot->xAxis->setTickLength(0, 5);
    plot->xAxis->setSubTickLength(0, 3);
    plot->yAxis->setTickLength(3, 3);
    plot->yAxis->setSubTickLength(1, 1);
    plot->xAxis->setNumberFormat("f");
    plot->xAxis->setNumberPrecision(0);
    // Plain numbers where they are short ("5", "0.25"), powers of ten only for the very
    // large and small ("1.5x10^-6").
    plot->yAxis->setNumberFormat("gbc");
    plot->yAxis->setNumberPrecision(3);

    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables |
                          QCP::iSelectAxes | QCP::iSelectLegend);

    connect(plot, &QCustomPlot::selectionChangedByUser, this, &QuickGraph::selectionChanged);
    connect(plot, &QCustomPlot::axisDoubleClick, this, &QuickGraph::axisLabelDoubleClick);
    connect(plot, &QCustomPlot::legendDoubleClick, this, &QuickGraph::legendDoubleClick);
    // Without this policy Qt does not emit customContextMenuRequested, and the menu would not
    // open.
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this, &QuickGraph::contextMenuRequest);

    updatePlot(INT_MAX);

    // Placeholder until the first capture: one flat channel over 100 samples.
    setChannels(defaultIndexChannel(), CaptureChannel{"Mag", "dB"});
    series.index.Append(GraphSeries(100, 0));
    series.series[0].Append(std::vector<float>(100, 0.0f));
    updatePlot(INT_MAX);
}

// Without a plot only the channels and the series are set up. With one, the old graphs are deleted
// and new ones made in channel order, which the index shared by graphs, series and menu entries
// relies on.
void QuickGraph::setChannels(const CaptureChannel& indexChannel,
                             const std::vector<CaptureChannel>& channels)
{
    this->indexChannel = indexChannel;
    this->channels = channels;
    series.Resize(channels.size());
    if (plot == nullptr) {
        return;
    }
    plot->clearGraphs();
    // The records point at the graphs just deleted. A new graph could get an old address and pass
    // for the one recorded.
    shown.clear();
    for (size_t i = 0; i < channels.size(); ++i) {
        QCPGraph* graph = plot->addGraph();
        // Past the palette (a capture of every curve), the colours again, dashed.
        QPen pen(graphColours[i % paletteSize]);
        if (i >= paletteSize) {
            pen.setStyle(Qt::DashLine);
        }
        graph->setPen(pen);
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setName(toQt(channels[i].name));
    }
    plot->xAxis->setLabel(toQt(channelLabel(indexChannel)));
    // The first channel names the value axis until a double click on a legend item puts another
    // channel's label there.
    plot->yAxis->setLabel(channels.empty() ? QString() : toQt(channelLabel(channels[0])));
    redraw();
}

void QuickGraph::setChannels(const std::vector<CaptureChannel>& channels)
{
    setChannels(defaultIndexChannel(), channels);
}

void QuickGraph::setChannels(const CaptureChannel& indexChannel, const CaptureChannel& channel)
{
    setChannels(indexChannel, std::vector<CaptureChannel>{channel});
}

void QuickGraph::setChannels(const CaptureChannel& channel)
{
    setChannels(defaultIndexChannel(), std::vector<CaptureChannel>{channel});
}

namespace {

/// The range of the finite values among the last n samples of s, or [0, 0] when s has no
/// sample; false when the samples hold no finite value (NaN, infinities), which the plot
/// does not draw and a range cannot hold.
bool tailRange(const GraphSeries& s, size_t n, QCPRange& range)
{
    const size_t m = std::min(n, s.samples.size());
    const float* from = s.samples.data() + (s.samples.size() - m);
    // The bounds start inverted: if no finite value narrows them, minimum stays above maximum,
    // which is how that case is told below.
    double minimum = DBL_MAX;
    double maximum = -DBL_MAX;
    for (size_t i = 0; i < m; ++i) {
        const double d = from[i];
        if (!std::isfinite(d)) {
            continue;
        }
        minimum = std::min(minimum, d);
        maximum = std::max(maximum, d);
    }
    // Tested before the inverted bounds, since an empty tail leaves them inverted as well but
    // counts as [0, 0].
    if (m == 0) {
        range = QCPRange(0, 0);
        return true;
    }
    if (minimum > maximum) {
        return false;
    }
    range = QCPRange(minimum, maximum);
    return true;
}

/// Whether keys [from, to) rise (equal neighbours allowed) and are numbers.
bool risingKeys(const std::vector<float>& keys, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        // Only NaN differs from itself.
        if (!(keys[i] == keys[i])) {
            return false;
        }
        if (i > from && !(keys[i - 1] <= keys[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Shows the last n samples of each series; INT_MAX stands for all, as n is clamped to the size.
// Does nothing before there is a plot and a series.
void QuickGraph::updatePlot(size_t n)
{
    if (series.series.empty() || plot == nullptr) {
        return;
    }
    // Fills in sample numbers where the caller appended values without index values. The first
    // series sets the length for all, so the others are expected to be as long.
    while (series.index.count < series.series[0].count) {
        series.index.AppendIndex();
    }
    QCPRange keyRange;
    const bool keyed = tailRange(series.index, n, keyRange);
    // Made by the first graph that needs setGraph and reused by the rest, so the index tail is
    // converted at most once per update.
    QVector<double> keys;
    bool keysMade = false;
    bool keysSorted = false;
    bool anyVisible = false;
    // The ranges of what the visible graphs draw (their finite values), each set from the
    // first that holds one.
    bool xSet = false;
    bool ySet = false;
    QCPRange x(0, 0);
    QCPRange y(0, 0);
    const int graphs = std::min(plot->graphCount(), static_cast<int>(series.series.size()));
    // extendGraph and setGraph access shown by graph number without a check, so it is sized first.
    shown.resize(static_cast<size_t>(graphs));
    for (int j = 0; j < graphs; ++j) {
        const size_t k = static_cast<size_t>(j);
        // Hidden graphs are brought up to date too, which lets showAllGraphs simply make them
        // visible.
        if (!extendGraph(k, n)) {
            setGraph(k, n, keys, keysMade, keysSorted);
        }
        QCPGraph* graph = plot->graph(j);
        if (!graph->visible()) {
            continue;
        }
        anyVisible = true;
        QCPRange valueRange;
        if (tailRange(series.series[k], n, valueRange)) {
            y = ySet ? QCPRange(std::min(y.lower, valueRange.lower),
                                std::max(y.upper, valueRange.upper))
                     : valueRange;
            ySet = true;
        }
        // The keys are common to all graphs, so the first visible one settles the range. If the
        // index tail holds no finite value, xSet stays false and the axis keeps its range.
        if (keyed) {
            x = xSet ? x : keyRange;
            xSet = true;
        }
    }
    if (!anyVisible) {
        // Nothing shown: an empty range, which the axes ignore.
        plot->xAxis->setRange(x);
        plot->yAxis->setRange(y);
    } else {
        // Every value a shown graph draws lies inside the axes.
        if (xSet) {
            plot->xAxis->setRange(heldRange(x));
        }
        if (ySet) {
            plot->yAxis->setRange(heldRange(y));
        }
    }
    redrawThrottled();
}

// Appends the new samples and drops those that left the window, sparing a full copy. On false the
// graph may already have been changed, so the caller must follow with setGraph, which replaces
// data and record.
bool QuickGraph::extendGraph(size_t j, size_t n)
{
    const GraphSeries& s = series.series[j];
    const GraphSeries& index = series.index;
    QCPGraph* graph = plot->graph(static_cast<int>(j));
    Shown& was = shown[j];
    const size_t size = s.samples.size();
    // The window's first sample: 1000 samples with n = 300 give 700, and n = 5000 gives 0.
    const size_t first = size - std::min(n, size);
    // Appending needs the same graph, unchanged generations and one key per sample. It also fails
    // if the series shrank, if the window now starts earlier (samples already dropped would be
    // needed) or if it starts past the recorded end, leaving a gap. The size check catches data
    // that no longer matches the record.
    if (!was.extendable || was.graph != graph || was.seriesGeneration != s.generation.Value() ||
        was.indexGeneration != index.generation.Value() || index.samples.size() != size ||
        was.end > size || first < was.first || first > was.end ||
        graph->data()->size() != static_cast<int>(was.end - was.first)) {
        return false;
    }
    // Starts one sample before the join, so that the last key shown is compared with the first new
    // one.
    const size_t from = was.end > 0 ? was.end - 1 : 0;
    if (!risingKeys(index.samples, from, size)) {
        return false;
    }
    // The plot puts sorted data whose last key is not above its first key in front of what
    // it holds: with one key for all, the new samples would go first.
    if (size > was.end && graph->data()->size() > 0 &&
        !(graph->data()->constBegin()->key < index.samples[size - 1])) {
        return false;
    }
    QVector<QCPGraphData> added(static_cast<int>(size - was.end));
    for (size_t i = was.end; i < size; ++i) {
        added[static_cast<int>(i - was.end)] = QCPGraphData(index.samples[i], s.samples[i]);
    }
    graph->data()->add(added, true);
    // removeBefore goes by key, not by position. With sample numbers as keys, a window moving from
    // 690 to 700 drops keys 690 to 699.
    if (first > was.first) {
        graph->data()->removeBefore(index.samples[first]);
    }
    was.first = first;
    was.end = size;
    // Keys equal across the window's edge keep more than the window: set anew.
    return graph->data()->size() == static_cast<int>(size - first);
}

// Replaces the graph's data with the whole window and records what it now holds, so that the next
// update can try extendGraph. The key arguments are filled on the first call and passed on to the
// following graphs.
void QuickGraph::setGraph(size_t j, size_t n, QVector<double>& keys, bool& keysMade,
                          bool& keysSorted)
{
    const GraphSeries& s = series.series[j];
    const GraphSeries& index = series.index;
    if (!keysMade) {
        keys = tailDoubles(index, n);
        // A sample count always rises; an index channel of its own need not.
        keysSorted = std::is_sorted(keys.begin(), keys.end());
        keysMade = true;
    }
    const QVector<double> values = tailDoubles(s, n);
    QCPGraph* graph = plot->graph(static_cast<int>(j));
    // The plot pairs keys and values from the start and takes the shorter length.
    graph->setData(values.size() < keys.size() ? keys.mid(0, values.size()) : keys, values,
                   keysSorted);
    const size_t size = s.samples.size();
    const size_t first = size - std::min(n, size);
    Shown& now = shown[j];
    now.graph = graph;
    now.seriesGeneration = s.generation.Value();
    now.indexGeneration = index.generation.Value();
    now.first = first;
    now.end = size;
    // Refuses later appends when lengths differ, or when a key in the window falls or is NaN; such
    // a graph is set anew on each update.
    now.extendable = index.samples.size() == size && risingKeys(index.samples, first, size);
}

// "Mag" with unit "dB" becomes "Mag (dB)"; without a unit the name stands alone.
std::string QuickGraph::channelLabel(const CaptureChannel& channel)
{
    return channel.unit.empty() ? channel.name : channel.name + " (" + channel.unit + ")";
}

// A precision of 0 selects plain whole numbers, any other value powers of ten with that many
// mantissa digits after the point.
void QuickGraph::setNumberFormats(int xPrecision, int yPrecision)
{
    if (plot == nullptr) {
        return;
    }
    plot->xAxis->setNumberFormat(xPrecision != 0 ? "ebc" : "f");
    plot->xAxis->setNumberPrecision(xPrecision);
    plot->yAxis->setNumberFormat(yPrecision != 0 ? "ebc" : "f");
    plot->yAxis->setNumberPrecision(yPrecision);
    redraw();
}

void QuickGraph::setSubGridVisible(bool x, bool y)
{
    if (plot == nullptr) {
        return;
    }
    plot->xAxis->grid()->setSubGridVisible(x);
    plot->yAxis->grid()->setSubGridVisible(y);
    redraw();
}

void QuickGraph::setLogScale(bool x, bool y)
{
    if (plot == nullptr) {
        return;
    }
    for (auto [ax, logarithmic] : {std::pair<QCPAxis*, bool>{plot->xAxis, x}, {plot->yAxis, y}}) {
        if (logarithmic) {
            ax->setScaleType(QCPAxis::stLogarithmic);
            // The scale type alone does not move the ticks; the ticker must change with it to
            // place them at powers of ten.
            ax->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog));
        } else {
            ax->setScaleType(QCPAxis::stLinear);
            ax->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
        }
    }
    redraw();
}

// 1 is left, 2 top, 3 right; any other number, negative ones included, gives the bottom axis.
QCPAxis* QuickGraph::axis(int type) const
{
    if (plot == nullptr) {
        return nullptr;
    }
    switch (type) {
    case 1:
        return plot->yAxis;
    case 2:
        return plot->xAxis2;
    case 3:
        return plot->yAxis2;
    default:
        return plot->xAxis;
    }
}

void QuickGraph::rescaleAxis()
{
    // The channel number travels in the menu action's data, set in contextMenuRequest. Called
    // directly rather than by a signal, there is no sender and nothing happens.
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr) {
        return;
    }
    bool ok = false;
    const int channel = action->data().toInt(&ok);
    if (!ok || channel < 0) {
        return;
    }
    rescaleTo(static_cast<size_t>(channel));
    redraw();
}

void QuickGraph::axisLabelDoubleClick(QCPAxis* axis, QCPAxis::SelectablePart part)
{
    if (part != QCPAxis::spAxisLabel || axis == nullptr) {
        return;
    }
    bool ok = false;
    const QString label = QInputDialog::getText(
        this, "QCustomPlot example", "New axis label:", QLineEdit::Normal, axis->label(), &ok);
    // Cancel keeps the old label, whereas an empty text that is accepted clears it. The next
    // setChannels overwrites either.
    if (ok) {
        axis->setLabel(label);
        redraw();
    }
}

void QuickGraph::hideSelectedGraph()
{
    if (plot == nullptr || plot->selectedGraphs().isEmpty()) {
        return;
    }
    // Only the first selected graph is hidden. The axes are not refitted until the next
    // updatePlot, which skips it.
    plot->selectedGraphs().first()->setVisible(false);
    redraw();
}

void QuickGraph::showAllGraphs()
{
    if (plot == nullptr) {
        return;
    }
    for (int i = 0; i < plot->graphCount(); ++i) {
        plot->graph(i)->setVisible(true);
    }
    redraw();
}

// Ties a graph to its legend entry: selecting either selects both. Setting selections in code does
// not emit selectionChangedByUser, so this does not call itself again.
void QuickGraph::selectionChanged()
{
    if (plot == nullptr) {
        return;
    }
    for (int i = 0; i < plot->graphCount(); ++i) {
        QCPGraph* graph = plot->graph(i);
        QCPPlottableLegendItem* item = plot->legend->itemWithPlottable(graph);
        if ((item != nullptr && item->selected()) || graph->selected()) {
            if (item != nullptr) {
                item->setSelected(true);
            }
            graph->setSelection(QCPDataSelection(graph->data()->dataRange()));
        }
    }
}

void QuickGraph::contextMenuRequest(QPoint pos)
{
    if (plot == nullptr) {
        return;
    }
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The test must not be limited to selectable parts: setup makes only the legend's items
    // selectable, so the box would then never report a hit.
    if (plot->legend->selectTest(pos, false) >= 0) {
        for (size_t i = 0; i < channels.size(); ++i) {
            QAction* action = menu->addAction(toQt("Rescale " + channels[i].name), this,
                                              &QuickGraph::rescaleAxis);
            action->setData(static_cast<int>(i));
        }
    } else {
        if (!plot->selectedGraphs().isEmpty()) {
            menu->addAction("Hide selected graph", this, &QuickGraph::hideSelectedGraph);
        }
        if (plot->graphCount() > 0) {
            menu->addAction("Show all graphs", this, &QuickGraph::showAllGraphs);
        }
    }
    menu->popup(plot->mapToGlobal(pos));
}

void QuickGraph::legendDoubleClick(QCPLegend*, QCPAbstractLegendItem* item)
{
    auto* plottableItem = qobject_cast<QCPPlottableLegendItem*>(item);
    if (plottableItem == nullptr) {
        return;
    }
    // Gives UTF-8 back, the reverse of toQt, so names with other than ASCII letters still match.
    // Of channels with the same name the first is taken.
    const std::string name = plottableItem->plottable()->name().toStdString();
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].name == name) {
            rescaleTo(i);
            plot->yAxis->setLabel(toQt(channelLabel(channels[i])));
            redraw();
            return;
        }
    }
}

// plot is not checked here, so it must be set before this is called.
void QuickGraph::redraw()
{
    plot->replot(QCustomPlot::rpRefreshHint);
}

// Replots at once if the last throttled replot is at least an interval old, otherwise once for the
// rest of the interval. A burst of updates thus costs one replot per interval, and its last update
// is still shown.
void QuickGraph::redrawThrottled()
{
    if (pendingReplot.isActive()) {
        return; // the replot already due shows this update too
    }
    // Before the first replot the clock is not valid; counting a full interval as passed makes
    // that one immediate.
    const qint64 since = sinceReplot.isValid() ? sinceReplot.elapsed() : ReplotIntervalMs;
    if (since >= ReplotIntervalMs) {
        sinceReplot.start();
        redraw();
        return;
    }
    pendingReplot.start(int(ReplotIntervalMs - since));
}

// Fits the value axis to the series' own minimum and maximum, not to the window last drawn; the
// next updatePlot with a visible graph holding finite values fits it to the window again. Bounds
// that are not finite or are inverted leave the axis alone.
void QuickGraph::rescaleTo(size_t channel)
{
    if (plot == nullptr || channel >= series.series.size()) {
        return;
    }
    const GraphSeries& s = series.series[channel];
    if (s.count == 0) {
        // [0, 0] comes back from heldRange as [-1, 1].
        plot->yAxis->setRange(heldRange(QCPRange(0, 0)));
    } else if (std::isfinite(s.minimum) && std::isfinite(s.maximum) && s.minimum <= s.maximum) {
        plot->yAxis->setRange(heldRange(QCPRange(s.minimum, s.maximum)));
    }
}
