/*
 * Stores the points of constant-rate loadings: values taken from the process variables become
 * series points in the logger, followed by one data-file row. The shared class works from a Layout
 * that each subclass passes to its constructor, naming the driven unit, the watched deformation
 * series, the row's mode and the function that gathers the values. writeDataPoint gathers them,
 * lets acceptPoint refuse the point where the layout asks for it, and hands the rest to
 * writePoint. The deviator loading gathers a longer list of its own but ends in the same
 * writePoint.
 */
#include "KinematicCompressionOperation.h"

#include "ExperimentData.h"
#include "Instrument.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "TestClock.h"

#include <QDateTime>

namespace {

// These names are both the logger's series keys and the tags by which writeDataPoint finds the
// watched deformation, so a layout and its value list must use the same constant.
const QString VerticalPressure = QStringLiteral("VerticalPressure");
const QString VerticalDeform = QStringLiteral("VerticalDeform");
const QString VerticalDeformRelative = QStringLiteral("VerticalDeformRelative");
const QString ShearPressure = QStringLiteral("ShearPressure");
const QString ShearDeform = QStringLiteral("ShearDeform");
const QString ShearDeformRelative = QStringLiteral("ShearDeformRelative");
const QString CompressionMode = QStringLiteral("KinematicCompression");
const QString ShearMode = QStringLiteral("KinematicShear");
const QString DeviatorMode = QStringLiteral("KinematicDeviator");

using Values = QVector<QPair<QString, double>>;

// The shear series get explicit zeros, so a compression point carries the same six series as a
// shear point.
Values compressionValues(const ProcessVariables *pv)
{
    return {{VerticalPressure, pv->verticalPressure().toKilopascals()},
            {VerticalDeform, pv->verticalDeform().toMillimeters()},
            {VerticalDeformRelative, pv->verticalDeformRelative()},
            {ShearPressure, 0.0},
            {ShearDeform, 0.0},
            {ShearDeformRelative, 0.0}};
}

// The shear carriage presses this specimen, so its channels are stored under the vertical names.
// The relative deformation is the one taken to the height, unlike shearValues, because here the
// carriage's travel is the specimen's compression.
Values secondSpecimenValues(const ProcessVariables *pv)
{
    return {{VerticalPressure, pv->shearPressure().toKilopascals()},
            {VerticalDeform, pv->shearDeform().toMillimeters()},
            {VerticalDeformRelative, pv->shearDeformRelativeToHeight()}};
}

Values shearValues(const ProcessVariables *pv)
{
    return {{VerticalPressure, pv->verticalPressure().toKilopascals()},
            {VerticalDeform, pv->verticalDeform().toMillimeters()},
            {VerticalDeformRelative, pv->verticalDeformRelative()},
            {ShearPressure, pv->shearPressure().toKilopascals()},
            {ShearDeform, pv->shearDeform().toMillimeters()},
            {ShearDeformRelative, pv->shearDeformRelative()}};
}

} // namespace

// ---- KinematicSeriesOperation

KinematicSeriesOperation::KinematicSeriesOperation(const Layout &layout, ProcessVariables *processVariables,
                                                   Logger *logger, QObject *parent)
    : KinematicLoadingOperation(processVariables, logger, parent)
    , m_layout(layout)
{
}

// The layout holds a pointer to a member of InstrumentUnits, resolved against the current units at
// each call; the operation keeps no unit pointer of its own.
LoadFrame *KinematicSeriesOperation::unit() const
{
    return unitsOf(processVariables()).*m_layout.unit;
}

ExperimentData *KinematicSeriesOperation::deformCurve() const
{
    return logger()->curve(m_layout.deformSeries);
}

ExperimentData *KinematicSeriesOperation::relativeDeformCurve() const
{
    return logger()->curve(m_layout.relativeDeformSeries);
}

