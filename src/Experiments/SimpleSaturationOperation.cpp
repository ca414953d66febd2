/*
 * Raises the cell pressure through a table of steps and judges after each one, by the B fitted to
 * the summary points, whether the specimen is saturated. begin() starts the first step, and
 * executeCurrentStep() commands the pressure and starts the timer of the step's criterion.
 * onScanTimeout() stores readings, notices the pressure being reached and closes a settled step
 * through nextStep(), which records the summary point and then advances, pauses or completes.
 * m_currentStep indexes the table throughout, so it is checked against the step count before a
 * step is read.
 */
#include "SimpleSaturationOperation.h"

#include "Controller.h"
#include "GlobalHelper.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SaturationRecords.h"
#include "SetupKeys.h"
#include "Specimen.h"
#include "StepCells.h"
#include "SteppedPressuriseModel.h"
#include "Volumeter.h"

#include <QDebug>
#include <QTimer>

#include <cmath>

using namespace Measurements;
using namespace SaturationRecords;

SimpleSaturationOperation::SimpleSaturationOperation(ProcessVariables *processVariables, Logger *logger,
                                                     QObject *parent)
    : SaturationOperation(processVariables, logger, parent)
    , m_model(new SteppedPressuriseModel(volumeterMaxPressure(cellVolumeter()), volumeterMaxPressure(poreVolumeter()), this))
{
}

QList<Pressure> SimpleSaturationOperation::cellStepPressures() const
{
    QList<Pressure> pressures;
    for (int i = 0; i < m_model->stepCount(); ++i)
        pressures << m_model->step(i).cellPressure;
    return pressures;
}

AbstractOperation::SanityCheckResult SimpleSaturationOperation::checkSanity() const
{
    SanityCheckResult result;
    if (m_model->stepCount() == 0) {
        result.error = true;
        result.messages << tr("Не задано ни одной ступени (метод ВФС)");
        return result;
    }
    const Pressure maximum = volumeterMaxPressure(cellVolumeter());
    for (int i = 0; i < m_model->stepCount(); ++i) {
        const Pressure p = m_model->step(i).cellPressure;
        // Zero and negative pressures are refused, while the volumeter's maximum itself still
        // passes. The loop goes on after a bad step, so the operator sees them all at once,
        // numbered from 1.
        if (!(p > Pressure(0.0)) || p > maximum) {
            result.error = true;
            result.messages << tr("Недопустимое значение %1 кПа на ступени %2").arg(kilopascals(p)).arg(i + 1);
        }
    }
    return result;
}

void SimpleSaturationOperation::setSkemptonCheckEnabled(bool enabled)
{
    m_skemptonCheckEnabled = enabled;
}

// Has to be set before begin(), which reads the flag and clears it, so it counts for one run.
void SimpleSaturationOperation::setRestoredState(bool set)
{
    m_restoredState = set;
}

bool SimpleSaturationOperation::begin()
{
    ProcessVariables *pv = processVariables();
    pv->setSaturationStarted(true);
    Volumeter *cell = cellVolumeter();
    // A resumed run finds the cell held at its step's pressure by the
    // regulator and the volume counted from the run's start: both stay, the
    // step re-applies its own pressure.
    if (m_restoredState || logger()->continuesEarlierRows()) {
        m_restoredState = false; // a later run starts afresh
        startFirstStep(SimpleFirstStepDelayMs);
        return true;
    }
    // Neither volumeter holds a pressure while the cell steps run.
    if (cell)
        cell->unlock();
    if (poreVolumeter())
        poreVolumeter()->unlock();
    // The cell volume counts from here.
    const bool begun = cell && cell->setPositionZero();
    // Without a cell volumeter, or when zeroing its position fails, no step starts and begin()
    // reports failure.
    if (begun)
        startFirstStep(SimpleFirstStepDelayMs);
    return begun;
}

