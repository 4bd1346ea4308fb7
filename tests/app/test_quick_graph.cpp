/*
 * Google Test cases that drive QuickGraph against a real QCustomPlot and read the result back from
 * the plot's own graphs, axes, legend and layout. The usual path is setup, then setChannels to
 * make one graph per channel, then rows appended to graph.series, then updatePlot(n) to bring the
 * last n samples into the plot and set the ranges. Appended samples are not checked in the plot
 * before updatePlot has run, so a test that skips that call sees old data. The mouse and menu
 * handlers are called directly with a position, legend item or axis part instead of through
 * simulated clicks.
 */
#include "CaptureTestSupport.h"
#include "app/QuickGraph.h"
#include "app/forms/MainWindowForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

#include <limits>

namespace test_quick_graph {

class QuickGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sizes are fixed because tests pass pixel positions such as (200, 200) and expect
        // them to fall outside the legend.
        window.resize(800, 500);
        plot = new QCustomPlot(&window);
        plot->resize(800, 500);
        graph.setup(&window, plot, "Measurement Results");
    }

    /// The texts of the context menu opened at pos, which is then closed.
    QStringList menuAt(QPoint pos)
    {
        // The newest menu is read as the last child of graph, since menus from earlier calls may
        // still be children. If no menu exists the list is empty and lastMenu keeps its previous
        // value.
        graph.contextMenuRequest(pos);
        QStringList texts;
        const QList<QMenu*> menus = graph.findChildren<QMenu*>();
        if (!menus.isEmpty()) {
            for (QAction* action : menus.last()->actions()) {
                texts << action->text();
            }
            lastMenu = menus.last();
        }
        return texts;
    }

    // Each row holds one value per channel, in the order given to setChannels. This fills only the
    // series; the caller must still run updatePlot.
    void feed(const std::vector<std::vector<float>>& rows)
    {
        for (const auto& row : rows) {
            graph.series.AppendRow(row);
        }
    }

    QPoint legendCentre() const
    {
        // QCustomPlot computes its layout during a replot, so without this the legend rectangle
        // could still be the one from before the last setChannels.
        plot->replot();
        return plot->legend->outerRect().center();
    }

    // The plot is a child of window, which deletes it. Members are destroyed in reverse order, so
    // graph goes first, while the plot it was set up with still exists.
    QWidget window;
    QCustomPlot* plot = nullptr;
    QuickGraph graph;
    QMenu* lastMenu = nullptr;
};

const std::vector<CaptureChannel> xyChannels = {{"X", "Volts"}, {"Y", "Volts"}};

