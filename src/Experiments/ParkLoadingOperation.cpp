/*
 * Sends a drive to its home end stop in steps that follow the board's answers. begin() asks for
 * the regulator's release, onUnlockTaken() sends the upward move, and a later end-stop report or
 * the timer ends the run; a refused command fails it. Since the answers arrive as signals,
 * connectSlots() has to be in effect for the run to get past the release. m_endStopEvents,
 * m_moveSent and m_driveLeftAlone carry the state between these handlers, and begin() sets all
 * three anew for a run that drives the unit.
 */
#include "ParkLoadingOperation.h"

#include "ForceSeating.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"

#include <QDebug>
#include <QMutexLocker>

ParkLoadingOperation::ParkLoadingOperation(LoadFrame *unit, const QString &unitText,
                                           ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : LoadFrameOperation(unit, processVariables, logger, parent)
    , m_unitText(unitText)
    , m_operationTimer(new QTimer(this))
{
    // Single shot: one start in begin() gives at most one timeout.
    m_operationTimer->setSingleShot(true);
    m_operationTimer->setInterval(OperationTimeoutMs);
}

ParkLoadingOperation *ParkLoadingOperation::forLoadFrame(ProcessVariables *processVariables, Logger *logger,
                                                         QObject *parent)
{
    return new ParkLoadingOperation(unitsOf(processVariables).loadFrame, tr("силовой рамы"), processVariables,
                                    logger, parent);
}

ParkLoadingOperation *ParkLoadingOperation::forShearDevice(ProcessVariables *processVariables, Logger *logger,
                                                           QObject *parent)
{
    return new ParkLoadingOperation(unitsOf(processVariables).shearDevice, tr("срезовой каретки"),
                                    processVariables, logger, parent);
}

// Drives the same shearDevice unit as forShearDevice(); only the wording of the messages differs.
ParkLoadingOperation *ParkLoadingOperation::forSecondLoadFrame(ProcessVariables *processVariables,
                                                               Logger *logger, QObject *parent)
{
    return new ParkLoadingOperation(unitsOf(processVariables).shearDevice, tr("второй силовой рамы"),
                                    processVariables, logger, parent);
}

// UniqueConnection keeps a repeated call from doubling the handlers. Doubled, the first end-stop
// report would be counted twice and could end the run before the drive has moved.
void ParkLoadingOperation::connectSlots()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    if (m_unit) {
        connect(m_unit, &StepperUnit::endstopChanged, this, &ParkLoadingOperation::onLoadFrameEndstopChanged,
                Qt::UniqueConnection);
        connect(m_unit, &StepperUnit::unlockRefused, this, &ParkLoadingOperation::onUnlockRefused,
                Qt::UniqueConnection);
        connect(m_unit, &StepperUnit::unlockTaken, this, &ParkLoadingOperation::onUnlockTaken,
                Qt::UniqueConnection);
        connect(m_unit, &StepperUnit::motionRefused, this, &ParkLoadingOperation::onMotionRefused,
                Qt::UniqueConnection);
    }
    connect(m_operationTimer, &QTimer::timeout, this, &ParkLoadingOperation::onOperationTimerTimeout,
            Qt::UniqueConnection);
}

void ParkLoadingOperation::disconnectSlots()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    if (m_unit) {
        disconnect(m_unit, &StepperUnit::endstopChanged, this, &ParkLoadingOperation::onLoadFrameEndstopChanged);
        disconnect(m_unit, &StepperUnit::unlockRefused, this, &ParkLoadingOperation::onUnlockRefused);
        disconnect(m_unit, &StepperUnit::unlockTaken, this, &ParkLoadingOperation::onUnlockTaken);
        disconnect(m_unit, &StepperUnit::motionRefused, this, &ParkLoadingOperation::onMotionRefused);
    }
    disconnect(m_operationTimer, &QTimer::timeout, this, &ParkLoadingOperation::onOperationTimerTimeout);
}

