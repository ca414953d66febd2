// Draws the live plot offscreen with series of 10^6 points, at 1200×700 and
// at the size of the compression panel's plot, and prints the median redraw
// time of a time curve, of an XY curve and of a plain Qwt curve over the same
// series at the same size, and each live curve's speed-up over the plain
// curve; then feeds 10 points per second to a shown plot of 10^6 points and
// prints the event loop's worst latency meanwhile. Targets: each live curve at
// least 20 times faster than the plain curve at both sizes (a ratio holds on
// any machine; the times are printed as well), the worst latency under
// 100 ms; exits with 1 when a figure misses its target.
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

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Points = 1000000;
constexpr double SpeedUpTarget = 20.0;
constexpr double LatencyTargetMs = 100.0;
// The live plot as the benchmark has always drawn it, and as the compression
// panel shows it in the room a 1280×900 screen leaves the panel (1256×760):
// the panel's plot widget is then 671×390 (its margins of 9 included here).
constexpr int BenchWidth = 1200;
constexpr int BenchHeight = 700;
constexpr int PanelWidth = 689;
constexpr int PanelHeight = 408;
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

bool reportSpeedUp(const char *what, double ms, double plainMs)
{
    const double speedUp = plainMs / ms;
    const bool met = speedUp >= SpeedUpTarget;
    std::printf("%-30s %7.2f ms   %6.1f times faster   target >= %.0f   %s\n", what, ms, speedUp, SpeedUpTarget,
                met ? "met" : "MISSED");
    return met;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

// The three curves at one size: median redraws, speed-ups, the samples the
// live curves draw and what a rebuilt reduction costs.
bool measureAtSize(const char *label, int width, int height, int redraws, ExperimentData &pressure,
                   ExperimentData &strain, const std::function<void(int)> &addPoint)
{
    double first = 0.0;

    DecoratedPlot timePlot;
    timePlot.addTimeCurve(&pressure, QStringLiteral("Давление, кПа"));
    timePlot.resize(width, height);
    timePlot.show();
    QCoreApplication::processEvents();
    const QSize plotSize = timePlot.plot()->size();
    std::printf("\n%s: plot %dx%d, canvas %dx%d\n", label, plotSize.width(), plotSize.height(),
                timePlot.plot()->canvas()->width(), timePlot.plot()->canvas()->height());
    const double timeMedian = medianRedraw(timePlot.plot(), redraws, addPoint, &first);
    std::printf("time curve: first redraw %.2f ms, %d samples drawn\n", first, keptSamples(timePlot.plot()));
    reportFreshReduction("time curve", PlotAdapter(&pressure), timePlot.plot());
    timePlot.hide();

    DecoratedPlot xyPlot;
    xyPlot.addXYCurve(&strain, &pressure, QStringLiteral("ε1"), QStringLiteral("σ1, кПа"));
    xyPlot.resize(width, height);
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
    plainPlot.resize(plotSize);
    plainPlot.show();
    QCoreApplication::processEvents();
    const double plainMedian = medianRedraw(&plainPlot, std::min(redraws, 10), addPoint, &first);
    plainPlot.hide();

    std::printf("median redraw of 10^6 points, %s (%d redraws):\n", label, redraws);
    std::printf("%-30s %7.2f ms\n", "plain Qwt curve, same series", plainMedian);
    bool ok = reportSpeedUp("time curve (PlotAdapter)", timeMedian, plainMedian);
    ok &= reportSpeedUp("XY curve (PlotXYAdapter)", xyMedian, plainMedian);
    return ok;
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

    std::printf("load average (1, 5, 15 min): %s\n", qPrintable(loadAverage()));
    bool ok = measureAtSize("at 1200x700", BenchWidth, BenchHeight, redraws, pressure, strain, addPoint);
    ok &= measureAtSize("at the panel's plot size", PanelWidth, PanelHeight, redraws, pressure, strain, addPoint);

    // 10 points per second to a shown plot of 10^6 points; a probe timer
    // measures how late the event loop serves it.
    DecoratedPlot livePlot;
    livePlot.addTimeCurve(&pressure, QStringLiteral("Давление, кПа"));
    livePlot.resize(BenchWidth, BenchHeight);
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
    std::printf("load average (1, 5, 15 min): %s\n", qPrintable(loadAverage()));
    std::printf("targets: %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
