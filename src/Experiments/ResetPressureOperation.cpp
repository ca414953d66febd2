/*
 * Brings a volumeter's pressure down to zero, and switches the drainage through the pore
 * volumeter. A reset sends one zero target, then polls the pressure until it falls below the
 * threshold or the time limit runs out; a refused command fails the run instead. The drainage
 * switch sends a single command and ends itself from the event loop. Both report through begin()
 * whether the start was accepted.
 */
#include "ResetPressureOperation.h"

#include "Controller.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Volumeter.h"

#include <QDebug>

using namespace Measurements;

namespace {

// A pressure of at most this many thresholds needs no unloading.
constexpr double NothingToUnloadFactor = 2.0;
constexpr double ResetSpeedScaling = 200.0;

} // namespace

// ---- ResetPressureOperation

ResetPressureOperation::ResetPressureOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
{
    m_pollTimer.setInterval(PollIntervalMs);
    m_timeLimitTimer.setSingleShot(true);
    m_timeLimitTimer.setInterval(TimeLimitMs);
    connect(&m_timeLimitTimer, &QTimer::timeout, this, &ResetPressureOperation::onTimeLimit);
}

ResetPressureOperation *ResetPressureOperation::forCellVolumeter(ProcessVariables *processVariables, Logger *logger,
                                                                 QObject *parent)
{
    return forVolumeter(unitsOf(processVariables).cellVolumeter, tr("всестороннего давления"), processVariables,
                        logger, parent);
}

ResetPressureOperation *ResetPressureOperation::forPoreVolumeter(ProcessVariables *processVariables, Logger *logger,
                                                                 QObject *parent)
{
    return forVolumeter(unitsOf(processVariables).poreVolumeter, tr("порового давления"), processVariables, logger,
                        parent);
}

ResetPressureOperation *ResetPressureOperation::forVolumeter(Volumeter *volumeter, const QString &name,
                                                             ProcessVariables *processVariables, Logger *logger,
                                                             QObject *parent)
{
    // The volumeter is stored as it comes, null included; begin() and setSpeedScaling() then
    // answer false.
    auto *operation = new ResetPressureOperation(processVariables, logger, parent);
    operation->m_volumeter = volumeter;
    operation->m_volumeterName = name;
    return operation;
}

bool ResetPressureOperation::needsUnloading(Pressure pressure)
{
    // An invalid reading counts as nothing to unload. The doubled threshold leaves a gap between
    // starting and finishing: were the threshold 5 kPa, 10 kPa would need no reset, while 11 kPa
    // would start one that lasts until the pressure is below 5.
    return pressure.isValid() && pressure > Pressure::fromKilopascals(UnloadThresholdKpa) * NothingToUnloadFactor;
}

bool ResetPressureOperation::begin()
{
    if (!m_volumeter)
        return false;
    const Pressure pressure = m_volumeter->pressure();
    if (!pressure.isValid() || pressure <= m_unloadThreshold * NothingToUnloadFactor) {
        // Nothing to unload is a success: the run ends before a command is sent or a timer
        // started.
        logger()->info(tr("Волюмометр %1 не нуждается в разгрузке.").arg(m_volumeterName));
        stop();
        return true;
    }
    // The board refusing the zero target or its lock leaves the pressure on
    // the specimen: the end is not done, and the operator is told so.
    m_refusalWatch = connect(m_volumeter, &StepperUnit::commandRefused, this, [this](int command) {
        // A refusal arriving once the run is over must not fail it.
        if (!isRunning())
            return;
        fail(ForceSeating::commandRefusal(
            ForceSeating::driveCommandName(m_volumeter, processVariables()->instrument(), command),
            tr("сброс давления не выполнен")));
    });
    // Sent after the watch is connected, so a refusal signalled during this very call is caught
    // too.
    if (!m_volumeter->setPressure(Pressure::fromPascals(0.0)))
        return false;
    logger()->info(tr("Сброс %1 ...").arg(m_volumeterName));
    // The limit belongs to this run: every end stops it (stopUnits), so the
    // shot of an earlier run never ends a later one.
    m_timeLimitTimer.start();
    // This connection outlives the run. Without UniqueConnection a second begin() on the same
    // object would add another, and each tick would poll twice.
    connect(&m_pollTimer, &QTimer::timeout, this, &ResetPressureOperation::onPollTimeout, Qt::UniqueConnection);
    m_pollTimer.start(PollIntervalMs);
    return true;
}