TEST_F(QuickGraphTest, SetupShowsThePlaceholder)
{
    ASSERT_EQ(plot->graphCount(), 1);
    EXPECT_EQ(plot->graph(0)->name(), "Mag");
    EXPECT_EQ(plot->graph(0)->pen().color(), QColor(Qt::red));
    // The placeholder has 100 points with keys 0 to 99, which is why the x range below ends at 99
    // and not 100.
    EXPECT_EQ(plot->graph(0)->dataCount(), 100);
    EXPECT_EQ(plot->xAxis->label(), "Index");
    EXPECT_EQ(plot->yAxis->label(), "Mag (dB)");
    EXPECT_EQ(plot->xAxis->range(), QCPRange(0, 99));

    // The title takes row 0 of the plot layout. The legend sits in a nested grid in column 1 of
    // row 1, not inside the axis rectangle. Both casts are asserted because the lines after them
    // dereference the result.
    auto* title = qobject_cast<QCPTextElement*>(plot->plotLayout()->element(0, 0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Measurement Results");
    auto* legendColumn = qobject_cast<QCPLayoutGrid*>(plot->plotLayout()->element(1, 1));
    ASSERT_NE(legendColumn, nullptr);
    EXPECT_EQ(legendColumn->element(1, 0), plot->legend);
    EXPECT_TRUE(plot->legend->visible());
    EXPECT_EQ(plot->legend->font().pointSize(), 7);
    EXPECT_EQ(plot->legend->brush().color(), QColor(255, 255, 255, 230));

    // The whole flag set is compared, so an interaction too many fails just as one missing does.
    EXPECT_EQ(static_cast<int>(plot->interactions()), 0x3B);
    EXPECT_EQ(plot->xAxis->numberFormat(), "f");
    EXPECT_EQ(plot->yAxis->numberFormat(), "gbc");
    EXPECT_EQ(plot->yAxis->numberPrecision(), 3);
    EXPECT_EQ(plot->contextMenuPolicy(), Qt::CustomContextMenu);
    // Tick labels must use a point whatever the locale of the machine running the tests.
    EXPECT_EQ(plot->locale().decimalPoint(), '.');
}

TEST_F(QuickGraphTest, ChannelsGetGraphsInPaletteOrder)
{
    const Qt::GlobalColor palette[] = {Qt::red,         Qt::blue,      Qt::cyan,     Qt::darkYellow,
                                       Qt::magenta,     Qt::black,     Qt::darkGray, Qt::green,
                                       Qt::darkRed,     Qt::darkGreen, Qt::darkBlue, Qt::darkCyan,
                                       Qt::darkMagenta, Qt::yellow,    Qt::gray,     Qt::lightGray};
    std::vector<CaptureChannel> channels;
    // Seventeen channels are one more than the 16 colours. Channel 16 wraps to 16 % 16 = 0 and is
    // red again, and only its dashed pen tells it from channel 0.
    for (int i = 0; i < 17; ++i) {
        // Only the first channel has a unit, so the axis label "C0 (Hz)" shows that the y axis is
        // named after channel 0.
        channels.push_back({"C" + std::to_string(i), i == 0 ? "Hz" : ""});
    }
    graph.setChannels(channels);
    ASSERT_EQ(plot->graphCount(), 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(plot->graph(i)->pen().color(), QColor(palette[i % 16])) << i;
        EXPECT_EQ(plot->graph(i)->pen().style(), i < 16 ? Qt::SolidLine : Qt::DashLine) << i;
        EXPECT_EQ(plot->graph(i)->name(), QString::fromStdString(channels[i].name));
        EXPECT_EQ(plot->graph(i)->lineStyle(), QCPGraph::lsLine);
    }
    EXPECT_EQ(plot->legend->itemCount(), 17);
    EXPECT_EQ(plot->yAxis->label(), "C0 (Hz)");
    EXPECT_EQ(graph.series.series.size(), 17u);
}

TEST_F(QuickGraphTest, EmptyChannelListLeavesAnEmptyPlot)
{
    // An empty list also removes the placeholder graph, and the y label becomes empty instead of
    // naming a channel that does not exist.
    graph.setChannels(std::vector<CaptureChannel>{});
    EXPECT_EQ(plot->graphCount(), 0);
    EXPECT_EQ(plot->yAxis->label(), "");
    EXPECT_EQ(plot->xAxis->label(), "Index");
    // The row has two values while there are no channels; the update after it must cope with
    // having no graph to fill.
    graph.series.AppendRow({1, 2});
    EXPECT_NO_THROW(graph.updatePlot(100));
    EXPECT_EQ(menuAt(QPoint(100, 100)), QStringList());
}

TEST_F(QuickGraphTest, UpdateShowsTheLastSamplesWithExactRanges)
{
    graph.setChannels(xyChannels);
    // With 150 rows and a window of 100, the first sample shown is 150 - 100 = 50. Channel 0 then
    // spans 50 to 149 and channel 1 spans -25 to -74.5, which together give the y range -74.5 to
    // 149.
    for (int k = 0; k < 150; ++k) {
        graph.series.AppendRow({static_cast<float>(k), static_cast<float>(-k) / 2});
    }
    graph.updatePlot(100);
    ASSERT_EQ(plot->graph(0)->dataCount(), 100);
    EXPECT_EQ(plot->graph(0)->data()->at(0)->key, 50.0) << "keys count samples from 0";
    EXPECT_EQ(plot->graph(0)->data()->at(99)->key, 149.0);
    EXPECT_EQ(plot->graph(1)->data()->at(99)->value, -74.5);
    EXPECT_EQ(plot->xAxis->range(), QCPRange(50, 149));
    EXPECT_EQ(plot->yAxis->range(), QCPRange(-74.5, 149));

    plot->graph(0)->setVisible(false);
    // The last 10 rows are 140 to 149, so the visible channel 1 runs from -70 to -74.5. Counting
    // the hidden channel 0 would push the upper end to 149.
    graph.updatePlot(10);
    EXPECT_EQ(plot->graph(0)->dataCount(), 10) << "hidden graphs still get new data";
    EXPECT_EQ(plot->yAxis->range(), QCPRange(-74.5, -70)) << "but do not count for the range";

    plot->graph(1)->setVisible(false);
    // Asking for 100 samples again makes the check count: if graph 1 still mattered, the upper end
    // would move from -70 to -25.
    graph.updatePlot(100);
    EXPECT_EQ(plot->yAxis->range(), QCPRange(-74.5, -70)) << "all hidden: [0, 0] is ignored";
}

TEST_F(QuickGraphTest, KeysOfAnIndexChannelAreOrderedWhateverTheirOrderOfArrival)
{
    struct Case
    {
        const char* name;
        std::vector<float> keys;
    };
    const Case cases[] = {
        {"rising", {1, 2, 3, 4}}, {"falling", {4, 3, 2, 1}}, {"mixed", {2, 4, 1, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the channels again in each case empties the series and its index, so the four
        // points of the previous case do not add to this one.
        graph.setChannels({"Frequency", "Hz"}, xyChannels);
        graph.series.index.Append(c.keys);
        for (float key : c.keys) {
            // Both values are derived from the key, so a key sorted without its value shows up.
            // For the falling case the rows carry 40, 30, 20, 10, yet point 0 must be key 1 with
            // value 10.
            graph.series.AppendRow({key * 10, -key});
        }
        graph.updatePlot(100);
        ASSERT_EQ(plot->graph(0)->dataCount(), 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(plot->graph(0)->data()->at(k)->key, k + 1.0);
            EXPECT_EQ(plot->graph(0)->data()->at(k)->value, (k + 1.0) * 10);
        }
    }
}

// Live updates add what arrived and drop what left the window; after every step the
// graphs hold exactly what a plot drawn afresh from the same samples holds.
TEST_F(QuickGraphTest, LiveUpdatesShowWhatAFreshPlotShows)
{
    // The second plot is the reference. It gets the same channels, but a whole copy of the series
    // at every step where the tested graph has rows appended to its own.
    QWidget otherWindow;
    auto* fresh = new QCustomPlot(&otherWindow);
    QuickGraph oracle;
    oracle.setup(&otherWindow, fresh, "Measurement Results");
    const CaptureChannel frequency{"Frequency", "Hz"};

    struct Step
    {
        const char* name;
        int rows;      // rows appended before the update
        size_t n;      // samples shown
        bool reset;    // the series emptied first, as at a new capture
        float keyStep; // own index: key of row k is start + keyStep * k; 0 the sample count
    };
    // The sample count runs 30, 100, 145, 145, 150, 155, 655, then 0 and 580. Sliding moves the
    // window from samples 0-99 to 45-144, and the 500 new rows against a window of 50 leave none
    // of the old points in it.
    const Step steps[] = {
        {"below the window", 30, 100, false, 0},
        {"filling it", 70, 100, false, 0},
        {"sliding", 45, 100, false, 0},
        {"nothing new", 0, 100, false, 0},
        {"narrower window", 5, 20, false, 0},
        {"wider window", 5, 200, false, 0},
        {"past a whole window", 500, 50, false, 0},
        {"emptied", 0, 50, true, 0},
        {"refilled to the same count", 580, 50, false, 0},
    };
    // The keys start at 0, 0.5 up to 19.5, then ten at 20, then 20 down to 11, then 10 up to 28.
    // Falling keys therefore land among points already shown, and the samples leaving the window
    // are not simply those with the smallest keys. The last two steps use key 30 throughout, where
    // order of arrival is all that tells points apart.
    const Step ownIndex[] = {
        {"own rising index", 40, 25, true, 0.5f},
        {"equal keys across the edge", 10, 25, false, 0},
        {"falling keys", 10, 25, false, -1.0f},
        {"rising again", 10, 25, false, 2.0f},
        {"one key for every sample", 10, 25, true, 0},
        {"more of that key", 5, 25, false, 0},
    };
    for (bool own : {false, true}) {
        if (own) {
            graph.setChannels(frequency, xyChannels);
            oracle.setChannels(frequency, xyChannels);
        } else {
            graph.setChannels(xyChannels);
            oracle.setChannels(xyChannels);
        }
        // Both counters run on through a reset of the series, so samples added afterwards have
        // values unlike those shown before and leftover points are noticed.
        float key = 0;
        int k = 0;
        for (const Step& step : own ? std::vector<Step>(std::begin(ownIndex), std::end(ownIndex))
                                    : std::vector<Step>(std::begin(steps), std::end(steps))) {
            SCOPED_TRACE(step.name);
            if (step.reset) {
                graph.series.Reset();
            }
            for (int r = 0; r < step.rows; ++r, ++k) {
                if (own) {
                    // The index needs one key for each row, so it grows in step with the rows.
                    graph.series.index.Append(key);
                    key += step.keyStep;
                }
                // The first channel repeats every 17 rows, while the second has a different value
                // in each row and so identifies exactly which samples are in the window.
                graph.series.AppendRow({float(k % 17), float(-k)});
            }
            graph.updatePlot(step.n);
            oracle.series = graph.series;
            oracle.updatePlot(step.n);
            for (int j = 0; j < 2; ++j) {
                const auto got = plot->graph(j)->data();
                const auto want = fresh->graph(j)->data();
                // The sizes are asserted first so that the point by point comparison stays within
                // both containers.
                ASSERT_EQ(got->size(), want->size()) << "graph " << j;
                for (int i = 0; i < got->size(); ++i) {
                    ASSERT_EQ(got->at(i)->key, want->at(i)->key) << "graph " << j << " at " << i;
                    ASSERT_EQ(got->at(i)->value, want->at(i)->value)
                        << "graph " << j << " at " << i;
                }
            }
            EXPECT_EQ(plot->xAxis->range(), fresh->xAxis->range());
            EXPECT_EQ(plot->yAxis->range(), fresh->yAxis->range());
        }
    }
}

TEST_F(QuickGraphTest, FastUpdatesReplotAboutThirtyTimesASecondAndShowTheLast)
{
    graph.setChannels(xyChannels);
    int replots = 0;
    int replotsSinceUpdate = 0;
    QObject::connect(plot, &QCustomPlot::afterReplot, [&] {
        ++replots;
        ++replotsSinceUpdate;
    });
    QElapsedTimer clock;
    clock.start();
    const int updates = 300;
    for (int k = 0; k < updates; ++k) {
        graph.series.AppendRow({float(k), float(-k)});
        // Clearing this before each call leaves it, after the loop, counting only replots made
        // during or after the last update.
        replotsSinceUpdate = 0;
        graph.updatePlot(100);
    }
    // One replot per 33 ms at most, however long the loop took on a loaded machine.
    EXPECT_LE(replots, 2 + int(clock.elapsed() / 33));
    EXPECT_LT(replots, updates);
    const auto end = clock.elapsed() + 10000;
    // A replot that was put off needs the event loop to run. The ten second limit turns a lost
    // replot into a failure instead of a hang.
    while (replotsSinceUpdate == 0 && clock.elapsed() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_GT(replotsSinceUpdate, 0) << "the last update is replotted";
    // The 300 rows leave samples 200 to 299 in the window, so the last point has key 299 even
    // though most updates were not drawn at once.
    EXPECT_EQ(plot->graph(0)->data()->at(99)->key, updates - 1.0);
}

TEST_F(QuickGraphTest, EmptyVisibleChannelWidensTheRangeToZero)
{
    graph.setChannels(xyChannels);
    // Only channel 0 receives data, which AppendRow could not express. Its values span 2 to 5, and
    // the empty but visible channel 1 stretches the range down to 0.
    graph.series.Append(0, GraphSeries(std::vector<float>{2, 5, 3}));
    graph.updatePlot(100);
    EXPECT_EQ(plot->graph(1)->dataCount(), 0);
    EXPECT_EQ(plot->yAxis->range(), QCPRange(0, 5));
    EXPECT_EQ(plot->xAxis->range(), QCPRange(0, 2));
}

TEST_F(QuickGraphTest, TheRangesHoldEveryValueAShownGraphDraws)
{
    // The cases cover data with no usable extent: flat curves, a single sample, and values that
    // are not finite. The NaN case repeats its row 150 times so that all of the last 100 samples
    // lack a number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        std::vector<CaptureChannel> channels;
        std::vector<std::vector<float>> rows;
    } cases[] = {
        {"one curve at one value", {{"Y", "Volts"}}, {{0.5e-3f}, {0.5e-3f}, {0.5e-3f}}},
        {"one sample", xyChannels, {{0.8e-3f, 0.5e-3f}}},
        {"a curve without a number in its last samples", xyChannels,
         std::vector<std::vector<float>>(150, {nan, 0.5e-3f})},
        {"a curve at infinity", xyChannels, {{inf, 0.5e-3f}, {-inf, 0.52e-3f}}},
        {"every value the same", xyChannels, {{0.5e-3f, 0.5e-3f}, {0.5e-3f, 0.5e-3f}}},
        {"zero", {{"Y", "Volts"}}, {{0.0f}, {0.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last capture left ranges that hold none of this one's values.
        graph.setChannels(xyChannels);
        for (int k = 0; k < 150; ++k) {
            // The second channel alternates between 0.55e-3 and 0.65e-3, and the first stays at
            // 1e-3. The resulting range of 0.55e-3 to 1e-3 leaves out 0.5e-3, so an axis that
            // keeps its old range is caught.
            graph.series.AppendRow({1e-3f, 0.55e-3f + 0.1e-3f * float(k % 2)});
        }
        graph.updatePlot(100);
        ASSERT_EQ(plot->yAxis->range(), QCPRange(0.55e-3f, 1e-3f));
        ASSERT_EQ(plot->xAxis->range(), QCPRange(50, 149));

        graph.setChannels(c.channels);
        feed(c.rows);
        graph.updatePlot(100);
        EXPECT_TRUE(capture_test::holdsEveryShownValue(*plot));
        // QCPAxis ignores a range without width and keeps the old one, so flat data has to be
        // given a range with some extent.
        EXPECT_GT(plot->yAxis->range().size(), 0.0);
    }
    // Rescaled to one channel of one value, the axis holds it.
    graph.setChannels(xyChannels);
    feed({{2, 0.5e-3f}, {3, 0.5e-3f}});
    graph.updatePlot(100);
    // The float 0.5e-3f and the double 0.5e-3 checked below are not the same number, so a range
    // closed tightly on the sample would not hold it.
    graph.legendDoubleClick(plot->legend, plot->legend->item(1));
    EXPECT_TRUE(plot->yAxis->range().contains(0.5e-3));
}

TEST_F(QuickGraphTest, NewChannelsRestartTheIndex)
{
    graph.setChannels(xyChannels);
    feed({{1, 2}, {3, 4}});
    graph.updatePlot(100);
    // New channels empty the series, so the next sample has key 0 and not 2, the number of rows
    // fed before.
    graph.setChannels(std::vector<CaptureChannel>{{"Mag", "Volts"}});
    feed({{7}});
    graph.updatePlot(100);
    ASSERT_EQ(plot->graph(0)->dataCount(), 1);
    EXPECT_EQ(plot->graph(0)->data()->at(0)->key, 0.0);
    EXPECT_EQ(plot->yAxis->label(), "Mag (Volts)");
}

TEST_F(QuickGraphTest, ContextMenuOffersRescaleOverTheLegend)
{
    graph.setChannels(xyChannels);
    feed({{1, -3}, {2, 8}});
    graph.updatePlot(100);

    // The parentheses around the list keep the macro from taking its commas as argument
    // separators.
    EXPECT_EQ(menuAt(legendCentre()), (QStringList{"Rescale X", "Rescale Y"}));
    ASSERT_NE(lastMenu, nullptr);
    // The rescale actions follow channel order, so action 1 belongs to channel Y, whose samples
    // are -3 and 8.
    lastMenu->actions().at(1)->trigger();
    EXPECT_EQ(plot->yAxis->range(), QCPRange(-3, 8));
    lastMenu->close();

    EXPECT_EQ(menuAt(QPoint(200, 200)), (QStringList{"Show all graphs"}));
    // The entry for hiding appears only once a graph has a selection, and it comes before the one
    // that is there in both cases.
    plot->graph(1)->setSelection(QCPDataSelection(plot->graph(1)->data()->dataRange()));
    EXPECT_EQ(menuAt(QPoint(200, 200)), (QStringList{"Hide selected graph", "Show all graphs"}));
}

TEST_F(QuickGraphTest, HideAndShowGraphs)
{
    graph.setChannels(xyChannels);
    // Nothing is selected yet, so this call must leave both graphs visible.
    graph.hideSelectedGraph();
    EXPECT_TRUE(plot->graph(0)->visible() && plot->graph(1)->visible());
    // No rows were fed. A selection range of one point set by hand is enough for the graph to
    // count as selected.
    plot->graph(1)->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
    graph.hideSelectedGraph();
    EXPECT_TRUE(plot->graph(0)->visible());
    EXPECT_FALSE(plot->graph(1)->visible());
    graph.showAllGraphs();
    EXPECT_TRUE(plot->graph(1)->visible());
}

TEST_F(QuickGraphTest, SelectingALegendItemSelectsTheWholeGraph)
{
    graph.setChannels(xyChannels);
    feed({{1, 2}, {3, 4}, {5, 6}});
    graph.updatePlot(100);
    plot->legend->item(1)->setSelected(true);
    // Selecting the item from code is not a user action, so the test calls the handler itself. It
    // must carry the legend selection over to the matching graph.
    graph.selectionChanged();
    EXPECT_FALSE(plot->graph(0)->selected());
    // The end of a QCPDataRange is exclusive, so 0 to 3 covers all three points.
    EXPECT_EQ(plot->graph(1)->selection(), QCPDataSelection(QCPDataRange(0, 3)));
}

TEST_F(QuickGraphTest, LegendDoubleClickRescalesAndLabelsTheChannel)
{
    graph.setChannels(xyChannels);
    // The second call replaces the channels, so legend item 1 must now lead to Phase and not to
    // the earlier Y.
    graph.setChannels(std::vector<CaptureChannel>{{"X", "Volts"}, {"Phase", "Degrees"}});
    feed({{1, -90}, {2, 45}});
    graph.updatePlot(100);
    graph.legendDoubleClick(plot->legend, plot->legend->item(1));
    EXPECT_EQ(plot->yAxis->range(), QCPRange(-90, 45));
    EXPECT_EQ(plot->yAxis->label(), "Phase (Degrees)");
    // A double click on the legend but beside its items passes a null item, which must change
    // nothing.
    graph.legendDoubleClick(plot->legend, nullptr);
    EXPECT_EQ(plot->yAxis->label(), "Phase (Degrees)");
}

TEST_F(QuickGraphTest, AxisLabelDialogChangesOnlyWhenConfirmed)
{
    const auto answer = [](bool accept, const QString& text) {
        // The dialog is modal and blocks its caller, so the answer is queued beforehand and runs
        // inside the dialog's own event loop. The assertion inside leaves only this lambda, not
        // the test.
        QTimer::singleShot(0, [accept, text] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "QCustomPlot example");
            EXPECT_EQ(dialog->labelText(), "New axis label:");
            // Both answers expect the old text "Index", so this also shows that the cancelled
            // dialog before the second one changed nothing.
            EXPECT_EQ(dialog->textValue(), "Index");
            if (accept) {
                dialog->setTextValue(text);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
    };
    // Only the label part of the axis opens the dialog. No answer is queued here, so a dialog
    // opened by mistake would wait for input.
    graph.axisLabelDoubleClick(plot->xAxis, QCPAxis::spTickLabels);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(plot->xAxis->label(), "Index");

    answer(false, "");
    graph.axisLabelDoubleClick(plot->xAxis, QCPAxis::spAxisLabel);
    EXPECT_EQ(plot->xAxis->label(), "Index");

    answer(true, "Sample");
    graph.axisLabelDoubleClick(plot->xAxis, QCPAxis::spAxisLabel);
    EXPECT_EQ(plot->xAxis->label(), "Sample");
}

TEST_F(QuickGraphTest, AxisOptions)
{
    EXPECT_EQ(graph.axis(1), plot->yAxis);
    EXPECT_EQ(graph.axis(2), plot->xAxis2);
    EXPECT_EQ(graph.axis(3), plot->yAxis2);
    EXPECT_EQ(graph.axis(0), plot->xAxis);
    // Numbers 1 to 3 pick the other axes; 0 and an unknown number such as 7 both give the x axis.
    EXPECT_EQ(graph.axis(7), plot->xAxis);

    // The x axis gets 2 and shows powers with two digits, while the y axis gets 0 and falls to
    // fixed notation without decimals.
    graph.setNumberFormats(2, 0);
    EXPECT_EQ(plot->xAxis->numberFormat(), "ebc");
    EXPECT_EQ(plot->xAxis->numberPrecision(), 2);
    EXPECT_EQ(plot->yAxis->numberFormat(), "f");
    EXPECT_EQ(plot->yAxis->numberPrecision(), 0);

    graph.setLogScale(true, false);
    EXPECT_EQ(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    // QCustomPlot keeps the scale type and the ticker apart, so both have to be switched. Going
    // back to linear must also replace the log ticker, as checked below.
    EXPECT_NE(plot->xAxis->ticker().dynamicCast<QCPAxisTickerLog>(), nullptr);
    EXPECT_EQ(plot->yAxis->scaleType(), QCPAxis::stLinear);
    graph.setLogScale(false, false);
    EXPECT_EQ(plot->xAxis->ticker().dynamicCast<QCPAxisTickerLog>(), nullptr);

    graph.setSubGridVisible(true, false);
    EXPECT_TRUE(plot->xAxis->grid()->subGridVisible());
    EXPECT_FALSE(plot->yAxis->grid()->subGridVisible());
}

TEST(QuickGraphLabel, UnitInBracketsWhenThereIsOne)
{
    EXPECT_EQ(QuickGraph::channelLabel({"X", "Volts"}), "X (Volts)");
    EXPECT_EQ(QuickGraph::channelLabel({"Index", ""}), "Index");
}

TEST(QuickGraphOnTheForm, DrivesTheExperimentPagePlot)
{
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    QuickGraph graph;
    graph.setup(&window, form.Plot, "Measurement Results");
    graph.setChannels(std::vector<CaptureChannel>{{"X", "Volts"}, {"Y", "Volts"}});
    graph.series.AppendRow({1, 2});
    graph.series.AppendRow({3, -4});
    graph.updatePlot(100);
    ASSERT_EQ(form.Plot->graphCount(), 2);
    EXPECT_EQ(form.Plot->graph(1)->dataCount(), 2);
    // Channel X holds 1 and 3, channel Y holds 2 and -4, so the joint range is -4 to 3.
    EXPECT_EQ(form.Plot->yAxis->range(), QCPRange(-4, 3));
    EXPECT_EQ(form.Plot->xAxis->label(), "Index");
}

TEST(QuickGraphInTheWindow, TheLegendStaysWholeInsideThePlotAtEveryWindowSize)
{
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    QuickGraph graph;
    graph.setup(&window, form.Plot, "Measurement Results");
    graph.setChannels({{"X", "Volts"}, {"LogRatio", ""}, {"Phase2", "deg"}, {"RefOsc", "Hz"}});
    // A tab page that is not current gets no layout of its own, so the page is chosen before the
    // window is shown.
    form.MainTab->setCurrentWidget(form.CaptureTab);
    window.show();
    for (const QSize size :
         {QSize(640, 480), QSize(800, 600), QSize(1024, 768), QSize(1600, 1000)}) {
        window.resize(size);
        // The resize reaches the plot through layout events, and the replot after it places the
        // legend for the new size.
        QApplication::processEvents();
        form.Plot->replot();
        const QRect legend = form.Plot->legend->outerRect();
        // Its frame is drawn on the outer edges, the right and bottom one pixel beyond.
        EXPECT_GE(legend.left(), form.Plot->axisRect()->outerRect().right()) << size.width();
        // The sum is the first pixel past the legend, and the frame needs that pixel too. In a
        // plot 400 wide, a legend at 340 may be 59 wide, as 399 < 400, but not 60.
        EXPECT_LT(legend.x() + legend.width(), form.Plot->width()) << size.width();
        EXPECT_LT(legend.y() + legend.height(), form.Plot->height()) << size.width();
        // Staying inside is not enough: the legend must also not be squeezed below the size its
        // entries need.
        EXPECT_GE(legend.width(), form.Plot->legend->minimumOuterSizeHint().width())
            << size.width();
        EXPECT_GE(legend.height(), form.Plot->legend->minimumOuterSizeHint().height())
            << size.width();
    }
}

TEST_F(QuickGraphTest, TicksReadAsPlainNumbersAndPowersOnlyForTheVeryLargeOrSmall)
{
    const struct
    {
        double lower, upper;
        QVector<QString> labels;
    } cases[] = {
        {0, 10, {"0", "2", "4", "6", "8", "10"}},
        {-1, 1, {"-1", "-0.5", "0", "0.5", "1"}},
        {0, 5e-6, {"0", "1e-06", "2e-06", "3e-06", "4e-06", "5e-06"}},
    };
    for (const auto& c : cases) {
        plot->yAxis->setRange(c.lower, c.upper);
        // The tick labels are made during the replot. In the g format a number turns to powers
        // once its exponent is below -4, so 0.5 stays plain while 0.000001 reads 1e-06.
        plot->replot();
        EXPECT_EQ(plot->yAxis->tickVectorLabels(), c.labels) << c.upper;
    }
}

} // namespace test_quick_graph