void SimpleSaturationOperation::nextStep()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "step" << m_currentStep;
    // Outside a run a step change would load the cell with nothing to stop it.
    if (!isRunning())
        return;
    // Checked before anything is stored: while the connection is down the step is neither recorded
    // nor advanced, and the timer is armed for another try.
    if (isConnectionLost()) {
        nextStepTimer()->start(ConnectionRetryMs);
        return;
    }
    scanTimer()->restart();
    // Has to come before the fit, which reads the last summary points and needs this step's among
    // them.
    storeSummaryPoint(*processVariables(), *logger());
    const bool reached = updateAndCheckBeta(FitPointCount, ReachedTolerance);
    // With 5 steps the indices run from 0 to 4: at 3 a step is left, at 4 none, and an unreached B
    // then leads to pause().
    const bool stepLeft = m_currentStep < m_model->stepCount() - 1;
    if (!reached) {
        if (stepLeft)
            advance();
        else
            pause();
        return;
    }
    // With the check on, a sufficient B ends the stage even if steps remain. With it off, the
    // remaining steps are still run and the stage completes after the last.
    if (m_skemptonCheckEnabled) {
        complateOperation();
        return;
    }
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "Завершение по Скемптону отключено";
    if (stepLeft) {
        advance();
        return;
    }
    logger()->info(tr("Нет ступеней для выполнения ВФС"));
    complateOperation();
}

void SimpleSaturationOperation::advance()
{
    ++m_currentStep;
    // The signal carries the index from 0, the log line the number from 1.
    emit currentStepChanged(m_currentStep);
    logger()->info(tr("Ступень всестороннего давления %1 ...").arg(m_currentStep + 1));
    if (!executeCurrentStep())
        fail();
}

bool SimpleSaturationOperation::executeCurrentStep()
{
    // A timer left from the step before would otherwise end the new step early.
    stabilisationTimer()->stop();
    durationTimer()->stop();
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount() || !cellVolumeter())
        return false;
    // Every step waits for its own pressure, however the step before ended.
    m_stepPressurePending = true;
    const SteppedPressuriseStep s = m_model->step(m_currentStep);
    logger()->info(tr("Установка всестороннего давления %1 кПа ...").arg(kilopascals(s.cellPressure)));
    // The time runs from the pressure command, not from the moment the pressure is reached. For
    // stabilisation it is the least wait before onScanTimeout() starts testing the pore pressure.
    if (s.criterion == StepCells::Stabilisation)
        stabilisationTimer()->start(timerMs(s.stabilisationTime));
    else if (s.criterion == StepCells::Duration)
        durationTimer()->start(timerMs(s.duration));
    // Opened before the command, so the volume moved by the pressure change falls inside the
    // interval. It is closed in onStepPressureReached() or, when a vertical load follows, in
    // onLoadFrameStateChanged().
    processVariables()->beginTransitionInterval();
    return cellVolumeter()->setPressure(s.cellPressure);
}

bool SimpleSaturationOperation::onStepPressureReached()
{
    ProcessVariables *pv = processVariables();
    const InstrumentConfig *config = pv->instrumentConfig();
    // Only a TypeB chamber needs a vertical load to follow the cell pressure. Any other type, or
    // no configuration, closes the interval at once; for TypeB it stays open until the load frame
    // locks.
    if (!config || config->chamber.triaxialChamberType != int(ChamberType::TypeB)) {
        pv->endTransitionInterval();
        return true;
    }
    const Pressure p = m_model->step(m_currentStep).cellPressure;
    if (!setVerticalForce(p))
        return false;
    logger()->info(tr("Установка вертикальной нагрузки %1 кПа ...").arg(kilopascals(p)));
    return true;
}

void SimpleSaturationOperation::onScanTimeout()
{
    if (!isRunning())
        return;
    // A scan that could not be stored does not move the step on.
    if (!storeScan(scanTimer()))
        return;
    scanTimer()->advance();
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return;
    const SteppedPressuriseStep s = m_model->step(m_currentStep);
    // The flag lets the scan act once per step on reaching the pressure, though later scans find
    // it reached as well.
    if (m_stepPressurePending && pressureReached(cellVolumeter(), s.cellPressure)) {
        logger()->info(tr("Установка ступени всестороннего давления %1 выполнена").arg(m_currentStep + 1));
        m_stepPressurePending = false;
        if (!onStepPressureReached()) {
            fail();
            return;
        }
    }
    // The timer was started with the same stabilisationTime that serves here as the window.
    // Testing only after it has run out keeps the readings of the step before out of the
    // comparison.
    if (s.criterion == StepCells::Stabilisation && !stabilisationTimer()->isActive()
        && porePressureSettled(*logger(), s.stabilisationType, s.stabilisationAbsolute, s.stabilisationRelative,
                               s.stabilisationTime)) {
        m_stepPressurePending = true;
        nextStep();
    }
}

