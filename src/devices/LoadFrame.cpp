/*
 * Binds a force sensor, a deformation sensor, a stepper and a controller into one unit. Sensor
 * readings are converted and kept as the latest force and deformation, and the targets, holds and
 * overload handling work from these and from the unit's state. Aiming itself is left to inherited
 * helpers, which get the target, the present force and a range from the settings. Overloads are
 * counted by the caller, who sets the count before asking for a stop.
 */
#include "LoadFrame.h"

#include "Controller.h"
#include "InstrumentRequest.h"
#include "InstrumentConfig.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Stepper.h"

#include <QDebug>

using Measurements::Force;
using Measurements::Length;

// The order of the list fixes the indexes used throughout: sensor(0) is the force sensor and
// sensor(1) the deformation sensor. Swapping them would zero and read the wrong one.
LoadFrame::LoadFrame(const QString &name, Sensor *forceSensor, Sensor *deformSensor, Stepper *stepper,
                     Controller *controller, QObject *parent)
    : StepperUnit({forceSensor, deformSensor}, stepper, controller, parent)
{
    nameUnit("LoadFrame", name, {stepper, controller, forceSensor, deformSensor});

    connect(forceSensor, &Sensor::valueChanged, this, &LoadFrame::onForceSensorValueChanged);
    connect(deformSensor, &Sensor::valueChanged, this, &LoadFrame::onDeformSensorValueChanged);
}

bool LoadFrame::setForce(Force target)
{
    const double targetN = target.toNewtons();
    if (!isValidTarget(targetN, Q_FUNC_INFO, "targetForce"))
        return refuseTarget(targetN);
    const double maxForceN = maxTarget();
    // Written as a negated <= so that a NaN on either side is refused too, which a plain > would
    // let through. With a limit of 1000 N, 1000 passes and 1000.5 is refused.
    if (!(targetN <= maxForceN)) {
        qDebug().noquote() << Q_FUNC_INFO
                           << tr("stop experiment: targetForce(%1) > maxForce(%2)\n")
                                  .arg(targetN, 0, 'g')
                                  .arg(maxForceN, 0, 'g');
        return refuseTarget(targetN);
    }

    return aimPast(targetN, m_force.toNewtons(), SettingsManager::instance().rangeForceLoadFrame());
}

bool LoadFrame::holdForce()
{
    const double forceN = m_force.toNewtons();
    // A unit already locked at this force is left as it is, without a new command.
    if (isTargetReached(forceN) && state() == Locked)
        return true;
    // The present force becomes the target here, so with no aim side known it has to pass the same
    // check as a target asked for.
    if (aimSide() == AimUnknown && !isValidTarget(forceN, Q_FUNC_INFO, "force"))
        return false;
    return holdAim(forceN, SettingsManager::instance().rangeForceLoadFrame());
}

namespace {

// The sensor's answer handed on as taken, refused or unanswered.
InstrumentFunction::Answered zeroAnswer(Sensor *sensor, LoadFrame::ZeroAnswered answered)
{
    // No callback gives an empty function rather than a wrapper that would call an empty one.
    if (!answered)
        return {};
    // The answer may come after the sensor has been destroyed; the guarded pointer then turns it
    // into Unanswered instead of a call on a dead object.
    const QPointer<Sensor> guarded(sensor);
    return [guarded, answered](int error) {
        answered(guarded ? guarded->commandAnswer(error) : InstrumentFunction::CommandAnswer::Unanswered);
    };
}

} // namespace

bool LoadFrame::setForceZero(ZeroAnswered answered)
{
    return sensor(0)->setZero(zeroAnswer(sensor(0), std::move(answered)));
}

bool LoadFrame::readForce(std::function<void(bool read)> answered)
{
    // Every code but NoError reports false, a bus failure and a request given up alike.
    return sensor(0)->read([answered](int error) {
        if (answered)
            answered(error == int(InstrumentRequest::NoError));
    });
}

void LoadFrame::putForceFirst(bool on)
{
    // Covers the three parts that take part in force control; the deformation sensor keeps its
    // ordinary place in the queue. It lasts until called with false.
    sensor(0)->putFirst(on);
    stepper()->putFirst(on);
    controller()->putFirst(on);
}

bool LoadFrame::hasForceReading() const
{
    return sensor(0)->hasReading();
}

