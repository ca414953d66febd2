/*
 * Runs the triaxial deviator stage as stepped loading and adds two checks to each scan: the
 * maximum deformation of the test, and the moment when the drainage goes on. The base class drives
 * the steps and calls scanTimeout() after its own scan work. The drainage check compares the
 * vertical pressure with a threshold built from the model's stress, the logged pore pressure and
 * the saturation pore pressure, and it acts once per run of its shared done flag.
 */
#include "StaticDeviatorOperation.h"

#include "Instrument.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "ProcessVariables.h"
#include "StepCells.h"
#include "Volumeter.h"
#include "TestClock.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>

#include <cmath>

StaticDeviatorOperation::StaticDeviatorOperation(ProcessVariables *processVariables, Logger *logger,
                                                 QObject *parent)
    : StaticLoadingOperation(unitsOf(processVariables).loadFrame, QStringLiteral("VerticalDeform"),
                             QStringLiteral("VerticalDeformRelative"), processVariables, logger, parent)
    , m_model(new StaticDeviatorModel(this))
    , m_maxPressureModel(
          new MaxPressureModel(tr("Дополнительное вертикальное эффективное напряжение анизотропного состояния"), this))
{
}

SteppedLoadingModel *StaticDeviatorOperation::model() const
{
    return m_model;
}

// The first key wins by being present, not by being valid: if it holds something other than a
// number, the result is 0 and the second key is not consulted.
double StaticDeviatorOperation::saturationPorePressureKpa() const
{
    const QJsonObject *description = processVariables()->experimentDescription;
    if (!description)
        return 0.0;
    const QJsonObject experiment = description->value(QStringLiteral("experiment")).toObject();
    if (experiment.contains(QStringLiteral("VPD_porePressure_kPa")))
        return experiment.value(QStringLiteral("VPD_porePressure_kPa")).toDouble();
    return experiment.value(QStringLiteral("VFS_porePressure_kPa")).toDouble(0.0);
}

void StaticDeviatorOperation::scanTimeout()
{
    const ProcessVariables *pv = processVariables();
    testMaxDeform(pv->verticalDeform().toMillimeters(), pv->verticalDeformRelative());
    // The deformation test may just have stopped the operation, and then the pore volumeter must
    // not get a new command.
    if (isRunning())
        switchDrainage();
}

// Each early return leaves the done flag unset, so the check is repeated at the next scan until
// the volumeter accepts.
void StaticDeviatorOperation::switchDrainage()
{
    if (!drainageSwitching.enabled || drainageSwitching.done)
        return;
    const ProcessVariables *pv = processVariables();
    const double uSat = saturationPorePressureKpa();
    double deltaSigma = 0.0;
    // An empty or unreadable stress cell means there is no threshold, so nothing is switched.
    if (!StepCells::readNumber(m_maxPressureModel->index(0, MaxPressureModel::ValueColumn).data(), &deltaSigma))
        return;
    // The threshold is the stress plus the rise of the pore pressure over saturation. With a
    // stress of 50 kPa, a last pore pressure of 120 and a saturation value of 100, it is 50 + 120
    // - 100 = 70 kPa; exactly 70 does not switch yet.
    const double uLast = logger()->lastValue(QStringLiteral("PorePressure"));
    // A NaN threshold (no pore pressure stored yet) never compares greater.
    if (!(pv->verticalPressure().toKilopascals() > deltaSigma + uLast - uSat))
        return;
    Volumeter *poreVolumeter = unitsOf(pv).poreVolumeter;
    // The pressure measured now becomes the volumeter's target, so switching on asks for no
    // pressure jump.
    const Measurements::Pressure porePressure = pv->porePressure();
    if (!poreVolumeter || !poreVolumeter->setPressure(porePressure)) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "the pore volumeter refused the pressure; retried next scan";
        return;
    }
    // Reported only once the volumeter has taken the command.
    drainageSwitching.done = true;
    logger()->info(tr("Достигнуто давление анизотропии, дренирование включено, Поровое давление = %1кПа")
                       .arg(porePressure.toKilopascals()));
}

void StaticDeviatorOperation::writeDataPoint()
{
    const ProcessVariables *pv = processVariables();
    Logger *log = logger();
    const QDateTime t = TestClock::now();
    log->addPoint(QStringLiteral("VerticalPressure"), pv->verticalPressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("VerticalDeform"), pv->verticalDeform().toMillimeters(), t);
    log->addPoint(QStringLiteral("VerticalDeformRelative"), pv->verticalDeformRelative(), t);
    log->addPoint(QStringLiteral("CellPressure"), pv->cellPressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("PorePressure"), pv->porePressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("CellVolume"), pv->cellVolume().toCubicMillimeters(), t);
    log->addPoint(QStringLiteral("PoreVolume"), pv->poreVolume().toCubicMillimeters(), t);
    // These sensors are not part of the stage's own quantities and are stored only on request.
    if (m_readAllSensors) {
        log->addPoint(QStringLiteral("ShearPressure"), pv->shearPressure().toKilopascals(), t);
        log->addPoint(QStringLiteral("ShearDeform"), pv->shearDeform().toMillimeters(), t);
        log->addPoint(QStringLiteral("PorePressureAux"), pv->porePressureAux().toKilopascals(), t);
    }
    log->writeDataRow(log->elapsedTime(t).toMinutes(), QStringLiteral("StaticDeviator"), currentStep());
}

void StaticDeviatorOperation::storeSummaryPoint()
{
    // The names must begin with "Vertical", from which the base builds the three summary series.
    const ProcessVariables *pv = processVariables();
    writeSummaryPoint(QStringLiteral("Vertical"), pv->verticalPressure().toKilopascals(),
                      pv->verticalDeform().toMillimeters(), pv->verticalDeformRelative());
}
