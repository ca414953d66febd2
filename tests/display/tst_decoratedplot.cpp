// The live plot: what the adapters present of a series, the gap an outage
// leaves, when the plot redraws (coalesced, the even-growth rule of XY
// curves, hidden plots), and that the reduced curves draw the picture the
// full curves draw (a sample that is not a finite number leaving a gap).

#include "DecoratedPlot.h"
#include "ExperimentData.h"
#include "LiveCurve.h"
#include "PlotAdapter.h"

#include <QSignalSpy>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const QDateTime Start(QDate(2026, 3, 2), QTime(8, 0, 0), Qt::UTC);
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

enum class Scenario {
    OnePointPair,
    UnevenPairHoldsBack,
    EvenPairsGrown,
    TimeInsertDespiteUnevenPair,
    AfterDisconnectTime,
    AfterDisconnectXY,
    DisconnectedPairStillCounts,
};

// The full curve as Qwt draws it, with the gap a sample that is not a finite
// number leaves: each run of samples between such samples is drawn as Qwt
// draws a part of a curve.
class GappedCurve : public QwtPlotCurve
{
protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override
    {
        int start = from;
        for (int i = from; i <= to + 1; ++i) {
            if (i <= to) {
                const QPointF p = sample(i);
                if (std::isfinite(p.x()) && std::isfinite(p.y()))
                    continue;
            }
            if (i - 1 > start)
                QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, start, i - 1);
            start = i + 1;
        }
    }
};

// Renders a plot of one curve at 1200×700, either reduced (LiveCurve) or full.
class CurvePicture
{
public:
    CurvePicture(QwtSeriesData<QPointF> *data, bool reduced, const QPen &pen = QPen(Qt::darkGreen, 2))
    {
        m_plot.resize(1200, 700);
        m_plot.setCanvasBackground(Qt::white);
        QwtPlotCurve *curve = reduced ? static_cast<QwtPlotCurve *>(new LiveCurve) : new GappedCurve;
        curve->setData(data);
        curve->setPen(pen);
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        curve->attach(&m_plot);
        m_curve = curve;
    }
    QImage render()
    {
        m_plot.replot();
        return m_plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QwtPlotCurve *curve() const { return m_curve; }

private:
    QwtPlot m_plot;
    QwtPlotCurve *m_curve;
};

// How much ink a pixel holds on the white canvas, 0 (none) to 255.
int ink(QRgb pixel)
{
    return 255 - qGray(pixel);
}

// Pixels well inked in `a` (more than half covered) with no inked pixel of
// `b` within one pixel: what differs beyond the antialiasing of the edges,
// where overlapping strokes and partial coverage shade pixels differently.
int unmatchedPixels(const QImage &a, const QImage &b)
{
    constexpr int Strong = 128;
    constexpr int Faint = 8;
    int unmatched = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (ink(a.pixel(x, y)) < Strong)
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < b.width() && ny < b.height())
                        found = ink(b.pixel(nx, ny)) >= Faint;
                }
            }
            if (!found)
                ++unmatched;
        }
    }
    return unmatched;
}

int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}


// The rows of a test run on both kinds of curve.
void curveKinds()
{
    QTest::addColumn<bool>("xy");
    QTest::newRow("time curve") << false;
    QTest::newRow("XY curve") << true;
}

// A curve of `values`, against time or against `minutes`.
void addCurve(DecoratedPlot &plot, bool xy, ExperimentData &minutes, ExperimentData &values)
{
    if (xy)
        plot.addXYCurve(&minutes, &values, QStringLiteral("x"), QStringLiteral("y"));
    else
        plot.addTimeCurve(&values, QStringLiteral("y"));
}

