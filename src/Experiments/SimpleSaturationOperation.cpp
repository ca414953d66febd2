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
    : AbstractOperation(processVariables, logger, parent)
    , m_loadFrame(unitsOf(processVariables).loadFrame)
    , m_cellVolumeter(unitsOf(processVariables).cellVolumeter)
    , m_poreVolumeter(unitsOf(processVariables).poreVolumeter)
    , m_model(new SteppedPressuriseModel(volumeterMaxPressure(m_cellVolumeter), volumeterMaxPressure(m_poreVolumeter), this))
    , m_scanTimer(new IncrementalTimer(this))
    , m_durationTimer(new QTimer(this))
    , m_stabilisationTimer(new QTimer(this))
    , m_nextStepTimer(new QTimer(this))
{
    m_durationTimer->setSingleShot(true);
    m_stabilisationTimer->setSingleShot(true);
    m_nextStepTimer->setSingleShot(true);
    connect(m_scanTimer, &QTimer::timeout, this, &SimpleSaturationOperation::onScanTimeout);
    connect(m_durationTimer, &QTimer::timeout, this, &SimpleSaturationOperation::onDurationTimeout);
    connect(m_nextStepTimer, &QTimer::timeout, this, &SimpleSaturationOperation::nextStep);
}

AbstractOperation::SanityCheckResult SimpleSaturationOperation::checkSanity() const
{
    SanityCheckResult result;
    if (m_model->stepCount() == 0) {
        result.error = true;
        result.messages << tr("Не задано ни одной ступени (метод ВФС)");
        return result;
    }
    const Pressure maximum = volumeterMaxPressure(m_cellVolumeter);
    for (int i = 0; i < m_model->stepCount(); ++i) {
        const Pressure p = m_model->step(i).cellPressure;
        if (!(p > Pressure(0.0)) || p > maximum) {
            result.error = true;
            result.messages << tr("Недопустимое значение %1 кПа на ступени %2").arg(kilopascals(p)).arg(i + 1);
        }
    }
    return result;
}

int SimpleSaturationOperation::currentStep() const
{
    return m_currentStep;
}

void SimpleSaturationOperation::setCurrentStep(int step)
{
    m_currentStep = step;
}

void SimpleSaturationOperation::setSkemptonCheckEnabled(bool enabled)
{
    m_skemptonCheckEnabled = enabled;
}

void SimpleSaturationOperation::autoModeExit(bool enabled)
{
    m_exitOnPause = enabled;
}

void SimpleSaturationOperation::setRestoredState(bool set)
{
    m_restoredState = set;
}

bool SimpleSaturationOperation::readAllSensorsEnabled() const
{
    return m_readAllSensors;
}

void SimpleSaturationOperation::setReadAllSensorsState(bool enable)
{
    m_readAllSensors = enable;
}

void SimpleSaturationOperation::connectSlots()
{
    if (m_loadFrame)
        m_loadFrameConnection = connect(m_loadFrame, &StepperUnit::stateChanged, this,
                                        &SimpleSaturationOperation::onLoadFrameStateChanged);
}

void SimpleSaturationOperation::disconnectSlots()
{
    disconnect(m_loadFrameConnection);
}

bool SimpleSaturationOperation::begin()
{
    ProcessVariables *pv = processVariables();
    pv->setSaturationStarted(true);
    // Neither volumeter holds a pressure while the cell steps run.
    if (m_cellVolumeter)
        m_cellVolumeter->unlock();
    if (m_poreVolumeter)
        m_poreVolumeter->unlock();
    // The cell volume counts from here, unless the run resumes an earlier one.
    const bool begun = m_restoredState || (m_cellVolumeter && m_cellVolumeter->setPositionZero());
    if (begun) {
        const InstrumentConfig *config = pv->instrumentConfig();
        const int pollPeriod = config ? config->pollPeriodPort : InstrumentConfig().pollPeriodPort;
        m_nextStepTimer->start(pollPeriod + SimpleFirstStepDelayMs);
    }
    return begun;
}

void SimpleSaturationOperation::nextStep()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "step" << m_currentStep;
    // Outside a run a step change would load the cell with nothing to stop it.
    if (!isRunning())
        return;
    if (isConnectionLost()) {
        m_nextStepTimer->start(ConnectionRetryMs);
        return;
    }
    m_scanTimer->restart();
    storeSummaryPoint(*processVariables(), *logger());
    const bool reached = updateAndCheckBeta(FitPointCount, ReachedTolerance);
    const bool stepLeft = m_currentStep < m_model->stepCount() - 1;
    if (!reached) {
        if (stepLeft)
            advance();
        else
            pause();
        return;
    }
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
    emit currentStepChanged(m_currentStep);
    logger()->info(tr("Ступень всестороннего давления %1 ...").arg(m_currentStep + 1));
    if (!executeCurrentStep())
        fail();
}

bool SimpleSaturationOperation::executeCurrentStep()
{
    m_stabilisationTimer->stop();
    m_durationTimer->stop();
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount() || !m_cellVolumeter)
        return false;
    // Every step waits for its own pressure, however the step before ended.
    m_stepPressurePending = true;
    const SteppedPressuriseStep s = m_model->step(m_currentStep);
    logger()->info(tr("Установка всестороннего давления %1 кПа ...").arg(kilopascals(s.cellPressure)));
    if (s.criterion == StepCells::Stabilisation)
        m_stabilisationTimer->start(timerMs(s.stabilisationTime));
    else if (s.criterion == StepCells::Duration)
        m_durationTimer->start(timerMs(s.duration));
    processVariables()->beginTransitionInterval();
    return m_cellVolumeter->setPressure(s.cellPressure);
}

