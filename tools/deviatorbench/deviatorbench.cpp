// Times one scan tick into the deviator stage of the automatic triaxial test
// as the GUI thread runs it: the process values published (the six readouts
// of the panel follow them), one point appended to every series the kinematic
// loading stores, one data-file row written, and the turn of the event loop
// in which the shown plot redraws. The series hold 10^3 and then 10^6 points
// (a week-long test gathers that many); the panel is shown offscreen at the
// size a 1280×900 screen gives it, with its stress-strain plot in front. The
// values start where the process values publish them: the bus that brings
// them is bench_bus's.
//
// deviatorbench [ticks]
//
// Target: the median tick under 5 ms at 10^6 points, and at most twice the
// median at 10^3 points (flat). Exits with 1 on a miss.

#include "DecoratedPlot.h"
#include "ExperimentData.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "StepCells.h"
#include "TriaxialExperiments.h"
#include "TriaxialShearExperimentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Measurements;

namespace {

constexpr double TargetMs = 5.0;
constexpr double FlatRatio = 2.0;

// What a scan of the kinematic deviator loading stores.
const QStringList ScanSeries{"VerticalPressure", "VerticalDeform", "VerticalDeformRelative", "CellPressure",
                             "PorePressure",     "CellVolume",     "CellVolumeRelative"};

struct Figures
{
    double median = 0.0;
    double worst = 0.0;
};

Figures run(int points, int ticks, const QString &folder)
{
    Specimen specimen;
    specimen.setDiameter(Length::fromMillimeters(38.0));
    specimen.setHeight(Length::fromMillimeters(76.0));
    QJsonObject description;
    ProcessVariables variables(nullptr, &specimen, &description);
    TriaxialShearExperiment experiment(&variables);
    TriaxialShearExperimentView view(&experiment, &description, nullptr);
    view.resize(1256, 760);
    view.show();
    Logger *logger = experiment.logger();
    // One point a second, the last one now.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = now.addSecs(-points);
    logger->setStartTime(start);
    for (int i = 0; i < points; ++i) {
        const QDateTime t = start.addSecs(i);
        const double x = double(i) / points;
        for (const QString &name : ScanSeries)
            logger->addPoint(name, name.startsWith(QLatin1String("Vertical")) ? 400.0 * x : 100.0 + x, t);
    }
    SettingsManager::instance().setTestDataPath(folder);
    if (!logger->open(QStringLiteral("bench-%1").arg(points)))
        std::fprintf(stderr, "data file not opened\n");
    QCoreApplication::processEvents();

    std::vector<double> times;
    times.reserve(ticks);
    for (int tick = 0; tick < ticks; ++tick) {
        const QDateTime t = now.addSecs(tick + 1);
        const double x = 1.0 + double(tick) / points;
        QElapsedTimer timer;
        timer.start();
        emit variables.verticalPressureChanged(Pressure::fromKilopascals(400.0 * x));
        emit variables.cellPressureChanged(Pressure::fromKilopascals(300.0));
        emit variables.porePressureChanged(Pressure::fromKilopascals(100.0));
        emit variables.porePressureAuxChanged(Pressure::fromKilopascals(5.0));
        emit variables.verticalDeformChanged(Length::fromMillimeters(x));
        emit variables.volumeChanged(Volume::fromCubicCentimeters(-x));
        for (const QString &name : ScanSeries)
            logger->addPoint(name, name.startsWith(QLatin1String("Vertical")) ? 400.0 * x : 100.0 + x, t);
        logger->writeDataRow(logger->elapsedTime(t).toMinutes(), QStringLiteral("Kinematic"), 0);
        // The plots redraw in the next turn of the event loop.
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    logger->close();
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), times.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    const int ticks = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadavg = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    const Figures small = run(1000, ticks, folder.path());
    const Figures large = run(1000000, ticks, folder.path());
    const double ratio = large.median / small.median;
    std::printf("deviator stage, one scan tick on the GUI thread (%d ticks, load %s)\n", ticks, loadavg.constData());
    std::printf("  10^3 points: median %.3f ms, worst %.3f ms\n", small.median, small.worst);
    std::printf("  10^6 points: median %.3f ms, worst %.3f ms\n", large.median, large.worst);
    std::printf("  ratio of the medians %.2f\n", ratio);
    const bool fast = large.median < TargetMs;
    const bool flat = ratio <= FlatRatio;
    std::printf("targets: median under %.1f ms at 10^6 points: %s; ratio at most %.1f: %s\n", TargetMs,
                fast ? "met" : "MISSED", FlatRatio, flat ? "met" : "MISSED");
    return fast && flat ? 0 : 1;
}