// The inked pixels of the plot's canvas between two minutes of its x axis,
// within the canvas' frame.
int inkedBetween(DecoratedPlot &plot, const QImage &image, double fromMinute, double toMinute)
{
    const QRect canvas = plot.plot()->canvas()->geometry();
    const QwtScaleMap map = plot.plot()->canvasMap(QwtPlot::xBottom);
    int inked = 0;
    for (int x = canvas.x() + int(std::ceil(map.transform(fromMinute)));
         x <= canvas.x() + int(std::floor(map.transform(toMinute))); ++x) {
        for (int y = canvas.top() + 4; y <= canvas.bottom() - 4; ++y)
            inked += ink(image.pixel(x, y)) >= 128 ? 1 : 0;
    }
    return inked;
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestDecoratedPlot : public QObject
{
    Q_OBJECT

private slots:
    void timeSamples_data();
    void timeSamples();
    void timeSamplesOnTheTestsClock_data();
    void timeSamplesOnTheTestsClock();
    void timeBoundingRect();
    void emptyTimeSeries();
    void xyAdapter();
    void outageLeavesGap_data();
    void outageLeavesGap();
    void loneReadingIsDrawn_data();
    void loneReadingIsDrawn();
    void axisTitlesAndGrid();

    void replots_data();
    void replots();
    void manyPointsOneReplot();
    void hiddenPlotReplotsWhenShown();

    void reducedCurvesDrawTheSame_data();
    void reducedCurvesDrawTheSame();
    void reducedCurvesFollowRewrites();
    void keptPictureGrowsWithNewPoints_data();
    void keptPictureGrowsWithNewPoints();
    void reducedCurveKeepsFewSamples();

    void tickLabelsReadable_data();
    void tickLabelsReadable();

private:
    // Shows the plot, lets its first redraw pass and starts counting.
    static void settle(DecoratedPlot &plot);
};

void TestDecoratedPlot::timeSamples_data()
{
    QTest::addColumn<qint64>("firstMs");
    QTest::addColumn<qint64>("offsetMs");
    QTest::addColumn<double>("x");
    QTest::newRow("first point") << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("59.9 s") << qint64(0) << qint64(59900) << 59.0 / 60.0;
    QTest::newRow("120 s") << qint64(0) << qint64(120000) << 2.0;
    QTest::newRow("same whole second") << qint64(0) << qint64(999) << 0.0;
    // The fraction of the difference is dropped, wherever the second begins.
    QTest::newRow("first at .500, +0.7 s") << qint64(500) << qint64(700) << 0.0;
    QTest::newRow("first at .900, +59.2 s") << qint64(900) << qint64(59200) << 59.0 / 60.0;
    QTest::newRow("time went back 1.5 s") << qint64(0) << qint64(-1500) << -1.0 / 60.0;
}

void TestDecoratedPlot::timeSamples()
{
    QFETCH(qint64, firstMs);
    QFETCH(qint64, offsetMs);
    QFETCH(double, x);
    ExperimentData series;
    const QDateTime first = Start.addMSecs(firstMs);
    const QDateTime time = first.addMSecs(offsetMs);
    series.addPoint(1.0, first);
    series.addPoint(2.5, time);
    PlotAdapter adapter(&series);
    QCOMPARE(adapter.size(), size_t(2));
    QCOMPARE(adapter.sample(1), QPointF(x, 2.5));
    QCOMPARE(adapter.sample(1).x(), first.secsTo(time) / 60.0);
    QCOMPARE(adapter.sample(0), QPointF(0.0, 1.0));
}

void TestDecoratedPlot::timeSamplesOnTheTestsClock_data()
{
    QTest::addColumn<double>("clockMinutes"); // the test's time at the clock's start
    QTest::addColumn<qint64>("pointMs");      // a point's time from the clock's start
    QTest::addColumn<double>("x");
    QTest::newRow("a test's start") << 0.0 << qint64(0) << 0.0;
    // The first point comes late: the axis keeps the test's time.
    QTest::newRow("7.5 s into the test") << 0.0 << qint64(7500) << 7.0 / 60.0;
    QTest::newRow("a resumed run, 2 min in") << 1.883 << qint64(120400) << 1.883 + 2.0;
    // A row of an earlier run, read back, keeps its minute to the millisecond.
    QTest::newRow("a row before the resume") << 1.883 << qint64(-60) << 1.882;
    QTest::newRow("the first row of the file") << 1.883 << qint64(-105480) << 0.125;
}

// A series timed on the test's clock (ExperimentData::setClock) is drawn at
// the test's time, as the data file's rows count it, not from its first
// point.
void TestDecoratedPlot::timeSamplesOnTheTestsClock()
{
    QFETCH(double, clockMinutes);
    QFETCH(qint64, pointMs);
    QFETCH(double, x);
    ExperimentData series;
    series.setClock(Start, clockMinutes);
    series.addPoint(2.5, Start.addMSecs(pointMs));
    series.addPoint(3.0, Start.addSecs(600));
    PlotAdapter adapter(&series);
    QVERIFY2(std::abs(adapter.sample(0).x() - x) < 1e-9, qPrintable(QString::number(adapter.sample(0).x(), 'f', 6)));
    QCOMPARE(adapter.sample(0).y(), 2.5);
    QVERIFY(std::abs(adapter.sample(1).x() - (clockMinutes + 10.0)) < 1e-9);
    QVERIFY(std::abs(adapter.boundingRect().right() - (clockMinutes + 10.0)) < 1e-9);
    // Without the clock, from the first point.
    series.setClock(QDateTime(), 0.0);
    QCOMPARE(adapter.sample(0).x(), 0.0);
}

void TestDecoratedPlot::timeBoundingRect()
{
    ExperimentData series;
    series.addPoint(4.0, Start);
    series.addPoint(-1.5, Start.addMSecs(59900));
    series.addPoint(7.25, Start.addSecs(120));
    PlotAdapter adapter(&series);
    QCOMPARE(adapter.sample(1).x(), 59.0 / 60.0);
    QCOMPARE(adapter.sample(2).x(), 2.0);
    QCOMPARE(adapter.boundingRect(), QRectF(QPointF(0.0, -1.5), QPointF(2.0, 7.25)));
}

void TestDecoratedPlot::emptyTimeSeries()
{
    ExperimentData series;
    PlotAdapter adapter(&series);
    QCOMPARE(adapter.size(), size_t(0));
    QCOMPARE(adapter.boundingRect(), QRectF(0.0, 0.0, 0.0, 0.0));
}

void TestDecoratedPlot::xyAdapter()
{
    ExperimentData x;
    ExperimentData y;
    for (int i = 0; i < 3; ++i)
        x.addPoint(i * 0.5, Start.addSecs(i));
    for (int i = 0; i < 2; ++i)
        y.addPoint(10.0 - i, Start.addSecs(i));
    PlotXYAdapter adapter(&x, &y);
    // Counts 3 and 2: nothing to draw.
    QCOMPARE(adapter.size(), size_t(0));
    QCOMPARE(adapter.boundingRect(), QRectF(0.0, 0.0, 0.0, 0.0));

    y.addPoint(12.0, Start.addSecs(2));
    QCOMPARE(adapter.size(), size_t(3));
    QCOMPARE(adapter.sample(2), QPointF(1.0, 12.0));
    QCOMPARE(adapter.boundingRect(), QRectF(QPointF(0.0, 9.0), QPointF(1.0, 12.0)));
}

void TestDecoratedPlot::outageLeavesGap_data()
{
    curveKinds();
}

// Recorded for a minute, away for four, recorded for another: the curve
// stops before the outage and starts again after it, with nothing drawn
// across it, however often the plot is told of the outage.
void TestDecoratedPlot::outageLeavesGap()
{
    QFETCH(bool, xy);
    ExperimentData minutes;
    ExperimentData values;
    DecoratedPlot plot;
    plot.resize(800, 500);
    addCurve(plot, xy, minutes, values);
    // A level line at 1 on both sides of the outage.
    const auto record = [&](double from) {
        for (int i = 0; i <= 10; ++i) {
            const double minute = from + i * 0.1;
            minutes.addPoint(minute, Start.addSecs(qint64(std::lround(minute * 60.0))));
            values.addPoint(1.0, Start.addSecs(qint64(std::lround(minute * 60.0))));
        }
    };
    record(0.0);
    plot.breakCurves();
    plot.breakCurves();
    record(5.0);

    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const QwtPlotItemList curves = plot.plot()->itemList(QwtPlotItem::Rtti_PlotCurve);
    QCOMPARE(curves.size(), 1);
    const QwtSeriesData<QPointF> *data = static_cast<QwtPlotCurve *>(curves.first())->data();
    QCOMPARE(data->size(), size_t(23));
    for (size_t i = 0; i < data->size(); ++i) {
        const QPointF p = data->sample(i);
        QCOMPARE(std::isfinite(p.x()) && std::isfinite(p.y()), i != 11);
    }
    QCOMPARE(data->sample(10), QPointF(1.0, 1.0));
    QCOMPARE(data->sample(12), QPointF(5.0, 1.0));

    // Drawn twice: the second draw composes the part kept from the first.
    for (int draw = 0; draw < 2; ++draw) {
        plot.plot()->replot();
        const QImage image = plot.plot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(inkedBetween(plot, image, 0.2, 0.8) > 0);
        QVERIFY(inkedBetween(plot, image, 5.2, 5.8) > 0);
        QCOMPARE(inkedBetween(plot, image, 1.5, 4.5), 0);
    }
}

void TestDecoratedPlot::loneReadingIsDrawn_data()
{
    curveKinds();
}

// Recorded for a minute, away, one reading at minute 3, away again, one
// reading at minute 6 (the first after the last outage, nothing after it
// yet): each lone reading shows as a dot where it stands, with nothing drawn
// between it and the pieces around it; a next reading joins the last one to
// a line.
void TestDecoratedPlot::loneReadingIsDrawn()
{
    QFETCH(bool, xy);
    ExperimentData minutes;
    ExperimentData values;
    DecoratedPlot plot;
    plot.resize(800, 500);
    addCurve(plot, xy, minutes, values);
    const auto add = [&](double minute, double value) {
        const QDateTime time = Start.addSecs(qint64(std::lround(minute * 60.0)));
        minutes.addPoint(minute, time);
        values.addPoint(value, time);
    };
    for (int i = 0; i <= 10; ++i)
        add(i * 0.1, 1.0);
    plot.breakCurves();
    add(3.0, 2.0);
    plot.breakCurves();
    add(6.0, 3.0);

    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const auto inkAround = [&plot](const QImage &image, double x, double y, int radius) {
        const QRect canvas = plot.plot()->canvas()->geometry();
        const QwtScaleMap xMap = plot.plot()->canvasMap(QwtPlot::xBottom);
        const QwtScaleMap yMap = plot.plot()->canvasMap(QwtPlot::yLeft);
        const QPoint at = canvas.topLeft() + QPointF(xMap.transform(x), yMap.transform(y)).toPoint();
        int most = 0;
        for (int dx = -radius; dx <= radius; ++dx) {
            for (int dy = -radius; dy <= radius; ++dy) {
                if (image.rect().contains(at + QPoint(dx, dy)))
                    most = qMax(most, ink(image.pixel(at + QPoint(dx, dy))));
            }
        }
        return most;
    };
    // Drawn twice: the second draw composes the part kept from the first.
    for (int draw = 0; draw < 2; ++draw) {
        plot.plot()->replot();
        const QImage image = plot.plot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(inkAround(image, 3.0, 2.0, 1) >= 128, qPrintable(QString::number(draw)));
        QVERIFY2(inkAround(image, 6.0, 3.0, 1) >= 128, qPrintable(QString::number(draw)));
        QCOMPARE(inkedBetween(plot, image, 1.5, 2.7), 0);
        QCOMPARE(inkedBetween(plot, image, 3.3, 5.7), 0);
    }

    // The next reading after the lone one makes a line of the two.
    add(6.5, 3.0);
    plot.plot()->replot();
    const QImage image = plot.plot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(inkAround(image, 6.25, 3.0, 1) >= 128);
    QVERIFY(inkAround(image, 3.0, 2.0, 1) >= 128);
}

void TestDecoratedPlot::axisTitlesAndGrid()
{
    ExperimentData time;
    ExperimentData x;
    ExperimentData y;
    DecoratedPlot plot;
    QCOMPARE(plot.layout()->contentsMargins(), QMargins(9, 9, 9, 9));
    plot.addTimeCurve(&time, QStringLiteral("Давление, кПа"));
    QCOMPARE(plot.plot()->axisTitle(QwtPlot::xBottom).text(), QStringLiteral("Время, мин"));
    QCOMPARE(plot.plot()->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Давление, кПа"));
    plot.addXYCurve(&x, &y, QStringLiteral("ε1"), QStringLiteral("σ1"));
    plot.addDashedXYCurve(&x, &y, Qt::red);
    QCOMPARE(plot.plot()->axisTitle(QwtPlot::xBottom).text(), QStringLiteral("ε1"));

    const QwtPlotItemList grids = plot.plot()->itemList(QwtPlotItem::Rtti_PlotGrid);
    QCOMPARE(grids.size(), 1);
    const auto *grid = static_cast<const QwtPlotGrid *>(grids.first());
    QCOMPARE(grid->majorPen(), QPen(QBrush(Qt::lightGray), 1, Qt::SolidLine));
    QCOMPARE(grid->minorPen().style(), Qt::DotLine);
    QVERIFY(grid->xMinEnabled() && grid->yMinEnabled());

    const QwtPlotItemList curves = plot.plot()->itemList(QwtPlotItem::Rtti_PlotCurve);
    QCOMPARE(curves.size(), 3);
    const auto *dashed = static_cast<const QwtPlotCurve *>(curves.last());
    QCOMPARE(dashed->pen(), QPen(QBrush(Qt::red), 2, Qt::DashLine));
    QVERIFY(dashed->testRenderHint(QwtPlotItem::RenderAntialiased));
    QCOMPARE(static_cast<const QwtPlotCurve *>(curves.first())->pen(), QPen(QBrush(Qt::darkGreen), 2, Qt::SolidLine));
}

void TestDecoratedPlot::settle(DecoratedPlot &plot)
{
    plot.resize(400, 300);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QCoreApplication::processEvents();
}

void TestDecoratedPlot::replots_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("replots");
    QTest::newRow("a one-point pair never replots") << Scenario::OnePointPair << 0;
    QTest::newRow("an uneven pair holds XY replots back") << Scenario::UnevenPairHoldsBack << 0;
    QTest::newRow("even grown pairs replot") << Scenario::EvenPairsGrown << 1;
    QTest::newRow("a time insert always replots") << Scenario::TimeInsertDespiteUnevenPair << 1;
    QTest::newRow("none after disconnectTimeSeries") << Scenario::AfterDisconnectTime << 0;
    QTest::newRow("none after disconnectXYSeries") << Scenario::AfterDisconnectXY << 0;
    QTest::newRow("a disconnected uneven pair still holds back") << Scenario::DisconnectedPairStillCounts << 0;
}

void TestDecoratedPlot::replots()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, replots);
    ExperimentData time, x1, y1, x2, y2;
    DecoratedPlot plot;
    auto fill = [](ExperimentData &series, int count) {
        for (int i = 0; i < count; ++i)
            series.addPoint(i, Start.addSecs(series.size()));
    };
    switch (scenario) {
    case Scenario::OnePointPair:
        plot.addXYCurve(&x1, &y1, "x", "y");
        break;
    case Scenario::UnevenPairHoldsBack:
    case Scenario::EvenPairsGrown:
    case Scenario::DisconnectedPairStillCounts:
        fill(x1, 2);
        fill(y1, 2);
        fill(x2, scenario == Scenario::EvenPairsGrown ? 2 : 3);
        fill(y2, 2);
        plot.addXYCurve(&x1, &y1, "x", "y");
        plot.addXYCurve(&x2, &y2, "x", "y");
        if (scenario == Scenario::DisconnectedPairStillCounts)
            plot.disconnectXYSeries(&x2, &y2);
        break;
    case Scenario::TimeInsertDespiteUnevenPair:
    case Scenario::AfterDisconnectTime:
        fill(x1, 3);
        fill(y1, 2);
        plot.addXYCurve(&x1, &y1, "x", "y");
        plot.addTimeCurve(&time, "y");
        if (scenario == Scenario::AfterDisconnectTime)
            plot.disconnectTimeSeries(&time);
        break;
    case Scenario::AfterDisconnectXY:
        fill(x1, 2);
        fill(y1, 2);
        plot.addXYCurve(&x1, &y1, "x", "y");
        plot.disconnectXYSeries(&x1, &y1);
        break;
    }
    settle(plot);
    QSignalSpy replotted(&plot, &DecoratedPlot::replotted);

    switch (scenario) {
    case Scenario::OnePointPair:
        fill(x1, 1);
        fill(y1, 1);
        break;
    case Scenario::TimeInsertDespiteUnevenPair:
    case Scenario::AfterDisconnectTime:
        fill(time, 1);
        break;
    default:
        fill(x1, 1);
        fill(y1, 1);
        break;
    }
    QTest::qWait(20);
    QCOMPARE(replotted.count(), replots);
}