bool ParkLoadingOperation::begin()
{
    QMutexLocker locker(&m_mutex);
    if (!m_unit)
        return false;

    // Has to be cleared for each run, because stopUnits() leaves the unit alone while it is set.
    m_driveLeftAlone = false;
    // The end-stop report that the subscription repeats at every start tells
    // where the drive was, also after an earlier run has reached the end stop.
    m_endStopEvents = -1;
    const QString name = m_unit->name();
    int speedMmPerMin = 0;
    // For a unit with another name, or without a configuration, the speed stays 0 and the drive is
    // not moved.
    if (name == QLatin1String("loadFrame") || name == QLatin1String("shearDevice")) {
        if (const UnitConfig *config = m_unit->unitConfig())
            speedMmPerMin = config->reducer.maxSpeed;
    }

    // A load held by the regulator is released in any case.
    const bool unlocked = m_unit->unlock();
    // Only a release that was sent leads in here; a failed unlock() goes on to refuseBegin()
    // below, whatever the speed is.
    if (unlocked && speedMmPerMin <= 0) {
        // A zero speed would leave the drive standing until the 120 s bound.
        qWarning().noquote() << tracePrefix(Q_FUNC_INFO) << "no maximum speed for" << name;
        logger()->warning(tr("Не задана максимальная скорость привода: парковка не выполняется"));
        m_driveLeftAlone = true;
        // The zero delay ends the run from the event loop, after begin() has returned true, and
        // not from inside begin().
        QTimer::singleShot(0, this, &AbstractOperation::stop);
        return true;
    }

    // The drive moves once the board has taken the release: a release the
    // board refuses leaves the drive where it stands.
    m_speedMmPerMin = speedMmPerMin;
    // Left set from an earlier run, this flag would make onUnlockTaken() send no move.
    m_moveSent = false;
    m_unit->subscribeStepper(true);
    const bool success = unlocked;
    if (!success)
        return refuseBegin(tr("Команда перевода %1 в исходное положение не отправлена контроллеру.")
                               .arg(m_unitText));
    logger()->info(tr("Перевод %1 в исходное положение...").arg(m_unitText));
    m_operationTimer->start();
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("Перевод %1 в исходное положение... nameUnit=%2    speedSlider=%3    success=%4")
                              .arg(m_unitText, name)
                              .arg(speedMmPerMin)
                              .arg(success);
    return success;
}

void ParkLoadingOperation::onLoadFrameEndstopChanged(int endstops)
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "endstops=" << endstops << "events=" << m_endStopEvents;
    // Bit 0 is the home end stop. With a drive that starts on it, the first report finds -1 and
    // only raises the count to 0; the next report with bit 0 set ends the run.
    if ((endstops & 1) && m_endStopEvents != -1) {
        if (!m_parked)
            logger()->info(tr("Перевод %1 в исходное положение выполнен.").arg(m_unitText));
        m_parked = true;
        m_operationTimer->stop();
        stop();
    }
    ++m_endStopEvents;
}

void ParkLoadingOperation::onOperationTimerTimeout()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    // The chain goes on regardless, but the drive did not report its home position.
    logger()->warning(tr("Концевой выключатель не достигнут за 120 с"));
    // The drive may still be moving up at this point, so it is halted before the run ends.
    m_unit->stop();
    m_operationTimer->stop();
    stop();
}

void ParkLoadingOperation::onUnlockTaken()
{
    // An answer after the run's end, a second answer, or one in a run without a speed must not
    // move the drive.
    if (!isRunning() || m_moveSent || m_driveLeftAlone || m_speedMmPerMin <= 0)
        return;
    // Set before moveUp(), so that an answer arriving during that call cannot send a second move.
    m_moveSent = true;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "the release taken: the drive moves up";
    if (!m_unit->moveUp(Measurements::Speed::fromMillimetersPerMinute(m_speedMmPerMin))) {
        fail(tr("Команда перевода %1 в исходное положение не отправлена контроллеру.").arg(m_unitText));
    }
}

void ParkLoadingOperation::onUnlockRefused()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    // A refusal that arrives after the run has ended must not turn its result into a failure.
    if (!isRunning())
        return;
    fail(refusal(StepperUnit::ReleaseCommand));
}

void ParkLoadingOperation::onMotionRefused()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    if (!isRunning())
        return;
    // The drive stays where the board left it: it would never reach the end stop.
    fail(refusal(StepperUnit::SpeedCommand));
}

QString ParkLoadingOperation::refusal(int command) const
{
    return ForceSeating::commandRefusal(
        ForceSeating::driveCommandName(m_unit, processVariables()->instrument(), command),
        tr("перевод в исходное положение не выполнен"));
}

bool ParkLoadingOperation::stopUnits()
{
    m_operationTimer->stop();
    m_endStopEvents = -1;
    // A run that left the drive alone returned from begin() before subscribing, so there is no
    // subscription to drop and no motion to halt.
    if (!m_unit || m_driveLeftAlone)
        return true;
    m_unit->subscribeStepper(false);
    return m_unit->stop();
}