void KinematicSeriesOperation::writeDataPoint()
{
    // The function pointer is called as it stands, so a layout that passes nullptr, as the
    // deviator's does, must come with its own writeDataPoint.
    const Values values = m_layout.values(processVariables());
    if (m_layout.holdBackAnomalous) {
        // The watched value is looked up by name in the list just gathered, so the reading judged
        // is the very one that would be stored. A series absent from the list would be judged as
        // 0.0.
        double watched = 0.0;
        for (const auto &value : values) {
            if (value.first == m_layout.deformSeries)
                watched = value.second;
        }
        if (!acceptPoint(m_layout.deformSeries, watched))
            return;
    }
    writePoint(values);
}

void KinematicSeriesOperation::writePoint(const Values &values)
{
    Logger *log = logger();
    // One time is taken for the whole point: the series and the row's elapsed minutes then refer
    // to the same instant, which a fresh now() for each value would not ensure.
    const QDateTime t = TestClock::now();
    for (const auto &value : values)
        log->addPoint(value.first, value.second, t);
    log->writeDataRow(log->elapsedTime(t).toMinutes(), m_layout.mode, 0);
}

// ---- the loadings

KinematicCompressionOperation::KinematicCompressionOperation(ProcessVariables *processVariables, Logger *logger,
                                                             QObject *parent)
    : KinematicSeriesOperation({&InstrumentUnits::loadFrame, VerticalDeform, VerticalDeformRelative, CompressionMode,
                                compressionValues, false},
                               processVariables, logger, parent)
{
}

// The unit is the shear device while the curves are the vertical ones, matching the names
// secondSpecimenValues stores under; with the shear names here the curves would get no points from
// this operation.
ShearDeviceKinematicCompressionOperation::ShearDeviceKinematicCompressionOperation(
    ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : KinematicSeriesOperation({&InstrumentUnits::shearDevice, VerticalDeform, VerticalDeformRelative,
                                CompressionMode, secondSpecimenValues, false},
                               processVariables, logger, parent)
{
}

// Watches ShearDeform, not the vertical deformation: a refused carriage reading drops the whole
// point, vertical values included.
KinematicShearOperation::KinematicShearOperation(ProcessVariables *processVariables, Logger *logger,
                                                 QObject *parent)
    : KinematicSeriesOperation({&InstrumentUnits::shearDevice, ShearDeform, ShearDeformRelative, ShearMode,
                                shearValues, true},
                               processVariables, logger, parent)
{
}

QString KinematicShearOperation::refusedWork() const
{
    return tr("срез не выполнен");
}

KinematicDeviatorOperation::KinematicDeviatorOperation(ProcessVariables *processVariables, Logger *logger,
                                                       QObject *parent)
    : KinematicSeriesOperation({&InstrumentUnits::loadFrame, VerticalDeform, VerticalDeformRelative, DeviatorMode,
                                nullptr, true},
                               processVariables, logger, parent)
{
}

void KinematicDeviatorOperation::writeDataPoint()
{
    const ProcessVariables *pv = processVariables();
    // Repeats the base class's hold-back by hand, since this override bypasses it; it comes first
    // so that a refused reading stores nothing.
    if (!acceptPoint(VerticalDeform, pv->verticalDeform().toMillimeters()))
        return;
    Values values{{VerticalPressure, pv->verticalPressure().toKilopascals()},
                  {VerticalDeform, pv->verticalDeform().toMillimeters()},
                  {VerticalDeformRelative, pv->verticalDeformRelative()},
                  {QStringLiteral("CellPressure"), pv->cellPressure().toKilopascals()},
                  {QStringLiteral("PorePressure"), pv->porePressure().toKilopascals()},
                  {QStringLiteral("CellVolume"), pv->cellVolume().toCubicMillimeters()},
                  {QStringLiteral("PoreVolume"), pv->poreVolume().toCubicMillimeters()}};
    // Seven values become ten when all sensors are read; otherwise these three series get no point
    // at all, rather than a zero.
    if (m_readAllSensors)
        values << qMakePair(ShearPressure, pv->shearPressure().toKilopascals())
               << qMakePair(ShearDeform, pv->shearDeform().toMillimeters())
               << qMakePair(QStringLiteral("PorePressureAux"), pv->porePressureAux().toKilopascals());
    writePoint(values);
}
