#include "ConsolidationAltOperation.h"

#include "ConsolidationAltModel.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "LongTimer.h"
#include "ProcessVariables.h"
#include "SaturationRecords.h"
#include "StepCells.h"
#include "Volumeter.h"
#include "TestClock.h"

#include <QTimer>

#include <cmath>

using namespace Measurements;
using SaturationRecords::kilopascals;

namespace {

// The value a series gets while the reading is invalid: its last one, 0 when it has none.
double orLastValue(double value, const Logger &logger, const QString &series)
{
    if (std::isfinite(value))
        return value;
    const double last = logger.lastValue(series);
    return std::isfinite(last) ? last : 0.0;
}

} // namespace

// Only the cell volumeter scaled; every unit still setting a target is
// released at the end; the report gives the whole height change.
ConsolidationAltOperation::ConsolidationAltOperation(LoadFrame *loadFrame, Volumeter *cellVolumeter,
                                                     Volumeter *poreVolumeter, ProcessVariables *processVariables,
                                                     Logger *logger, QObject *parent)
    : CellStepOperation(loadFrame, cellVolumeter, poreVolumeter,
                        {/*poreScaled*/ false, /*poreReleased*/ true, /*intervalClosed*/ false, /*stageReport*/ false},
                        processVariables, logger, parent)
    , m_model(new ConsolidationAltModel(this))
    , m_stabilisationTimer(new LongTimer(this))
{
    connect(m_scanTimer, &QTimer::timeout, this, &ConsolidationAltOperation::onScanTimeout);
    connect(m_durationTimer, &LongTimer::timeout, this, &ConsolidationAltOperation::nextStep);
    connect(m_nextStepTimer, &QTimer::timeout, this, &ConsolidationAltOperation::nextStep);
}

QList<Pressure> ConsolidationAltOperation::cellStepPressures() const
{
    QList<Pressure> pressures;
    for (int i = 0; i < m_model->stepCount(); ++i)
        pressures << m_model->step(i).cellPressure;
    return pressures;
}

AbstractOperation::SanityCheckResult ConsolidationAltOperation::checkSanity() const
{
    SanityCheckResult result;
    checkStepPressures(cellStepPressures(), false, result);
    return result;
}

int ConsolidationAltOperation::stepCount() const
{
    return m_model->stepCount();
}

void ConsolidationAltOperation::setAutoMode(bool enabled)
{
    m_paused = enabled;
}

void ConsolidationAltOperation::connectSlots()
{
    watchUnit(m_loadFrame, &ConsolidationAltOperation::onLoadFrameStateChanged);
    watchUnit(m_cellVolumeter, &ConsolidationAltOperation::onCellVolumeterStateChanged);
}

void ConsolidationAltOperation::disconnectSlots()
{
    unwatchUnits();
}

bool ConsolidationAltOperation::begin()
{
    const bool held = holdPoreLine();
    // The volumes and the deformation count from the start of the stage; a
    // resumed stage, or one run again, goes on counting from there.
    if (m_recordStarted || logger()->continuesEarlierRows())
        return held;
    if (m_poreVolumeter)
        m_poreVolumeter->setPositionZero();
    if (m_cellVolumeter)
        m_cellVolumeter->setPositionZero();
    if (m_loadFrame)
        m_loadFrame->setDeformZero();
    return held;
}

void ConsolidationAltOperation::nextStep()
{
    if (!mayChangeStep())
        return;
    m_scanTimer->restart();
    if (advanceStep(tr("Ступень всестороннего давления %1...")))
        return;
    m_paused = true;
    pause();
}

bool ConsolidationAltOperation::executeCurrentStep()
{
    m_paused = false;
    m_stabilisationTimer->stop();
    m_durationTimer->stop();
    if (!hasStep(m_currentStep) || !m_cellVolumeter)
        return false;
    const ConsolidationAltStep s = m_model->step(m_currentStep);
    if (s.criterion == StepCells::Stabilisation)
        m_stabilisationTimer->start(LongTimer::spanMs(s.stabilisationTime.toMilliseconds()));
    else if (s.criterion == StepCells::Duration)
        m_durationTimer->start(LongTimer::spanMs(s.duration.toMilliseconds()));
    logger()->info(tr("Установка всестороннего давления %1 кПа").arg(kilopascals(s.cellPressure)));
    m_volumeKnownSince = QDateTime();
    processVariables()->beginTransitionInterval();
    if (std::abs((m_cellVolumeter->pressure() - s.cellPressure).toPascals()) <= PresentPressureBandPa
        && m_cellVolumeter->state() == StepperUnit::Locked) {
        // Already there and held: no new target. A volumeter that holds it
        // already reports nothing more, so the step goes on from here.
        onCellVolumeterStateChanged(StepperUnit::Locked);
        return true;
    }
    // A step found near its pressure but not held (a resumed step) is set
    // again to its own pressure: the volumeter aims it as its first setting did.
    return m_cellVolumeter->setPressure(s.cellPressure);
}