// Locked means the vertical load is set, which closes the interval executeCurrentStep() opened.
void SimpleSaturationOperation::onLoadFrameStateChanged(int state)
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << StepperUnit::stateName(state);
    if (state != StepperUnit::Locked)
        return;
    logger()->info(tr("Установка ступени вертикальной нагрузки %1 выполнена").arg(m_currentStep + 1));
    processVariables()->endTransitionInterval();
}

void SimpleSaturationOperation::onCellVolumeterStateChanged(int state)
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << StepperUnit::stateName(state);
    // The volumeter can change state outside a step too, and onStepPressureReached() reads the
    // step's record, so the index is checked first.
    if (state != StepperUnit::Locked || m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return;
    logger()->info(tr("Установка ступени всестороннего давления %1 выполнена").arg(m_currentStep + 1));
    if (!onStepPressureReached())
        fail();
}

bool SimpleSaturationOperation::updateAndCheckBeta(int pointCount, double tolerance)
{
    const std::optional<BLine> line = fitBLine(*logger(), pointCount);
    // No line counts as not reached, so the first steps, with too few summary points, go on to the
    // next pressure.
    if (!line)
        return false;
    const double b = line->b;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << QStringLiteral("params.first=%1").arg(line->slope)
                       << QStringLiteral("params.second=%1").arg(line->intercept) << QStringLiteral("B=%1").arg(b)
                       << QStringLiteral("x1=%1").arg(line->x1) << QStringLiteral("y1=%1").arg(line->y1)
                       << QStringLiteral("x2=%1").arg(line->x2) << QStringLiteral("y2=%1").arg(line->y2);
    plotBLine(*logger(), *line, tracePrefix(Q_FUNC_INFO));
    emit betaRecalculated(b);
    // Only warns: the value returned below does not depend on it.
    if (b > SuspiciousB)
        warnOperator(this, *logger(), tr("Высокое значение порового давления, проверте герметичность образца"));
    // The second test accepts a B on either side of 1: with a tolerance of 0.05, a B of 0.96 is
    // 0.04 away and passes. The first accepts whatever lies above ReachedB, however far from 1.
    return b > ReachedB || std::abs(1.0 - b) <= tolerance;
}

// Works in two calls: the first stops the scan and the step time but leaves the operation running,
// the second ends it with a successful result.
void SimpleSaturationOperation::pause()
{
    if (!isRunning())
        return;
    if (!m_endOnPause) {
        m_endOnPause = true;
        // Settling is tested only on a scan, so stopping the scan also keeps a stabilisation step
        // from ending by itself.
        scanTimer()->stop();
        // A step time still running would end the pause by itself.
        durationTimer()->stop();
        logger()->info(tr("Испытание приостановлено"));
        return;
    }
    ProcessVariables *pv = processVariables();
    const OperationResult result = OperationResult::success().insert(
        QStringLiteral("CellPressureEffective"), QVariant::fromValue(pv->differentialPressure()));
    // Written before finish(), so the pore pressure is already in the set-up object when the
    // operation ends.
    writeExperimentValue(*pv, SetupKeys::VfsPorePressure, pv->porePressure().toKilopascals());
    finish(result);
}

// Ends with stopMainPhase() rather than the plain success of pause(), so the result tells a
// reached saturation from an operator's end.
void SimpleSaturationOperation::complateOperation()
{
    scanTimer()->stop();
    logger()->info(tr("Водонасыщение методом ВФС достигнуто"));
    ProcessVariables *pv = processVariables();
    writeExperimentValue(*pv, SetupKeys::VfsPorePressure, pv->porePressure().toKilopascals());
    finish(OperationResult::stopMainPhase());
}

bool SimpleSaturationOperation::stopUnits()
{
    SaturationOperation::stopUnits();
    Volumeter *cell = cellVolumeter();
    // Only a volumeter still setting its pressure is released and stopped; in another state it is
    // left to what the base class did.
    if (cell && cell->state() == StepperUnit::Setting) {
        cell->unlock();
        cell->stop();
    }
    return true;
}

bool SimpleSaturationOperation::setSpeedScaling(bool enable)
{
    Volumeter *cell = cellVolumeter();
    if (!cell)
        return false;
    // Enabling takes the factor from the volumeter's configuration, disabling resets it.
    return enable ? cell->setSpeedScaling(volumeterPidScaling(cell)) : cell->resetSpeedScaling();
}
