// Times the consolidation processing as it runs during a test: a series
// prefilled with 10^3 and with 10^5 points (not recalculated), then 100 more
// points through the processor, each recalculating Method 1 with the live
// choices (automatic bounds, polynomial lines); and one Method 2
// recalculation at 10^5 points. Targets: at most 5 ms per point at 10^5
// points, at most 100 ms for Method 2. Prints the ratio of the per-point
// costs at 10^5 and 10^3 points. Exits with 1 when a target is missed.
//
// consbench [repetitions]

#include "ConsOracle.h"
#include "ConsProcPluginInstance.h"
#include "ConsolidationProcessor.h"
#include "ExperimentData.h"
#include "Specimen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int TimedPoints = 100;
constexpr double PointTargetMs = 5.0;
constexpr double Method2TargetMs = 100.0;

struct Figures
{
    double perPointMs = 1e300;
    double method2Ms = 1e300;
};

Figures measure(int prefill, int repetitions)
{
    ConsOracle::Step step;
    step.cv = prefill > 10000 ? 0.002 : 0.2;
    step.h = 2.0;
    step.endFactor = prefill > 10000 ? 60 : 20;
    const QVector<ConsOracle::Point> points = ConsOracle::generate(step);
    if (points.size() < prefill + TimedPoints) {
        std::fprintf(stderr, "the oracle gave %d points, fewer than %d\n", points.size(), prefill + TimedPoints);
        return {};
    }
    Figures best;
    for (int r = 0; r < repetitions; ++r) {
        Specimen specimen;
        specimen.setHeight(Measurements::Length::fromMillimeters(20));
        ConsolidationProcessor processor(&specimen);
        processor.createWidget(nullptr);
        ConsProcInstanceInterface *instance = processor.instance();
        for (int i = 0; i < prefill; ++i)
            instance->addPoint({i, points[i].eps, points[i].tMin});
        // The timed points continue the prefilled ones as after a resume.
        processor.setRestored(true);
        processor.restoreState();
        ExperimentData series;
        processor.setExperimentData(&series);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        const qint64 origin = points[prefill - 1].seconds;
        series.addPoint(0.0, start); // the last stored point again
        QElapsedTimer timer;
        timer.start();
        for (int i = prefill; i < prefill + TimedPoints; ++i)
            series.addPoint(points[i].eps - points[prefill - 1].eps, start.addSecs(points[i].seconds - origin));
        best.perPointMs = std::min(best.perPointMs, timer.nsecsElapsed() / 1e6 / TimedPoints);

        Meth2Results results;
        timer.restart();
        instance->recalcMethod2(&results);
        best.method2Ms = std::min(best.method2Ms, timer.nsecsElapsed() / 1e6);
        if (!results.CvValid)
            std::fprintf(stderr, "Method 2 gave no Cv at %d points (t100 %s, t50 %s)\n", prefill,
                         results.t100Valid ? "valid" : "not valid", results.t50Valid ? "valid" : "not valid");
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // The processor builds its (never shown) widgets: no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const Figures small = measure(1000, repetitions);
    const Figures large = measure(100000, repetitions);
    std::printf("point through the processor, 10^3 points: %.3f ms\n", small.perPointMs);
    std::printf("point through the processor, 10^5 points: %.3f ms (target <= %.1f ms)\n", large.perPointMs,
                PointTargetMs);
    std::printf("ratio 10^5 / 10^3: %.1f\n", large.perPointMs / small.perPointMs);
    std::printf("Method 2 recalculation, 10^5 points: %.2f ms (target <= %.0f ms)\n", large.method2Ms,
                Method2TargetMs);
    const bool met = large.perPointMs <= PointTargetMs && large.method2Ms <= Method2TargetMs;
    std::printf("%s\n", met ? "all targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