void TestDecoratedPlot::manyPointsOneReplot()
{
    ExperimentData time;
    ExperimentData x;
    ExperimentData y;
    DecoratedPlot plot;
    plot.addTimeCurve(&time, "y");
    plot.addXYCurve(&x, &y, "x", "y");
    settle(plot);
    QSignalSpy replotted(&plot, &DecoratedPlot::replotted);
    for (int i = 0; i < 1000; ++i) {
        time.addPoint(i, Start.addSecs(i));
        x.addPoint(i, Start.addSecs(i));
        y.addPoint(-i, Start.addSecs(i));
    }
    QCOMPARE(replotted.count(), 0);  // nothing inside the turn
    QTest::qWait(20);
    QCOMPARE(replotted.count(), 1);
}

void TestDecoratedPlot::hiddenPlotReplotsWhenShown()
{
    ExperimentData time;
    DecoratedPlot plot;
    plot.addTimeCurve(&time, "y");
    settle(plot);
    plot.hide();
    QSignalSpy replotted(&plot, &DecoratedPlot::replotted);
    for (int i = 0; i < 10; ++i)
        time.addPoint(i, Start.addSecs(i));
    QTest::qWait(20);
    QCOMPARE(replotted.count(), 0);
    plot.show();
    QTRY_COMPARE(replotted.count(), 1);
    QTest::qWait(20);
    QCOMPARE(replotted.count(), 1);
}

