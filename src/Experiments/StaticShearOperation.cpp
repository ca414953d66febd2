/*
 * Carries out the shear side of a stepped loading: the base class runs the steps, while this class
 * names the shear device and supplies the program, the stored values and the whole-test
 * deformation check. Readings come from the process variables when a scan or a point needs them;
 * nothing is cached here.
 */
#include "StaticShearOperation.h"

#include "Instrument.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "ProcessVariables.h"
#include "TestClock.h"

#include <QDateTime>

// The two series names given to the base are the ones writeDataPoint fills, so a rename has to be
// made in both places.
StaticShearOperation::StaticShearOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : StaticLoadingOperation(unitsOf(processVariables).shearDevice, QStringLiteral("ShearDeform"),
                             QStringLiteral("ShearDeformRelative"), processVariables, logger, parent)
    , m_model(new StaticShearModel(this))
{
}

SteppedLoadingModel *StaticShearOperation::model() const
{
    return m_model;
}

void StaticShearOperation::scanTimeout()
{
    const ProcessVariables *pv = processVariables();
    testMaxDeform(pv->shearDeform().toMillimeters(), pv->shearDeformRelative());
}

void StaticShearOperation::writeDataPoint()
{
    const ProcessVariables *pv = processVariables();
    Logger *log = logger();
    // One time stamp serves all six series and the data row, so the values of a scan line up;
    // reading the clock per call would spread them.
    const QDateTime t = TestClock::now();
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
    writeSummaryPoint(QStringLiteral("Shear"), pv->shearPressure().toKilopascals(), pv->shearDeform().toMillimeters(),
                      pv->shearDeformRelative());
}
