/*
 * Stores the pressures of a saturation run in the logger's curves and judges the specimen from
 * those curves, keeping no state of its own. Pairs added by storeSummaryPoint() are what
 * fitBLine() fits, and plotBLine() puts the resulting line back as two end points. In the same way
 * porePressureSettled() looks at the points storeDataPoint() left, not at the live sensor.
 * Pressures go into the curves in kilopascals, so limits are converted before they are compared.
 */
#include "SaturationRecords.h"

#include "ExperimentData.h"
#include "GlobalHelper.h"
#include "Logger.h"
#include "InstrumentConfig.h"
#include "ProcessVariables.h"
#include "UnitNameResolver.h"
#include "Volumeter.h"
#include "TestClock.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>

#include <cmath>
#include <limits>

using namespace Measurements;

namespace SaturationRecords {

// Least squares of pore pressure over cell pressure, on the last pointCount summary pairs. Cell
// 100, 200, 300 with pore 90, 185, 280 gives slope 57000 / 60000 = 0.95 and intercept (555 - 570)
// / 3 = -5, so y2 is 280 at x2 = 300. Too few points in either curve give no line.
std::optional<BLine> fitBLine(const Logger &logger, int pointCount)
{
    const ExperimentData *cell = logger.curve(QStringLiteral("CellPressureSummary"));
    const ExperimentData *pore = logger.curve(QStringLiteral("PorePressureSummary"));
    if (!cell || !pore || pointCount < 1)
        return std::nullopt;
    const int count = cell->size();
    if (count < pointCount || pore->size() < pointCount)
        return std::nullopt;
    // Each curve is counted back from its own end, so the newest points pair up even when the
    // lengths differ: with 5 and 6 points and pointCount 3 the starts are 2 and 3.
    const int first = count - pointCount;
    const int poreFirst = pore->size() - pointCount;
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
    for (int i = 0; i < pointCount; ++i) {
        const double x = cell->valueAt(first + i);
        const double y = pore->valueAt(poreFirst + i);
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
    }
    const double n = pointCount;
    BLine line;
    line.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    line.intercept = (sy - line.slope * sx) / n;
    line.x2 = cell->valueAt(count - 1);
    line.y1 = line.intercept;
    line.y2 = line.slope * line.x2 + line.intercept;
    // y1 is the line's height at zero cell pressure, so b equals the slope when x1 is 0.
    line.b = (line.y2 - line.y1) / (line.x2 - line.x1);
    // Also catches a fit without spread: a single point makes the slope 0 / 0, and the NaN runs
    // through to b.
    if (!std::isfinite(line.b) || !std::isfinite(line.y1) || !std::isfinite(line.y2)) {
        qDebug().noquote() << "SaturationRecords::fitBLine" << "no finite B from the summary points, B=" << line.b;
        return std::nullopt;
    }
    return line;
}

void plotBLine(Logger &logger, const BLine &line, const QString &trace)
{
    // Emptied first, so that the curves hold just the latest line. The X and Y points are then
    // added in the same order, since a line's end is one entry from each curve.
    for (const char *name : {"BetaCoordinatesX", "BetaCoordinatesY"}) {
        if (ExperimentData *curve = logger.curve(QLatin1String(name)))
            curve->clear();
    }
    const QDateTime now = TestClock::now();
    logger.addPoint(QStringLiteral("BetaCoordinatesX"), line.x1, now);
    logger.addPoint(QStringLiteral("BetaCoordinatesX"), line.x2, now);
    logger.addPoint(QStringLiteral("BetaCoordinatesY"), line.y1, now);
    logger.addPoint(QStringLiteral("BetaCoordinatesY"), line.y2, now);
    qDebug().noquote() << trace << QStringLiteral("B2=%1").arg(line.b) << QStringLiteral("X1=%1").arg(line.x1)
                       << QStringLiteral("Y1=%1").arg(line.y1) << QStringLiteral("X2=%1").arg(line.x2)
                       << QStringLiteral("Y2=%1").arg(line.y2);
}

// Compares the latest point with the one pointBefore() gives for the window; without a valid
// earlier point the pressure is not settled. From 200 to 201.5 kPa the change is 1.5: type 0
// accepts it at a limit of 2 kPa, type 1 at a relative limit of 0.01, as 1.5 / 201.5 is about
// 0.0074. The relative limit is a fraction, not a percentage, and an unknown type never settles.
bool porePressureSettled(const Logger &logger, int stabilisationType, const Pressure &absolute, double relative,
                         const TimeInterval &window)
{
    const ExperimentData *pore = logger.curve(QStringLiteral("PorePressure"));
    if (!pore || pore->isEmpty())
        return false;
    const ExperimentData::Point before = pore->pointBefore(window);
    if (!before.isValid())
        return false;
    const double last = pore->lastPoint().value;
    const double change = std::abs(last - before.value);
    switch (stabilisationType) {
    case 0:
        return change <= absolute.toKilopascals();
    case 1:
        return change / last <= relative;
    default:
        return false;
    }
}

void storeDataPoint(const ProcessVariables &pv, Logger &logger, bool readAllSensors, int step)
{
    // One time for the points and the row, so that they line up across the curves.
    const QDateTime t = TestClock::now();
    logger.addPoint(QStringLiteral("CellPressure"), pv.cellPressure().toKilopascals(), t);
    logger.addPoint(QStringLiteral("PorePressure"), pv.porePressure().toKilopascals(), t);
    if (readAllSensors) {
        logger.addPoint(QStringLiteral("VerticalPressure"), pv.verticalPressure().toKilopascals(), t);
        logger.addPoint(QStringLiteral("VerticalDeform"), pv.verticalDeform().toMillimeters(), t);
        logger.addPoint(QStringLiteral("ShearPressure"), pv.shearPressure().toKilopascals(), t);
        logger.addPoint(QStringLiteral("ShearDeform"), pv.shearDeform().toMillimeters(), t);
        logger.addPoint(QStringLiteral("PorePressureAux"), pv.porePressureAux().toKilopascals(), t);
        logger.addPoint(QStringLiteral("CellVolume"), pv.cellVolume().toCubicMillimeters(), t);
        logger.addPoint(QStringLiteral("PoreVolume"), pv.poreVolume().toCubicMillimeters(), t);
    }
    logger.writeDataRow(logger.elapsedTime(t).toMinutes(), QStringLiteral("Saturation"), step);
}

// Adds to both curves in one call, which keeps them in step for fitBLine(), where points are
// paired by index and not by time. No data row is written.
void storeSummaryPoint(const ProcessVariables &pv, Logger &logger)
{
    const QDateTime t = TestClock::now();
    logger.addPoint(QStringLiteral("CellPressureSummary"), pv.cellPressure().toKilopascals(), t);
    logger.addPoint(QStringLiteral("PorePressureSummary"), pv.porePressure().toKilopascals(), t);
}

void writeExperimentValue(ProcessVariables &pv, QLatin1String key, double kilopascals)
{
    if (!pv.experimentDescription)
        return;
    // This is a copy, so it has to be inserted again below for the change to last. Its other keys
    // are kept, and a missing "experiment" starts as an empty object.
    QJsonObject experiment = pv.experimentDescription->value(QStringLiteral("experiment")).toObject();
    experiment.insert(key, kilopascals);
    pv.experimentDescription->insert(QStringLiteral("experiment"), experiment);
}

// Without a unit or its configuration the limit is the one a newly built UnitConfig starts with.
Pressure volumeterMaxPressure(const Volumeter *unit)
{
    const UnitConfig *config = unit ? unit->unitConfig() : nullptr;
    return config ? config->maxPressure : UnitConfig(QString()).maxPressure;
}

double volumeterPidScaling(const Volumeter *unit)
{
    const UnitConfig *config = unit ? unit->unitConfig() : nullptr;
    return config ? config->pidScallingExperiment : UnitConfig(QString()).pidScallingExperiment;
}

QString kilopascals(const Pressure &pressure)
{
    return number(pressure.toKilopascals());
}

// Six significant digits without trailing zeros: 123.4567 becomes "123.457", and 1234567 turns to
// exponent form.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

int timerMs(const TimeInterval &interval)
{
    const double ms = std::floor(interval.toMilliseconds());
    // Written as a negation so that NaN gives 0 too, along with negative times and those under one
    // millisecond.
    if (!(ms > 0.0))
        return 0;
    // Capped before the cast, as a double beyond the int range has no defined conversion. The cap
    // is about 24.8 days.
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
}

// The message takes one way or the other: a dialog when the main window is found from the
// operation, else a warning in the log, so a run without that window still leaves a trace.
void warnOperator(QObject *operation, Logger &logger, const QString &message)
{
    if (GlobalHelper::findParentByName(QString::fromLatin1(GlobalHelper::mainWindowName()), operation))
        GlobalHelper::showWarning(operation, message);
    else
        logger.warning(message);
}

} // namespace SaturationRecords