void TestDecoratedPlot::reducedCurvesDrawTheSame_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("points");
    QTest::newRow("time curve of 10^6 points") << "time" << 1000000;
    QTest::newRow("XY curve of 10^6 points") << "xy" << 1000000;
    QTest::newRow("values holding NaN") << "nan" << 200000;
    QTest::newRow("times jumping back") << "back" << 200000;
    QTest::newRow("XY holding NaN") << "xynan" << 200000;
}

void TestDecoratedPlot::reducedCurvesDrawTheSame()
{
    QFETCH(QString, kind);
    QFETCH(int, points);
    ExperimentData a;
    ExperimentData b;
    QRandomGenerator random(7);
    double walk = 0.0;
    for (int i = 0; i < points; ++i) {
        walk += random.generateDouble() - 0.5;
        const double value = 100.0 * std::sin(i * 2e-5) + walk + (kind.contains("nan") && i % 50000 < 3 ? NaN : 0.0);
        qint64 ms = qint64(i) * 600;
        if (kind == "back" && (i / 20000) % 2 == 1)
            ms -= 9000000;
        a.addPoint(value, Start.addMSecs(ms));
        if (kind.startsWith("xy"))
            // x trembles across pixel borders as it grows, as a noisy sensor does.
            b.addPoint(std::sqrt(double(i)) + 0.3 * std::sin(i * 1e-3) + 0.6 * (random.generateDouble() - 0.5),
                       Start.addMSecs(ms));
    }
    auto adapter = [&]() -> QwtSeriesData<QPointF> * {
        if (kind.startsWith("xy"))
            return new PlotXYAdapter(&b, &a);
        return new PlotAdapter(&a);
    };
    CurvePicture reduced(adapter(), true);
    CurvePicture full(adapter(), false);
    const QImage withReduction = reduced.render();
    const QImage withoutReduction = full.render();
    QCOMPARE(withReduction.size(), QSize(1200, 700));
    const int kept = static_cast<const LiveSeriesData *>(reduced.curve()->data())->keptCount();
    QVERIFY2(kept < points / 10, qPrintable(QString::number(kept)));
    const int unmatched = unmatchedPixels(withReduction, withoutReduction) + unmatchedPixels(withoutReduction, withReduction);
    if (unmatched > 0 && qEnvironmentVariableIsSet("KORVEN_PLOT_DIFF")) {
        withReduction.save(QStringLiteral("reduced-%1.png").arg(kind));
        withoutReduction.save(QStringLiteral("full-%1.png").arg(kind));
    }
    QVERIFY2(unmatched == 0, qPrintable(QStringLiteral("%1 pixels differ beyond antialiasing (%2 differ at all)")
                                            .arg(unmatched)
                                            .arg(differingPixels(withReduction, withoutReduction))));
}

