#include "StaticShearOperation.h"

#include "Instrument.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "ProcessVariables.h"

#include <QDateTime>

StaticShearOperation::StaticShearOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : StaticLoadingOperation(unitsOf(processVariables).shearDevice, processVariables, logger, parent)
    , m_model(new StaticShearModel(this))
    , m_maxDeformModel(new MaxDeformModel(this))
{
}

SteppedLoadingModel *StaticShearOperation::model() const
{
    return m_model;
}

ExperimentData *StaticShearOperation::deformCurve() const
{
    return logger()->curve(QStringLiteral("ShearDeform"));
}

ExperimentData *StaticShearOperation::relativeDeformCurve() const
{
    return logger()->curve(QStringLiteral("ShearDeformRelative"));
}

void StaticShearOperation::scanTimeout()
{
    const ProcessVariables *pv = processVariables();
    testMaxDeform(pv->shearDeform().toMillimeters(), pv->shearDeformRelative());
}

void StaticShearOperation::storeDataPoint()
{
    const ProcessVariables *pv = processVariables();
    Logger *log = logger();
    const QDateTime t = QDateTime::currentDateTime();
    log->addPoint(QStringLiteral("VerticalPressure"), pv->verticalPressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("VerticalDeform"), pv->verticalDeform().toMillimeters(), t);
    log->addPoint(QStringLiteral("VerticalDeformRelative"), pv->verticalDeformRelative(), t);
    log->addPoint(QStringLiteral("ShearPressure"), pv->shearPressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("ShearDeform"), pv->shearDeform().toMillimeters(), t);
    log->addPoint(QStringLiteral("ShearDeformRelative"), pv->shearDeformRelative(), t);
    log->writeDataRow(log->elapsedTime(t).toMinutes(), QStringLiteral("StaticShear"), currentStep());
}

// The direct-shear experiments keep no summary series: the logger drops these.
void StaticShearOperation::storeSummaryPoint()
{
    const ProcessVariables *pv = processVariables();
    Logger *log = logger();
    log->addPoint(QStringLiteral("ShearPressureSummary"), pv->shearPressure().toKilopascals(),
                  QDateTime::currentDateTime());
    log->addPoint(QStringLiteral("ShearDeformSummary"), pv->shearDeform().toMillimeters(),
                  QDateTime::currentDateTime());
    log->addPoint(QStringLiteral("ShearDeformRelativeSummary"), pv->shearDeformRelative(),
                  QDateTime::currentDateTime());
}