bool SimpleSaturationOperation::onStepPressureReached()
{
    ProcessVariables *pv = processVariables();
    const InstrumentConfig *config = pv->instrumentConfig();
    if (!config || config->chamber.triaxialChamberType != 1) {
        pv->endTransitionInterval();
        return true;
    }
    const Pressure p = m_model->step(m_currentStep).cellPressure;
    const Specimen *specimen = pv->specimen();
    if (!m_loadFrame || !specimen || !m_loadFrame->setForce(p.toForce(specimen->area())))
        return false;
    logger()->info(tr("Установка вертикальной нагрузки %1 кПа ...").arg(kilopascals(p)));
    return true;
}

void SimpleSaturationOperation::onScanTimeout()
{
    if (!isRunning() || isConnectionLost())
        return;
    ProcessVariables *pv = processVariables();
    storeDataPoint(*pv, *logger(), m_readAllSensors, m_currentStep);
    m_scanTimer->advance();
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return;
    const SteppedPressuriseStep s = m_model->step(m_currentStep);
    if (m_stepPressurePending && m_cellVolumeter
        && std::abs(m_cellVolumeter->pressure().toKilopascals() - s.cellPressure.toKilopascals()) < ReachedBandKpa) {
        logger()->info(tr("Установка ступени всестороннего давления %1 выполнена").arg(m_currentStep + 1));
        m_stepPressurePending = false;
        if (!onStepPressureReached()) {
            fail();
            return;
        }
    }
    if (s.criterion == StepCells::Stabilisation && !m_stabilisationTimer->isActive()
        && porePressureSettled(*logger(), s.stabilisationType, s.stabilisationAbsolute, s.stabilisationRelative,
                               s.stabilisationTime)) {
        m_stepPressurePending = true;
        nextStep();
    }
}

void SimpleSaturationOperation::onDurationTimeout()
{
    if (!isRunning())
        return;
    logger()->info(tr("Заданный временной интервал закончился"));
    if (!isConnectionLost())
        storeDataPoint(*processVariables(), *logger(), m_readAllSensors, m_currentStep);
    nextStep();
}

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
    if (state != StepperUnit::Locked || m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return;
    logger()->info(tr("Установка ступени всестороннего давления %1 выполнена").arg(m_currentStep + 1));
    if (!onStepPressureReached())
        fail();
}

bool SimpleSaturationOperation::updateAndCheckBeta(int pointCount, double tolerance)
{
    const std::optional<BLine> line = fitBLine(*logger(), pointCount);
    if (!line)
        return false;
    const double b = line->b;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << QStringLiteral("params.first=%1").arg(line->slope)
                       << QStringLiteral("params.second=%1").arg(line->intercept) << QStringLiteral("B=%1").arg(b)
                       << QStringLiteral("x1=%1").arg(line->x1) << QStringLiteral("y1=%1").arg(line->y1)
                       << QStringLiteral("x2=%1").arg(line->x2) << QStringLiteral("y2=%1").arg(line->y2);
    plotBLine(*logger(), *line, tracePrefix(Q_FUNC_INFO));
    emit betaRecalculated(b);
    if (b > SuspiciousB)
        warnOperator(this, *logger(), tr("Высокое значение порового давления, проверте герметичность образца"));
    return b > ReachedB || std::abs(1.0 - b) <= tolerance;
}

void SimpleSaturationOperation::pause()
{
    if (!isRunning())
        return;
    if (!m_exitOnPause) {
        m_exitOnPause = true;
        m_scanTimer->stop();
        // A step time still running would end the pause by itself.
        m_durationTimer->stop();
        logger()->info(tr("Испытание приостановлено"));
        return;
    }
    ProcessVariables *pv = processVariables();
    const OperationResult result = OperationResult::success().insert(
        QStringLiteral("CellPressureEffective"), QVariant::fromValue(pv->differentialPressure()));
    writeExperimentValue(*pv, SetupKeys::VfsPorePressure, pv->porePressure().toKilopascals());
    finish(result);
}

void SimpleSaturationOperation::complateOperation()
{
    m_scanTimer->stop();
    logger()->info(tr("Водонасыщение методом ВФС достигнуто"));
    ProcessVariables *pv = processVariables();
    writeExperimentValue(*pv, SetupKeys::VfsPorePressure, pv->porePressure().toKilopascals());
    finish(OperationResult::stopMainPhase());
}

bool SimpleSaturationOperation::stopUnits()
{
    m_durationTimer->stop();
    m_stabilisationTimer->stop();
    m_scanTimer->stop();
    m_nextStepTimer->stop();
    if (m_cellVolumeter && m_cellVolumeter->state() == StepperUnit::Setting) {
        m_cellVolumeter->unlock();
        m_cellVolumeter->stop();
    }
    return true;
}

bool SimpleSaturationOperation::setSpeedScaling(bool enable)
{
    if (!m_cellVolumeter)
        return false;
    return enable ? m_cellVolumeter->setSpeedScaling(volumeterPidScaling(m_cellVolumeter))
                  : m_cellVolumeter->resetSpeedScaling();
}