void TestDecoratedPlot::reducedCurvesFollowRewrites()
{
    ExperimentData series;
    for (int i = 0; i < 5000; ++i)
        series.addPoint(std::sin(i * 1e-2), Start.addSecs(i));
    CurvePicture reduced(new PlotAdapter(&series), true);
    CurvePicture full(new PlotAdapter(&series), false);
    reduced.render();  // the reduction is now kept

    // A replaced point (the append's signal, same count) shows at once.
    series.replacePoint(ExperimentData::Point{40.0, Start.addSecs(2500)}, 2500);
    QCOMPARE(unmatchedPixels(reduced.render(), full.render()), 0);

    // Cleared without a signal and refilled with as many other points.
    series.clear();
    for (int i = 0; i < 5000; ++i)
        series.addPoint(std::cos(i * 3e-3) * 5.0, Start.addSecs(i));
    QCOMPARE(unmatchedPixels(reduced.render(), full.render()), 0);
}

void TestDecoratedPlot::keptPictureGrowsWithNewPoints_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("time curve") << "time";
    QTest::newRow("XY curve") << "xy";
    QTest::newRow("a new extreme rescales") << "rescale";
}

// A live curve redrawn as points arrive keeps the final part of its picture
// and draws only what follows: the picture is the one a curve drawn afresh
// over the same points shows, pixel for pixel, and the full curve's.
void TestDecoratedPlot::keptPictureGrowsWithNewPoints()
{
    QFETCH(QString, kind);
    ExperimentData a;
    ExperimentData b;
    QRandomGenerator random(11);
    double walk = 0.0;
    int n = 0;
    auto add = [&](int count) {
        for (int end = n + count; n < end; ++n) {
            walk += random.generateDouble() - 0.5;
            const QDateTime time = Start.addMSecs(qint64(n) * 600);
            a.addPoint(50.0 * std::sin(n * 3e-5) + walk, time);
            b.addPoint(std::sqrt(double(n)) + 0.5 * (random.generateDouble() - 0.5), time);
        }
    };
    auto adapter = [&]() -> QwtSeriesData<QPointF> * {
        if (kind == "xy")
            return new PlotXYAdapter(&b, &a);
        return new PlotAdapter(&a);
    };
    add(200000);
    CurvePicture growing(adapter(), true);
    growing.render();
    for (int batch = 0; batch < 5; ++batch) {
        add(batch == 4 ? 1 : 300);
        growing.render();
    }
    if (kind == "rescale") {
        walk += 1000.0;
        add(1);
    }
    const QImage grown = growing.render();
    QVERIFY(static_cast<const LiveCurve *>(growing.curve())->keptPicturePoints() > 1000);

    CurvePicture fresh(adapter(), true);
    CurvePicture full(adapter(), false);
    const QImage freshImage = fresh.render();
    QCOMPARE(differingPixels(grown, freshImage), 0);
    QCOMPARE(unmatchedPixels(grown, full.render()) + unmatchedPixels(full.render(), grown), 0);
}