bool LoadFrame::resetForceZero(ZeroAnswered answered)
{
    return sensor(0)->resetZero(zeroAnswer(sensor(0), std::move(answered)));
}

bool LoadFrame::setDeformZero(ZeroAnswered answered)
{
    qDebug().noquote() << logHead() << Q_FUNC_INFO
                       << QStringLiteral("m_deformOffset=%1   m_currentDeform=%2")
                              .arg(m_deformOffset.toMillimeters())
                              .arg(m_deformation.toMillimeters());
    // Taken before the sensor is told to zero, because the next reading replaces m_deformation and
    // may already count from the new zero.
    m_deformOffset = m_deformation;
    const bool ok = sensor(1)->setZero(zeroAnswer(sensor(1), std::move(answered)));
    qDebug().noquote() << logHead() << Q_FUNC_INFO
                       << QStringLiteral("m_deformOffset=%1   success=%2").arg(m_deformOffset.toMillimeters()).arg(ok ? 1 : 0);
    return ok;
}

bool LoadFrame::resetDeformZero()
{
    return sensor(1)->resetZero();
}

double LoadFrame::maxTarget() const
{
    return configuration().maxForce.toNewtons();
}

bool LoadFrame::isTargetReached(double targetN) const
{
    return isWithin(m_force.toNewtons(), targetN, forceToleranceN);
}

void LoadFrame::setOverloadCount(int count)
{
    // Has to be set before stopOnOverload(), which reads 2 as the first stop of an overload and
    // higher counts as repeats. A count of 0 ends the overload and drops the handler, so the next
    // one is stopped by the unit itself unless it is handed over again.
    m_overloadCount = count;
    if (count == 0)
        m_overloadHandler.clear();
}

void LoadFrame::leaveOverloadTo(QObject *handler)
{
    m_overloadHandler = handler;
}

// May be called at each reading while the overload lasts. With a handler set, it emits no error
// and stops only a drive down; without one, the unit stops itself and reports.
void LoadFrame::stopOnOverload()
{
    if (m_overloadHandler) {
        if (m_overloadCount == 2)
            qInfo().noquote() << logHead() << Q_FUNC_INFO
                              << QStringLiteral("overload: the force stays above maxForce(%1); the drive by hand "
                                                "stopped the unit and told the operator, the instrument stays in "
                                                "service")
                                     .arg(configuration().maxForce.toNewtons(), 0, 'g');
        // A drive down whose stop the board has not taken yet (or refused)
        // is stopped again; a drive up, which unloads, runs on.
        if (state() == MovingDown)
            stop();
        return;
    }
    // A drive up (or asked up) unloads the specimen, as a back-off of a load
    // does: it is left to run, where a release or a stop would keep the load.
    // A unit the board reports at rest since the first stop is not stopped
    // again at each reading of a load that stands: one driven (or regulated)
    // again is.
    const bool atRest = !isMotionPending() && state() == Idle;
    // At count 2 even a resting unit gets the stop. At count 3 an idle unit with no motion pending
    // is left alone, while a locked one is released and stopped again.
    if (!isHeadingUp() && (m_overloadCount == 2 || !atRest)) {
        unlock();
        stop();
    }
    // Tied to the count so that a load standing for many readings gives one log entry and one
    // error signal.
    if (m_overloadCount == 2) { // the first stop of this overload
        qCritical().noquote() << logHead() << Q_FUNC_INFO
                              << QStringLiteral("overload: the force stays above maxForce(%1), the unit is stopped")
                                     .arg(configuration().maxForce.toNewtons(), 0, 'g');
        emit errorOccured(OverloadError);
    }
}

void LoadFrame::onForceSensorValueChanged(double forceN)
{
    // Stored before the signal, so that a slot asking this unit for its force gets the new
    // reading.
    m_force = Force::fromNewtons(forceN);
    emit forceChanged(m_force);
}

void LoadFrame::onDeformSensorValueChanged(double deformUm)
{
    // The sensor reports micrometers: a reading of 1500 is kept as 1.5 mm.
    m_deformation = Length::fromMicrometers(deformUm);
    emit deformChanged(m_deformation);
    // Comes last, when the new deformation is stored and announced, so a volume worked out in
    // response uses the current value.
    emit needUpdateVolume();
}