void ConsolidationAltOperation::onCellVolumeterStateChanged(int state)
{
    if (state != StepperUnit::Locked || !hasStep(m_currentStep) || !isRunning())
        return;
    logger()->info(tr("Установка ступени всестороннего давления %1 завершена").arg(m_currentStep + 1));
    processVariables()->endTransitionInterval();
    m_volumeKnownSince = TestClock::now();
    const Pressure p = m_model->step(m_currentStep).cellPressure;
    if (isChamberTypeB()) {
        if (!sendVerticalForce(p)) {
            fail();
            return;
        }
        logger()->info(tr("Установка вертикальной нагрузки %1 кПа").arg(kilopascals(p)));
        return;
    }
    if (isLastStep())
        waitForRecording(tr("Ожидание уплотнения ..."));
}

void ConsolidationAltOperation::onLoadFrameStateChanged(int state)
{
    if (state != StepperUnit::Locked || !hasStep(m_currentStep))
        return;
    logger()->info(tr("Установка ступени вертикальной нагрузки %1 завершена").arg(m_currentStep + 1));
    if (isLastStep())
        waitForRecording(tr("Ожидание уплотнения ..."));
}

void ConsolidationAltOperation::onScanTimeout()
{
    if (!scan() || !hasStep(m_currentStep))
        return;
    if (m_model->step(m_currentStep).criterion == StepCells::Stabilisation && !m_stabilisationTimer->isActive()
        && volumeStable())
        nextStep();
}

void ConsolidationAltOperation::onDurationTimeout()
{
    if (!isRunning())
        return;
    logger()->info(tr("Заданный временной интервал закончился"));
    // A scan of this very second is the step's last row already.
    if (!m_scanTimer->rowTimeTaken())
        storeDataPoint();
    nextStep();
}

bool ConsolidationAltOperation::volumeStable() const
{
    const ConsolidationAltStep s = m_model->step(m_currentStep);
    const bool absolute = s.stabilisationType == ConsolidationAltModel::AbsoluteStabilisation;
    if (!absolute && s.stabilisationType != ConsolidationAltModel::RelativeStabilisation)
        return false;
    const ExperimentData *series =
        logger()->curve(absolute ? QStringLiteral("CellVolume") : QStringLiteral("CellVolumeRelative"));
    if (!series || series->isEmpty() || !m_volumeKnownSince.isValid() || !processVariables()->cellVolume().isValid())
        return false;
    // A point stored while the pressure was still set repeats an older volume.
    const ExperimentData::Point before = series->pointBefore(s.stabilisationTime);
    if (!before.isValid() || before.time < m_volumeKnownSince)
        return false;
    const double change = std::abs(series->lastPoint().value - before.value);
    if (absolute)
        return Volume::fromCubicMillimeters(change).toCubicCentimeters() <= s.stabilisationAbsolute.toCubicCentimeters();
    return change <= s.stabilisationRelative;
}

void ConsolidationAltOperation::writeDataPoint()
{
    const ProcessVariables &pv = *processVariables();
    Logger &log = *logger();
    const QDateTime t = TestClock::now();
    log.addPoint(QStringLiteral("CellPressure"), pv.cellPressure().toKilopascals(), t);
    log.addPoint(QStringLiteral("VerticalPressure"), pv.verticalPressure().toKilopascals(), t);
    // While the volume is not known (a pressure change) the curves stay where they were.
    const QString volume = QStringLiteral("CellVolume");
    const QString relative = QStringLiteral("CellVolumeRelative");
    log.addPoint(volume, orLastValue(pv.cellVolume().toCubicMillimeters(), log, volume), t);
    log.addPoint(relative, orLastValue(pv.cellVolumeRelative(), log, relative), t);
    if (m_readAllSensors) {
        storeExtraPoints(t);
        log.addPoint(QStringLiteral("PorePressure"), pv.porePressure().toKilopascals(), t);
    }
    log.writeDataRow(log.elapsedTime(t).toMinutes(), QStringLiteral("ConsolidationAlt"), m_currentStep);
}

void ConsolidationAltOperation::pause()
{
    if (!isRunning())
        return;
    if (m_paused) {
        stop();
        return;
    }
    m_paused = true;
    m_scanTimer->stop();
    logger()->info(tr("Испытание приостановлено"));
}