void TestDecoratedPlot::reducedCurveKeepsFewSamples()
{
    ExperimentData series;
    for (int i = 0; i < 100000; ++i)
        series.addPoint(std::sin(i * 1e-3), Start.addSecs(i));
    PlotAdapter adapter(&series);
    const QwtScaleMap map = [] {
        QwtScaleMap m;
        m.setPaintInterval(0, 1000);
        m.setScaleInterval(0, 100000 / 60.0);
        return m;
    }();
    const QPolygonF kept = adapter.visibleSamples(map);
    QVERIFY(kept.size() <= 4 * 1001);
    QCOMPARE(kept.first(), adapter.sample(0));
    QCOMPARE(kept.last(), adapter.sample(99999));
    // Appended points extend what is kept.
    series.addPoint(5.0, Start.addSecs(100000));
    QCOMPARE(adapter.visibleSamples(map).last(), QPointF(100000 / 60.0, 5.0));
}

// A plot of a series whose values `value(i)` come one a second, against
// time, or against a second series `x(i)` when given.
void TestDecoratedPlot::tickLabelsReadable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    // kind 0: a stress standing still but for its last digits, against time;
    // 1: the stress against a strain over a narrow range; 2: a large slowly
    // growing value over days; 3: an ordinary ramp; 4: a relative strain
    // of a few ten-thousandths standing nearly still (a step's start); 5:
    // a stress against a strain before the first reading (both axes about 0).
    QTest::newRow("constant stress") << 0 << QSize(400, 300);
    QTest::newRow("narrow strain") << 1 << QSize(320, 260);
    QTest::newRow("narrow strain, wide") << 1 << QSize(1100, 600);
    QTest::newRow("large value over days") << 2 << QSize(360, 260);
    QTest::newRow("ramp") << 3 << QSize(400, 300);
    QTest::newRow("small strain standing still") << 4 << QSize(600, 400);
    QTest::newRow("no reading yet") << 5 << QSize(400, 300);
}

