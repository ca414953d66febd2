/*
 * Drives a saturation run by timers and leaves the choice of each step to the derived class.
 * startFirstStep() arms the one-shot next-step timer, whose timeout calls the virtual nextStep();
 * a step time that runs out stores a point and calls nextStep() as well. Scan timeouts and the
 * load frame's state changes go straight to virtual slots. m_currentStep ties these together, as
 * each stored row carries it.
 */
#include "SaturationOperation.h"

#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SaturationRecords.h"
#include "Specimen.h"
#include "Volumeter.h"

#include <QTimer>

#include <cmath>

using namespace Measurements;
using namespace SaturationRecords;

SaturationOperation::SaturationOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_loadFrame(unitsOf(processVariables).loadFrame)
    , m_cellVolumeter(unitsOf(processVariables).cellVolumeter)
    , m_poreVolumeter(unitsOf(processVariables).poreVolumeter)
    , m_scanTimer(makeStepScanTimer())
    , m_durationTimer(new QTimer(this))
    , m_stabilisationTimer(new QTimer(this))
    , m_nextStepTimer(new QTimer(this))
{
    m_durationTimer->setSingleShot(true);
    m_stabilisationTimer->setSingleShot(true);
    // A step's time is its criterion: a coarse timer may end it up to a
    // twentieth early.
    m_durationTimer->setTimerType(Qt::PreciseTimer);
    m_stabilisationTimer->setTimerType(Qt::PreciseTimer);
    // One start gives one step change: a repeating timer would call nextStep() again after each
    // interval.
    m_nextStepTimer->setSingleShot(true);
    connect(m_scanTimer, &QTimer::timeout, this, &SaturationOperation::onScanTimeout);
    connect(m_durationTimer, &QTimer::timeout, this, &SaturationOperation::onDurationTimeout);
    connect(m_nextStepTimer, &QTimer::timeout, this, &SaturationOperation::nextStep);
}

int SaturationOperation::currentStep() const
{
    return m_currentStep;
}

// Sets the number alone; currentStepChanged is not emitted here.
void SaturationOperation::setCurrentStep(int step)
{
    m_currentStep = step;
}

void SaturationOperation::takeUpFailedStep()
{
    stepBackToFailed(m_currentStep);
}

void SaturationOperation::autoModeExit(bool enabled)
{
    m_endOnPause = enabled;
}

bool SaturationOperation::readAllSensorsEnabled() const
{
    return m_readAllSensors;
}

void SaturationOperation::setReadAllSensorsState(bool enable)
{
    m_readAllSensors = enable;
}

// The handle is kept so that disconnectSlots() takes off this one connection and leaves the
// frame's other listeners. Without a load frame it stays empty, and disconnecting it does nothing.
void SaturationOperation::connectSlots()
{
    if (m_loadFrame)
        m_loadFrameConnection = connect(m_loadFrame, &StepperUnit::stateChanged, this,
                                        &SaturationOperation::onLoadFrameStateChanged);
}

void SaturationOperation::disconnectSlots()
{
    disconnect(m_loadFrameConnection);
}

// The two waits add up: a poll period of 1500 ms and a delay of 500 ms bring the first step after
// 2000 ms. Another call before then starts the wait anew.
void SaturationOperation::startFirstStep(int delayMs)
{
    m_nextStepTimer->start(pollPeriod() + delayMs);
}

void SaturationOperation::stopTimers()
{
    m_scanTimer->stop();
    m_durationTimer->stop();
    m_stabilisationTimer->stop();
    m_nextStepTimer->stop();
}

QString SaturationOperation::pressureRefusal(const LoadsBefore &) const
{
    return stepPressuresRefusal(m_cellVolumeter, cellStepPressures());
}

bool SaturationOperation::stopUnits()
{
    stopTimers();
    return true;
}

void SaturationOperation::writeDataPoint()
{
    SaturationRecords::storeDataPoint(*processVariables(), *logger(), m_readAllSensors, m_currentStep);
}

// The band is open and lies on both sides of the target, so a slight overshoot counts as reached.
// A missing unit or a NaN pressure counts as not reached.
bool SaturationOperation::pressureReached(const Volumeter *unit, const Pressure &target)
{
    return unit && std::abs(unit->pressure().toKilopascals() - target.toKilopascals()) < ReachedBandKpa;
}

// The force is the pressure over the specimen's area: 100 kPa on 1000 mm² asks for 100 N. The
// frame gets no command unless both it and the specimen are there.
bool SaturationOperation::setVerticalForce(const Pressure &pressure)
{
    const Specimen *specimen = processVariables()->specimen();
    return m_loadFrame && specimen && m_loadFrame->setForce(pressure.toForce(specimen->area()));
}

void SaturationOperation::onDurationTimeout()
{
    if (!isRunning())
        return;
    logger()->info(tr("Заданный временной интервал закончился"));
    // Stored before nextStep(), which may change m_currentStep: the closing row must carry the
    // number of the step that ended.
    storeDataPoint();
    nextStep();
}