void ResetPressureOperation::onPollTimeout()
{
    if (isRunning() && m_volumeter->pressure() < m_unloadThreshold)
        stopOperation();
}

void ResetPressureOperation::stopOperation()
{
    // Keeps a repeated call from logging the success a second time.
    if (!isRunning())
        return;
    logger()->info(tr("Сброс %1 выполнен.").arg(m_volumeterName));
    m_pollTimer.stop();
    stop();
}

// The volumeter did not come down in time: the run still ends with success
// (the chains rely on it), but the operator learns the pressure left.
void ResetPressureOperation::onTimeLimit()
{
    if (!isRunning())
        return;
    // The text states the 10 minutes itself, so a change of TimeLimitMs has to be made here as
    // well.
    logger()->warning(tr("Сброс %1 не завершён за 10 минут: давление %2 кПа")
                          .arg(m_volumeterName)
                          .arg(m_volumeter->pressure().toKilopascals(), 0, 'g', 6));
    m_pollTimer.stop();
    stop();
}

// The volumeter keeps its zero target.
bool ResetPressureOperation::stopUnits()
{
    // begin() makes this connection anew each run, and Qt cannot keep a lambda connection unique,
    // so one left standing would add up with the next.
    disconnect(m_refusalWatch);
    m_timeLimitTimer.stop();
    // Stopped here too, since a run can end without passing through stopOperation() or
    // onTimeLimit().
    m_pollTimer.stop();
    return true;
}

// Independent of the run: neither begin() nor stopUnits() touches the scaling, so whoever turns it
// on has to turn it off.
bool ResetPressureOperation::setSpeedScaling(bool on)
{
    if (!m_volumeter)
        return false;
    return on ? m_volumeter->setSpeedScaling(ResetSpeedScaling) : m_volumeter->resetSpeedScaling();
}

// ---- DrainageSelectOperation

DrainageSelectOperation::DrainageSelectOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
{
}

void DrainageSelectOperation::setType(int type)
{
    // Read only in begin(), so a change during a run waits for the next start.
    m_drainageType = type;
}

// Nothing to follow here: the end comes from the shot queued in begin().
void DrainageSelectOperation::connectSlots() {}

void DrainageSelectOperation::disconnectSlots() {}

bool DrainageSelectOperation::begin()
{
    Volumeter *pore = unitsOf(processVariables()).poreVolumeter;
    if (!pore)
        return false;
    bool accepted = false;
    switch (m_drainageType) {
    case Drained:
        if (m_waitForAnisotropy) {
            logger()->info(tr("Ожидание анизотропии дренирование выключено."));
            // Only the regulator lets go; the unit's state stays as it is.
            accepted = pore->controller() && pore->controller()->unlock();
        } else {
            logger()->info(tr("Дренирование включено."));
            // Drained means the pore volumeter holds its pressure; undrained, below, lets the
            // whole unit go.
            accepted = pore->holdPressure();
        }
        break;
    case Undrained:
        logger()->info(tr("Дренирование выключено."));
        accepted = pore->unlock();
        break;
    default:
        // An unknown type sends no command and refuses the start.
        qWarning().noquote() << tracePrefix(Q_FUNC_INFO) << "unknown drainage type" << m_drainageType;
        return false;
    }
    // Deferred so that begin() returns its result before the run ends. A refused command queues no
    // stop, and the shot is dropped if the operation is destroyed first.
    if (accepted)
        QTimer::singleShot(0, this, &AbstractOperation::stop);
    return accepted;
}