// Every axis' tick labels are distinct and none runs into its neighbour.
void TestDecoratedPlot::tickLabelsReadable()
{
    QFETCH(int, kind);
    QFETCH(QSize, size);
    ExperimentData x;
    ExperimentData y;
    const int n = kind == 5 ? 0 : kind == 2 ? 3000 : 200;
    for (int i = 0; i < n; ++i) {
        const QDateTime time = kind == 2 ? Start.addSecs(i * 120) : Start.addSecs(i);
        switch (kind) {
        case 0:
            y.addPoint(47.8628 + ((i % 2) ? 2e-6 : -2e-6), time);
            break;
        case 1:
            x.addPoint(0.0042 + 0.0002 * i / n, time);
            y.addPoint(100.0 + i, time);
            break;
        case 2:
            y.addPoint(12345.678 + 0.01 * i, time);
            break;
        case 4:
            y.addPoint(0.000851 + 1e-9 * i, time);
            break;
        default:
            y.addPoint(0.5 * i, time);
            break;
        }
    }
    DecoratedPlot plot;
    if (kind == 1 || kind == 5)
        plot.addXYCurve(&x, &y, QStringLiteral("ε1"), QStringLiteral("q, кПа"));
    else
        plot.addTimeCurve(&y, QStringLiteral("τ, кПа"));
    QSignalSpy replotted(&plot, &DecoratedPlot::replotted);
    plot.resize(size);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QTRY_VERIFY_WITH_TIMEOUT(replotted.count() > 0, 15000);
    for (const int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
        const bool horizontal = axis == QwtPlot::xBottom;
        const QList<double> ticks = plot.plot()->axisScaleDiv(axis).ticks(QwtScaleDiv::MajorTick);
        QVERIFY2(ticks.size() >= 2, qPrintable(QString::number(ticks.size())));
        const QwtScaleDraw *draw = plot.plot()->axisScaleDraw(axis);
        const QFont font = plot.plot()->axisWidget(axis)->font();
        const QwtScaleMap map = plot.plot()->canvasMap(axis);
        for (int i = 1; i < ticks.size(); ++i) {
            const QString a = draw->label(ticks.at(i - 1)).text();
            const QString b = draw->label(ticks.at(i)).text();
            const QString pair = a + QStringLiteral(" | ") + b;
            QVERIFY2(a != b, qPrintable(pair));
            const QSizeF sa = draw->labelSize(font, ticks.at(i - 1));
            const QSizeF sb = draw->labelSize(font, ticks.at(i));
            const double apart = std::fabs(map.transform(ticks.at(i)) - map.transform(ticks.at(i - 1)));
            const double needed = horizontal ? 0.5 * (sa.width() + sb.width()) : 0.5 * (sa.height() + sb.height());
            QVERIFY2(apart > needed, qPrintable(pair));
        }
    }
    // Nor does the plot ask for more room for its labels: a panel it is in
    // stays within the screen whatever the ticks read.
    const QSize least = plot.minimumSizeHint();
    QVERIFY2(least.width() <= size.width() && least.height() <= size.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
}

QTEST_MAIN(TestDecoratedPlot)
#include "tst_decoratedplot.moc"
