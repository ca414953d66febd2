// Draws the live plot offscreen at 1200×700 with series of 10^6 points and
// prints the median redraw time of a time curve, of an XY curve and, for
// comparison, of a plain Qwt curve over the same series; then feeds 10 points
// per second to a shown plot of 10^6 points and prints the event loop's worst
// latency meanwhile. Targets: each redraw of the live curves at most 5 ms, the
// worst latency under 100 ms; exits with 1 when a figure misses its target.
//
// plotbench [redraws]

#include "DecoratedPlot.h"
#include "ExperimentData.h"
#include "PlotAdapter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Points = 1000000;
constexpr double RedrawTargetMs = 5.0;
constexpr double LatencyTargetMs = 100.0;
constexpr int FeedPeriodMs = 100;  // 10 points per second
constexpr int FeedRunMs = 4000;
constexpr int ProbePeriodMs = 2;

// A week of points every 0.6 s: a stepped pressure with noise, and the
// relative deformation of a 20 mm specimen pressed at a steady rate, read
// (as the controller reads it) in counts of 1/8 µm with a count or two of
// noise, so that it trembles across pixel borders as it grows.
void fill(ExperimentData &pressure, ExperimentData &strain, const QDateTime &start)
{
    double walk = 0.0;
    std::uint32_t seed = 12345;
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24) - 0.5;
    };
    for (int i = 0; i < Points; ++i) {
        walk += uniform() * 0.2;
        const QDateTime time = start.addMSecs(qint64(i) * 600);
        const double step = 50.0 * (i / 100000);
        pressure.addPoint(step + walk, time);
        const double counts = std::round(i * 0.04 + 3.0 * uniform());
        strain.addPoint(counts * 0.000125 / 20.0 * 100.0, time);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One full redraw of the plot: the scales, the canvas and the axes painted.
double redrawMs(QwtPlot *plot)
{
    QElapsedTimer timer;
    timer.start();
    plot->replot();
    plot->canvas()->repaint();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

// Median of `redraws` redraws, a new point arriving before each (as in a
// running test); `first` gets the first redraw (nothing kept from before).
double medianRedraw(QwtPlot *plot, int redraws, const std::function<void(int)> &addPoint, double *first)
{
    *first = redrawMs(plot);
    std::vector<double> times;
    for (int i = 0; i < redraws; ++i) {
        addPoint(i);
        // The plot's own redraw of the point, scheduled for the event loop,
        // happens first; the next one is timed.
        QCoreApplication::processEvents();
        times.push_back(redrawMs(plot));
    }
    return median(times);
}

// How many samples the live curve of the plot drew.
int keptSamples(QwtPlot *plot)
{
    for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        if (const auto *live = dynamic_cast<const LiveSeriesData *>(static_cast<QwtPlotCurve *>(item)->data()))
            return live->keptCount();
    }
    return 0;
}

// What a new scale or size costs: the reduction built afresh.
void reportFreshReduction(const char *curve, const LiveSeriesData &fresh, QwtPlot *plot)
{
    QElapsedTimer timer;
    timer.start();
    fresh.visibleSamples(plot->canvasMap(QwtPlot::xBottom));
    std::printf("%s: reduction built afresh in %.2f ms\n", curve, timer.nsecsElapsed() / 1e6);
}

bool report(const char *what, double value, double target, const char *unit)
{
    const bool met = value <= target;
    std::printf("%-44s %9.2f %s   target <= %.0f %s   %s\n", what, value, unit, target, unit, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int redraws = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 30;

    const QDateTime start = QDateTime::currentDateTime().addMSecs(-qint64(Points) * 600);
    ExperimentData pressure;
    ExperimentData strain;
    std::printf("filling two series of %d points...\n", Points);
    fill(pressure, strain, start);
    QDateTime next = pressure.lastPointTime();
    auto addPoint = [&](int i) {
        next = next.addMSecs(600);
        pressure.addPoint(pressure.lastPoint().value + (i % 2 ? 0.05 : -0.04), next);
        strain.addPoint(strain.lastPoint().value + 1e-6, next);
    };

    bool ok = true;
    double first = 0.0;

    DecoratedPlot timePlot;
    timePlot.addTimeCurve(&pressure, QStringLiteral("Давление, кПа"));
    timePlot.resize(1200, 700);
    timePlot.show();
    QCoreApplication::processEvents();
    const double timeMedian = medianRedraw(timePlot.plot(), redraws, addPoint, &first);
    std::printf("time curve: first redraw %.2f ms, %d samples drawn\n", first, keptSamples(timePlot.plot()));
    reportFreshReduction("time curve", PlotAdapter(&pressure), timePlot.plot());
    timePlot.hide();

    DecoratedPlot xyPlot;
    xyPlot.addXYCurve(&strain, &pressure, QStringLiteral("ε1"), QStringLiteral("σ1, кПа"));
    xyPlot.resize(1200, 700);
    xyPlot.show();
    QCoreApplication::processEvents();
    const double xyMedian = medianRedraw(xyPlot.plot(), redraws, addPoint, &first);
    std::printf("XY curve: first redraw %.2f ms, %d samples drawn\n", first, keptSamples(xyPlot.plot()));
    reportFreshReduction("XY curve", PlotXYAdapter(&strain, &pressure), xyPlot.plot());
    xyPlot.hide();

    QwtPlot plainPlot;
    auto *plain = new QwtPlotCurve;
    plain->setData(new PlotAdapter(&pressure));
    plain->setPen(Qt::darkGreen, 2, Qt::SolidLine);
    plain->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    plain->attach(&plainPlot);
    plainPlot.resize(1200, 700);
    plainPlot.show();
    QCoreApplication::processEvents();
    const double plainMedian = medianRedraw(&plainPlot, std::min(redraws, 10), addPoint, &first);
    plainPlot.hide();

    std::printf("\nmedian redraw at 1200x700 of 10^6 points (%d redraws):\n", redraws);
    ok &= report("time curve (PlotAdapter)", timeMedian, RedrawTargetMs, "ms");
    ok &= report("XY curve (PlotXYAdapter)", xyMedian, RedrawTargetMs, "ms");
    std::printf("%-44s %9.2f ms   (for comparison)\n", "plain Qwt curve, same series", plainMedian);

    // 10 points per second to a shown plot of 10^6 points; a probe timer
    // measures how late the event loop serves it.
    DecoratedPlot livePlot;
    livePlot.addTimeCurve(&pressure, QStringLiteral("Давление, кПа"));
    livePlot.resize(1200, 700);
    livePlot.show();
    QCoreApplication::processEvents();
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    int fed = 0;
    QObject::connect(&feed, &QTimer::timeout, [&] { addPoint(fed++); });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceProbe;
    double worst = 0.0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worst = std::max(worst, sinceProbe.nsecsElapsed() / 1e6 - ProbePeriodMs);
        sinceProbe.restart();
    });
    int replots = 0;
    QObject::connect(&livePlot, &DecoratedPlot::replotted, [&] { ++replots; });
    QTimer::singleShot(FeedRunMs, &app, &QCoreApplication::quit);
    feed.start(FeedPeriodMs);
    sinceProbe.start();
    probe.start(ProbePeriodMs);
    app.exec();
    std::printf("\n%d points fed in %d ms, %d redraws\n", fed, FeedRunMs, replots);
    ok &= report("event loop worst latency, 10 points/s", worst, LatencyTargetMs, "ms");
    return ok ? 0 : 1;
}
