// Adds points to a series and times what an operation calls on every scan:
// the look-back search, the extremes and one data-file row. The per-call cost
// must not grow with the length of the series: the ratio between a series of
// 10^6 points and one of 10^3 points is printed (target: under 2).
//
// seriesbench [repetitions]

#include "SettingsManager.h"
#include "ExperimentData.h"
#include "Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QStringList RowSeries{"VerticalPressure", "ShearPressure", "CellPressure", "PorePressure",
                            "PorePressureAux",  "VerticalDeform", "ShearDeform", "CellVolume",
                            "PoreVolume",       "Epsilon3"};

volatile double g_sink = 0.0;

// Best time per call over the repetitions, in nanoseconds.
double timePerCall(int calls, int repetitions, const std::function<void(int)> &call)
{
    double best = 1e300;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i)
            call(i);
        best = std::min(best, double(timer.nsecsElapsed()) / calls);
    }
    return best;
}

struct Figures
{
    double addPoint = 0;
    double pointBefore = 0;
    double minMax = 0;
    double dataRow = 0;
};

Figures measure(int points, int repetitions, const QString &folder)
{
    Figures result;
    Logger logger(nullptr);
    logger.addCurves(RowSeries);
    ExperimentData *series = logger.curve("VerticalPressure");
    QRandomGenerator rng(points);
    const QDateTime start = QDateTime::currentDateTime().addSecs(-2LL * points);

    // A point every 2 s with some milliseconds of jitter, as a scan timer gives.
    QVector<QDateTime> times;
    times.reserve(points);
    for (int i = 0; i < points; ++i)
        times.append(start.addMSecs(2000LL * i + rng.bounded(40)));
    QElapsedTimer fill;
    fill.start();
    for (int i = 0; i < points; ++i)
        series->addPoint(i % 500, times.at(i));
    result.addPoint = double(fill.nsecsElapsed()) / points;
    times.clear();
    for (const QString &name : RowSeries)
        logger.addPoint(name, 1.0, QDateTime::currentDateTime());

    // Spans from one scan to half an hour back: the windows of the
    // stabilisation criteria and of the rate checks.
    const Measurements::TimeInterval spans[] = {Measurements::TimeInterval(2.7), Measurements::TimeInterval(10.0),
                                                Measurements::TimeInterval(60.0), Measurements::TimeInterval(300.0),
                                                Measurements::TimeInterval(1800.0)};
    result.pointBefore = timePerCall(1000000, repetitions, [&](int i) {
        g_sink = g_sink + series->pointBefore(spans[i % 5]).value;
    });
    result.minMax = timePerCall(1000000, repetitions, [&](int) {
        g_sink = g_sink + series->minValue() + series->maxValue();
    });

    SettingsManager::instance().setTestDataPath(folder);
    if (!logger.open(QString("bench-%1").arg(points))) {
        std::fprintf(stderr, "cannot open a data file in %s\n", qPrintable(folder));
        return result;
    }
    result.dataRow = timePerCall(20000, repetitions, [&](int i) {
        logger.writeDataRow(i / 30.0, "KinematicCompression", i % 10);
    });
    logger.close();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}");
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    const Figures small = measure(1000, repetitions, dir.path());
    const Figures large = measure(1000000, repetitions, dir.path());

    std::printf("%-26s %14s %14s %8s\n", "per call (ns)", "10^3 points", "10^6 points", "ratio");
    bool met = true;
    auto line = [&](const char *what, double a, double b, bool checked) {
        const double ratio = b / a;
        std::printf("%-26s %14.1f %14.1f %8.2f%s\n", what, a, b, ratio, checked ? "" : "  (not checked)");
        if (checked && !(ratio < 2.0))
            met = false;
    };
    line("addPoint (mean)", small.addPoint, large.addPoint, false);
    line("pointBefore", small.pointBefore, large.pointBefore, true);
    line("minValue + maxValue", small.minMax, large.minMax, true);
    line("writeDataRow", small.dataRow, large.dataRow, true);
    std::printf("target ratio under 2: %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
