// Cost per point of the live consolidation processing with its common
// widget shown (offscreen): the processor (Method 1 recalculated), the
// redraw of both method widgets and the painting of the shown plot, after a
// series prefilled with 10^4 and with 10^5 points; then, at 10^5 points, the
// longest gap of a 20 ms heartbeat timer while a point arrives every second.
// Exits 1 when a target is missed: at most 50 ms per point at 10^5 points, a
// gap of at most 100 ms.
//   consviewbench [points measured per size] [seconds of the heartbeat run]

#include "ConsProcPluginInstance.h"
#include "ConsolidationDriver.h"
#include "ConsolidationProcessor.h"
#include "ExperimentData.h"
#include "Specimen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

constexpr double PerPointTarget = 50.0; // ms at 10^5 points
constexpr double GapTarget = 100.0;     // ms

ConsOracle::Step step()
{
    ConsOracle::Step s;
    s.h = 2.0;
    s.cv = 0.05;
    s.epsI = 0.002;
    s.endFactor = 40.0;
    return s;
}

struct Live
{
    Specimen specimen;
    ExperimentData series;
    std::unique_ptr<ConsolidationProcessor> processor;
    std::unique_ptr<ConsolidationDriver> driver;
    QWidget *widget = nullptr;

    // `prefilled` points in the series and the record before the processor
    // listens, `more` to come through it; the widget shown at a panel's size.
    Live(int prefilled, int more)
    {
        specimen.setHeight(Measurements::Length::fromMillimeters(20.0));
        const QVector<ConsOracle::Point> points = ConsolidationDriver::evenly(step(), prefilled + more);
        processor = std::make_unique<ConsolidationProcessor>(&specimen);
        widget = processor->createWidget(nullptr);
        driver = std::make_unique<ConsolidationDriver>(&series, points);
        driver->feed(prefilled);
        const double first = points.first().seconds / 60.0;
        for (int i = 0; i < prefilled; ++i)
            processor->instance()->addPoint({i, points.at(i).eps, points.at(i).tMin - first});
        processor->setExperimentData(&series);
        widget->resize(1280, 860);
        widget->show();
        QCoreApplication::processEvents();
    }
};

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// Milliseconds per point: the point through the processor and the widget,
// then the event loop's turn that paints it.
double perPoint(int prefilled, int measured)
{
    Live live(prefilled, measured + 1);
    live.driver->feed(1); // the first one pays for the first full drawing
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < measured; ++i) {
        live.driver->feed(1);
        QCoreApplication::processEvents();
    }
    return clock.nsecsElapsed() / 1e6 / measured;
}

// The longest gap between the ticks of a 20 ms timer while a point arrives
// every second.
double heartbeatGap(int prefilled, int seconds)
{
    Live live(prefilled, seconds + 2);
    live.driver->feed(1); // the first full drawing, as above
    QCoreApplication::processEvents();
    QElapsedTimer since;
    double worst = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double gap = since.nsecsElapsed() / 1e6;
        if (gap > GapTarget)
            std::printf("  gap of %.1f ms after %d points\n", gap, live.driver->fed());
        worst = qMax(worst, gap);
        since.restart();
    });
    live.driver->start(1000);
    heartbeat.start(20);
    since.start();
    QTimer::singleShot(seconds * 1000 + 500, qApp, &QCoreApplication::quit);
    qApp->exec();
    return worst;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int measured = argc > 1 ? qMax(1, atoi(argv[1])) : 20;
    const int seconds = argc > 2 ? qMax(2, atoi(argv[2])) : 10;
    const double load = loadAverage();
    const double small = perPoint(10000, measured);
    const double large = perPoint(100000, measured);
    const double gap = heartbeatGap(100000, seconds);
    const bool ok = large <= PerPointTarget && gap <= GapTarget;
    std::printf("consolidation window, per point (processor, redraw, paint): 10^4 points %.2f ms, 10^5 points "
                "%.2f ms (target <= %.0f ms)\n",
                small, large, PerPointTarget);
    std::printf("longest gap of a 20 ms timer at 10^5 points, a point each second for %d s: %.1f ms (target <= "
                "%.0f ms)\n",
                seconds, gap, GapTarget);
    std::printf("load average %.1f (before) %.1f (after): %s\n", load, loadAverage(), ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
