#include "KinematicCompressionOperation.h"

#include "ExperimentData.h"
#include "Instrument.h"
#include "Logger.h"
#include "ProcessVariables.h"

#include <QDateTime>
#include <QVector>

#include <utility>

namespace {

const QString VerticalPressure = QStringLiteral("VerticalPressure");
const QString VerticalDeform = QStringLiteral("VerticalDeform");
const QString VerticalDeformRelative = QStringLiteral("VerticalDeformRelative");
const QString ShearPressure = QStringLiteral("ShearPressure");
const QString ShearDeform = QStringLiteral("ShearDeform");
const QString ShearDeformRelative = QStringLiteral("ShearDeformRelative");
const QString CompressionMode = QStringLiteral("KinematicCompression");
const QString ShearMode = QStringLiteral("KinematicShear");
const QString DeviatorMode = QStringLiteral("KinematicDeviator");

using Values = QVector<std::pair<QString, double>>;

// One point: every value under one time stamp, then the data-file row.
void writePoint(Logger *log, const Values &values, const QString &mode)
{
    const QDateTime t = QDateTime::currentDateTime();
    for (const auto &value : values)
        log->addPoint(value.first, value.second, t);
    log->writeDataRow(log->elapsedTime(t).toMinutes(), mode, 0);
}

// The same series, every value 0.
Values zeroed(Values values)
{
    for (auto &value : values)
        value.second = 0.0;
    return values;
}

Values compressionValues(const ProcessVariables *pv)
{
    return {{VerticalPressure, pv->verticalPressure().toKilopascals()},
            {VerticalDeform, pv->verticalDeform().toMillimeters()},
            {VerticalDeformRelative, pv->verticalDeformRelative()},
            {ShearPressure, 0.0},
            {ShearDeform, 0.0},
            {ShearDeformRelative, 0.0}};
}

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

// ---- KinematicCompressionOperation

KinematicCompressionOperation::KinematicCompressionOperation(ProcessVariables *processVariables, Logger *logger,
                                                             QObject *parent)
    : KinematicLoadingOperation(processVariables, logger, parent)
{
}

LoadFrame *KinematicCompressionOperation::unit() const
{
    return unitsOf(processVariables()).loadFrame;
}

ExperimentData *KinematicCompressionOperation::deformCurve() const
{
    return logger()->curve(VerticalDeform);
}

ExperimentData *KinematicCompressionOperation::relativeDeformCurve() const
{
    return logger()->curve(VerticalDeformRelative);
}

void KinematicCompressionOperation::storeDataPoint()
{
    writePoint(logger(), compressionValues(processVariables()), CompressionMode);
}

void KinematicCompressionOperation::storeInitialPoint()
{
    writePoint(logger(), zeroed(compressionValues(processVariables())), CompressionMode);
}

// ---- ShearDeviceKinematicCompressionOperation

ShearDeviceKinematicCompressionOperation::ShearDeviceKinematicCompressionOperation(
    ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : KinematicLoadingOperation(processVariables, logger, parent)
{
}

LoadFrame *ShearDeviceKinematicCompressionOperation::unit() const
{
    return unitsOf(processVariables()).shearDevice;
}

ExperimentData *ShearDeviceKinematicCompressionOperation::deformCurve() const
{
    return logger()->curve(VerticalDeform);
}

ExperimentData *ShearDeviceKinematicCompressionOperation::relativeDeformCurve() const
{
    return logger()->curve(VerticalDeformRelative);
}

void ShearDeviceKinematicCompressionOperation::storeDataPoint()
{
    writePoint(logger(), secondSpecimenValues(processVariables()), CompressionMode);
}

void ShearDeviceKinematicCompressionOperation::storeInitialPoint()
{
    writePoint(logger(), zeroed(secondSpecimenValues(processVariables())), CompressionMode);
}

// ---- KinematicShearOperation

KinematicShearOperation::KinematicShearOperation(ProcessVariables *processVariables, Logger *logger,
                                                 QObject *parent)
    : KinematicLoadingOperation(processVariables, logger, parent)
{
}

LoadFrame *KinematicShearOperation::unit() const
{
    return unitsOf(processVariables()).shearDevice;
}

ExperimentData *KinematicShearOperation::deformCurve() const
{
    return logger()->curve(ShearDeform);
}

ExperimentData *KinematicShearOperation::relativeDeformCurve() const
{
    return logger()->curve(ShearDeformRelative);
}

void KinematicShearOperation::storeDataPoint()
{
    const Values values = shearValues(processVariables());
    if (acceptPoint(ShearDeform, processVariables()->shearDeform().toMillimeters()))
        writePoint(logger(), values, ShearMode);
}

void KinematicShearOperation::storeInitialPoint()
{
    writePoint(logger(), zeroed(shearValues(processVariables())), ShearMode);
}

// ---- KinematicDeviatorOperation

KinematicDeviatorOperation::KinematicDeviatorOperation(ProcessVariables *processVariables, Logger *logger,
                                                       QObject *parent)
    : KinematicLoadingOperation(processVariables, logger, parent)
{
}

LoadFrame *KinematicDeviatorOperation::unit() const
{
    return unitsOf(processVariables()).loadFrame;
}

ExperimentData *KinematicDeviatorOperation::deformCurve() const
{
    return logger()->curve(VerticalDeform);
}

ExperimentData *KinematicDeviatorOperation::relativeDeformCurve() const
{
    return logger()->curve(VerticalDeformRelative);
}

void KinematicDeviatorOperation::storeDataPoint()
{
    const ProcessVariables *pv = processVariables();
    if (!acceptPoint(VerticalDeform, pv->verticalDeform().toMillimeters()))
        return;
    Values values{{VerticalPressure, pv->verticalPressure().toKilopascals()},
                  {VerticalDeform, pv->verticalDeform().toMillimeters()},
                  {VerticalDeformRelative, pv->verticalDeformRelative()},
                  {QStringLiteral("CellPressure"), pv->cellPressure().toKilopascals()},
                  {QStringLiteral("PorePressure"), pv->porePressure().toKilopascals()},
                  {QStringLiteral("CellVolume"), pv->cellVolume().toCubicMillimeters()},
                  {QStringLiteral("PoreVolume"), pv->poreVolume().toCubicMillimeters()}};
    if (m_readAllSensors)
        values << std::make_pair(ShearPressure, pv->shearPressure().toKilopascals())
               << std::make_pair(ShearDeform, pv->shearDeform().toMillimeters())
               << std::make_pair(QStringLiteral("PorePressureAux"), pv->porePressureAux().toKilopascals());
    writePoint(logger(), values, DeviatorMode);
}

void KinematicDeviatorOperation::storeInitialPoint()
{
    const ProcessVariables *pv = processVariables();
    // The pressures start at their real level, deformations and volumes at 0.
    Values values{{VerticalPressure, 0.0},
                  {VerticalDeform, 0.0},
                  {VerticalDeformRelative, 0.0},
                  {QStringLiteral("CellPressure"), pv->cellPressure().toKilopascals()},
                  {QStringLiteral("PorePressure"), pv->porePressure().toKilopascals()},
                  {QStringLiteral("CellVolume"), 0.0},
                  {QStringLiteral("PoreVolume"), 0.0}};
    if (m_readAllSensors)
        values << std::make_pair(ShearPressure, 0.0) << std::make_pair(ShearDeform, 0.0)
               << std::make_pair(QStringLiteral("PorePressureAux"), pv->porePressureAux().toKilopascals());
    writePoint(logger(), values, DeviatorMode);
}
