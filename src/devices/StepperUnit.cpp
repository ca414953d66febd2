#include "StepperUnit.h"

#include "Controller.h"
#include "InstrumentConfig.h"
#include "InstrumentRequest.h"
#include "Sensor.h"
#include "Stepper.h"
#include "TestClock.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <utility>

using Measurements::Length;
using Measurements::Speed;

StepperUnit::StepperUnit(const QList<Sensor *> &sensors, Stepper *stepper, Controller *controller, QObject *parent)
    : SensorUnit(sensors, parent), m_controller(controller), m_stepper(stepper)
{
    connect(m_stepper, &Stepper::positionChanged, this, &StepperUnit::onStepperPositionChanged);
    connect(m_stepper, &Stepper::statusChanged, this, &StepperUnit::onStepperStatusChanged);
    connect(m_controller, &Controller::statusChanged, this, &StepperUnit::onControllerStatusChanged);
    connect(m_controller, &Controller::statusRead, this, &StepperUnit::onControllerStatusRead);
    connect(m_stepper, &Stepper::errorOccured, this, &StepperUnit::onFunctionErrorOccured);
    connect(m_controller, &Controller::errorOccured, this, &StepperUnit::onFunctionErrorOccured);
    QList<InstrumentFunction *> functions{m_stepper, m_controller};
    for (Sensor *sensor : sensors)
        functions << sensor;
    for (InstrumentFunction *function : functions)
        connect(function, &InstrumentFunction::readSucceeded, this, &StepperUnit::onBoardAnswered);
}

const UnitConfig &StepperUnit::configuration() const
{
    static const UnitConfig defaults{QString()};
    const UnitConfig *config = unitConfig();
    return config ? *config : defaults;
}

Length StepperUnit::stepDistance() const
{
    return configuration().reducer.stepDistance;
}

Length StepperUnit::distance() const
{
    return configuration().distance;
}

int StepperUnit::direction() const
{
    return configuration().direction;
}

bool StepperUnit::isValidTarget(double value, const char *function, const char *quantity) const
{
    if (value >= 0.0)
        return true;
    qWarning().noquote() << logHead() << function
                         << QStringLiteral("refused: %1(%2) is not a valid target").arg(QLatin1String(quantity)).arg(value, 0, 'g');
    return false;
}

bool StepperUnit::refuseTarget(double target)
{
    emit targetRefused(target, maxTarget());
    return false;
}

namespace {

// Targets of one step are computed the same way each time; a rounding apart
// is still the same target.
bool isSameTarget(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a));
}

} // namespace

bool StepperUnit::aimPast(double target, double current, double band)
{
    // A side restored without its target tells how the load the board holds
    // now was approached: it names the side only of a target the reading
    // stands at, within the band (or when the reading is not known yet); a
    // target away from the reading is approached from where the reading is.
    const bool restoredHere = std::isnan(m_aimTarget) && !(std::abs(current - target) > band);
    const bool known = m_aimSide != AimUnknown && (restoredHere || isSameTarget(target, m_aimTarget));
    const int side = known ? m_aimSide : current < target ? AimAbove : AimBelow;
    // Pressures and forces are not negative: a release is aimed at zero; and
    // the aim never goes past what the unit can take.
    if (!setTarget(std::clamp(target + side * band, 0.0, std::max(0.0, maxTarget()))))
        return false;
    m_aimTarget = target;
    m_aimSide = side;
    setLevelTarget(target);
    return true;
}

bool StepperUnit::holdAim(double current, double band)
{
    if (m_aimSide != AimUnknown && !std::isnan(m_aimTarget))
        return aimPast(m_aimTarget, current, band);
    if (!setTarget(current))
        return false;
    // Held where it is: a side restored for a step set again is spent.
    m_aimSide = AimUnknown;
    return true;
}

void StepperUnit::restoreAimSide(int side)
{
    if (side != AimAbove && side != AimBelow)
        return;
    m_aimTarget = std::numeric_limits<double>::quiet_NaN();
    m_aimSide = side;
}

bool StepperUnit::isWithin(double current, double target, double tolerance)
{
    if (std::isnan(current) || std::isnan(target))
        return false;
    return std::abs(current - target) <= tolerance;
}

void StepperUnit::nameUnit(const char *kind, const QString &name, const QList<UnitNameResolver *> &functions)
{
    qDebug().noquote() << QStringLiteral("--------------%1----------------").arg(QLatin1String(kind));
    setName(name);
    for (UnitNameResolver *function : functions) {
        function->setName(name);
        qDebug().noquote() << instrumentName() << function->name();
    }
    qDebug().noquote() << "---------------------------------------";
}

bool StepperUnit::moveUp(Speed speed)
{
    if (isRegulated())
        return false;
    return move(speed, MovingUp);
}

bool StepperUnit::moveDown(Speed speed)
{
    if (isRegulated())
        return false;
    return move(-speed, MovingDown);
}

bool StepperUnit::stop()
{
    if (isRegulated())
        return false;
    return move(Speed(), Idle);
}

bool StepperUnit::haltFreeRun()
{
    qDebug().noquote() << logHead() << Q_FUNC_INFO;
    const quint64 serial = ++m_motionSerial;
    m_haltSerial = serial;
    m_pendingSerial = serial;
    m_pendingState = Idle;
    return sent(serial, m_stepper->setSpeed(0.0, [this, serial](int error) { onMotionAnswered(serial, Idle, error); }));
}

bool StepperUnit::sent(quint64 serial, bool queued)
{
    // Noted before the command went: an answer heard at once clears it.
    if (!queued && m_pendingSerial == serial)
        m_pendingSerial = 0;
    return queued;
}

bool StepperUnit::forgetFreeRun()
{
    ++m_motionSerial;
    if (m_state != MovingUp && m_state != MovingDown)
        return false;
    qDebug().noquote() << logHead() << Q_FUNC_INFO << stateName(m_state);
    m_stateAtLoss = m_state;
    setState(Idle);
    return true;
}

bool StepperUnit::move(Speed speed, int nextState)
{
    qDebug().noquote() << logHead() << Q_FUNC_INFO
                       << QStringLiteral("speed=%1(mm/min)").arg(speed.toMillimetersPerMinute(), 0, 'g');
    const quint64 serial = ++m_motionSerial;
    const auto answered = [this, serial, nextState](int error) { onMotionAnswered(serial, nextState, error); };
    m_pendingSerial = serial;
    m_pendingState = nextState;
    if (speed.value() != 0.0) { // a NaN speed is not zero: the drive refuses it
        // A free run moves the load away from any aim: a later setting is a new approach.
        m_aimTarget = std::numeric_limits<double>::quiet_NaN();
        m_aimSide = AimUnknown;
        // A step distance of 0 gives an infinite rate, which the drive refuses as well.
        double rate = speed.toMicrometersPerSecond() / stepDistance().toMicrometers();
        if (direction() != 0)
            rate = -rate;
        return sent(serial, m_stepper->setSpeed(rate, answered));
    }
    return sent(serial, m_stepper->stop(answered));
}

void StepperUnit::onMotionAnswered(quint64 serial, int nextState, int error)
{
    // A duplicate never ran: the identical command answered just before it did.
    const bool taken = error == InstrumentRequest::NoError
                       || (error == InstrumentRequest::Duplicate && m_lastMotionTaken);
    m_lastMotionTaken = taken;
    if (serial == m_pendingSerial)
        m_pendingSerial = 0;
    if (serial != m_motionSerial)
        return; // a later command decides
    if (!taken) {
        // The drive does what the board last confirmed: a refused stop or
        // speed change leaves a confirmed free run running, and so does a
        // refused halt of a run forgotten when the connection went.
        if (serial == m_haltSerial && m_state == Idle && m_stateAtLoss != Idle)
            setState(m_stateAtLoss);
        qWarning().noquote() << logHead() << Q_FUNC_INFO
                             << QStringLiteral("the board did not take the command (error %1); the unit stays %2")
                                    .arg(error)
                                    .arg(stateName(m_state));
        emit motionRefused(m_state);
        // A refused run, not a refused stop: the stop's own path sends it again.
        if (nextState != Idle && m_stepper->answerRefused())
            emit commandRefused(SpeedCommand);
        emit motionAnswered();
        return;
    }
    m_stateAtLoss = Idle;
    if (!isRegulated())
        setState(nextState);
    emit motionAnswered();
}

bool StepperUnit::setTarget(double value)
{
    return engage(value, Setting);
}

bool StepperUnit::unsetTarget()
{
    if (!engage(releaseTarget(), Unsetting))
        return false;
    m_aimTarget = std::numeric_limits<double>::quiet_NaN();
    m_aimSide = AimUnknown;
    return true;
}

bool StepperUnit::engage(double target, int nextState)
{
    const quint64 regulation = m_regulationSerial + 1;
    if (!m_controller->setTarget(target, regulationAnswer(regulation, TargetCommand)))
        return false;
    setLevelTarget(target);
    ++m_motionSerial; // a free run answered later no longer decides
    m_regulationSerial = regulation;
    m_engagedTarget = target;
    m_regulationOwed = 0;
    m_targetAnsweredAt = QDateTime();
    m_sinceTargetAnswered.invalidate();
    if (!m_controller->lockFast(regulationAnswer(regulation, LockCommand)))
        return false;
    // The status poll is held once for as long as the unit is Setting or
    // Unsetting (and taken up again when an error dropped every poll).
    if ((m_state != Setting && m_state != Unsetting) || m_controller->subscriberCount(1) == 0)
        subscribeController(true);
    setState(nextState);
    noteNotHeld();
    return true;
}

InstrumentFunction::Answered StepperUnit::regulationAnswer(quint64 regulation, int command)
{
    const QPointer<StepperUnit> guarded(this);
    return [guarded, regulation, command](int error) {
        if (!guarded)
            return;
        // Refused, the board did answer: what it refuses it refuses again.
        // Withheld, it was meant for a board that has restarted.
        const bool refused = error == InstrumentRequest::BusError && guarded->m_controller->answerRefused();
        const bool unanswered =
            (error == InstrumentRequest::BusError && !refused) || error == InstrumentRequest::GivenUp;
        if (error == InstrumentRequest::NoError && regulation == guarded->m_regulationSerial)
            guarded->noteTargetAnswered(regulation);
        if (refused && regulation == guarded->m_regulationSerial) {
            qWarning().noquote() << guarded->logHead()
                                 << QStringLiteral("the board refused the regulator's %1 of target %2")
                                        .arg(command == TargetCommand ? QStringLiteral("target")
                                                                      : QStringLiteral("lock"))
                                        .arg(guarded->m_engagedTarget, 0, 'g');
            emit guarded->commandRefused(command);
            return;
        }
        if (!unanswered || regulation != guarded->m_regulationSerial)
            return;
        if (guarded->m_state != Setting && guarded->m_state != Unsetting)
            return;
        if (guarded->m_regulationOwed != regulation)
            qWarning().noquote() << guarded->logHead()
                                 << QStringLiteral("the board left the regulator's target %1 unanswered (error %2): "
                                                   "given again once the board answers")
                                        .arg(guarded->m_engagedTarget, 0, 'g')
                                        .arg(error);
        guarded->m_regulationOwed = regulation;
    };
}

void StepperUnit::onBoardAnswered()
{
    if (m_regulationOwed == 0)
        return;
    const quint64 regulation = std::exchange(m_regulationOwed, 0);
    // A later command (a target, a release, a free run) or a restart decided since.
    if (regulation != m_regulationSerial || (m_state != Setting && m_state != Unsetting))
        return;
    qWarning().noquote() << logHead() << Q_FUNC_INFO
                         << QStringLiteral("the regulator is given its target %1 again")
                                .arg(m_engagedTarget, 0, 'g');
    if (!m_controller->setTarget(m_engagedTarget, regulationAnswer(regulation, TargetCommand))
        || !m_controller->lockFast(regulationAnswer(regulation, LockCommand)))
        return;
    // Polled until it holds the target, also when an error dropped the poll.
    if (m_controller->subscriberCount(1) == 0)
        subscribeController(true);
}

bool StepperUnit::unlock()
{
    // A duplicate's twin answered for it; a withheld release was meant for
    // a board that has restarted, whose regulator holds nothing.
    // A free run is not over before the board says so: the release is its
    // stop, answered as one (a board that restarted runs no drive).
    const bool freeRun = isFreeRunning();
    const quint64 serial = ++m_motionSerial;
    const auto answered = [this, serial, freeRun](int error) {
        const bool taken = error == InstrumentRequest::NoError || error == InstrumentRequest::Duplicate
                           || error == InstrumentRequest::Withheld;
        if (freeRun)
            onMotionAnswered(serial, Idle, taken ? int(InstrumentRequest::NoError) : error);
        if (taken) {
            emit unlockTaken();
            return;
        }
        qWarning().noquote() << logHead() << "the board did not take the regulator's release, error" << error;
        const bool refused = m_controller->answerRefused();
        emit unlockRefused();
        if (refused)
            emit commandRefused(ReleaseCommand);
    };
    if (freeRun) {
        m_pendingSerial = serial;
        m_pendingState = Idle;
    }
    if (!sent(serial, m_controller->unlock(answered)))
        return false;
    if (m_state == Setting || m_state == Unsetting)
        subscribeController(false);
    if (!freeRun)
        setState(Idle);
    return true;
}

bool StepperUnit::forgetRegulation()
{
    m_coefficientsLost = true;
    if (!isRegulated())
        return false;
    qDebug().noquote() << logHead() << Q_FUNC_INFO << stateName(m_state);
    ++m_motionSerial;
    if (m_state == Setting || m_state == Unsetting)
        subscribeController(false);
    setState(Idle);
    return true;
}

void StepperUnit::subscribeStepper(bool on)
{
    m_stepper->subscribe(3, on);
}

void StepperUnit::subscribeController(bool on)
{
    m_controller->subscribe(1, on);
}

bool StepperUnit::setPositionZero()
{
    return m_stepper->setZero();
}

void StepperUnit::requestStatus()
{
    m_stepper->requestStatus();
    // A regulator still approaching its target is polled until it holds it:
    // an error drops every poll of the instrument, and one read of a status
    // not yet reached would leave the unit waiting for ever.
    if ((m_state == Setting || m_state == Unsetting) && m_controller->subscriberCount(1) == 0)
        subscribeController(true);
    else
        m_controller->requestStatus();
}

bool StepperUnit::setSpeedScaling(double factor)
{
    if (factor == 1.0 && m_coefficientsLost) {
        qDebug().noquote() << Q_FUNC_INFO << name() << "the restarted board keeps its own coefficients";
        return true;
    }
    m_coefficientsLost = false;
    qDebug().noquote() << Q_FUNC_INFO << name() << "set" << factor;
    const UnitConfig &config = configuration();
    if (!m_controller->setKp(config.pid.kp * factor))
        return false;
    return m_controller->setKd(config.pid.kd * factor);
}

void StepperUnit::setPollInterval(int ms)
{
    SensorUnit::setPollInterval(ms);
    m_stepper->setPollInterval(ms);
    m_controller->setPollInterval(ms);
}

void StepperUnit::unsubscribeAll()
{
    SensorUnit::unsubscribeAll();
    m_stepper->unsubscribeAll();
    m_controller->unsubscribeAll();
}

QString StepperUnit::stateName(int state)
{
    static const char *const names[] = {"Idle", "MovingUp", "MovingDown", "Setting", "Unsetting", "Locked", "StateCount"};
    if (state < 0 || state > StateCount)
        return QStringLiteral("Undefined");
    return QString::fromLatin1(names[state]);
}

void StepperUnit::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void StepperUnit::onStepperPositionChanged(int position)
{
    const Length previous = m_position;
    m_position = stepDistance() * double(position);

    const double limitMm = distance().toMillimeters() + travelMarginMm;
    if (std::abs(m_position.toMillimeters()) > limitMm) {
        qDebug().noquote() << logHead() << Q_FUNC_INFO
                           << QStringLiteral("position=%1").arg(m_position.toMillimeters(), 0, 'g');
        if (std::abs(m_position.toMeters()) > std::abs(previous.toMeters())) {
            qDebug().noquote() << logHead() << Q_FUNC_INFO
                               << QStringLiteral("position overload max value, maxValue=%1mm")
                                      .arg(distance().toMillimeters(), 0, 'g');
            stopAtTravelLimit();
        }
    }
    emit positionChanged(m_position);
}

// The drive went out past its travel. The regulator is released and the drive
// stopped in every state: a regulator that drives the unit out of its travel is
// no reason to let it run on.
void StepperUnit::stopAtTravelLimit()
{
    const bool polledRegulator = m_state == Setting || m_state == Unsetting;
    const bool regulated = isRegulated();
    m_controller->unlock();
    if (polledRegulator)
        subscribeController(false);
    if (regulated)
        setState(Idle); // released, as unlock() does
    move(Speed(), Idle);
}

void StepperUnit::onStepperStatusChanged(int status)
{
    int flags = 0;
    if (status & 1)
        flags |= direction() == 0 ? UpperEndstop : LowerEndstop;
    if (status & 2)
        flags |= direction() == 0 ? LowerEndstop : UpperEndstop;

    const bool regulated = isRegulated();
    const bool newlyReached = (flags & ~m_endstops) != 0;
    m_endstops = flags;
    if (flags)
        setState(Idle);
    emit endstopChanged(flags);

    if (regulated && newlyReached) {
        qCritical().noquote() << logHead() << Q_FUNC_INFO
                              << QStringLiteral("endstop %1 reached while the regulator drives the unit").arg(flags);
        emit errorOccured(EndstopError);
    }
}

namespace {
// The regulator's status reads further apart than this many poll periods,
// and at least StoodStillMs, came across a time the program stood still.
constexpr int StoodStillPolls = 3;
constexpr qint64 StoodStillMs = 2000;
} // namespace

qint64 StepperUnit::stoodStillMs() const
{
    return std::max<qint64>(StoodStillMs, StoodStillPolls * qint64(m_controller->pollInterval()));
}

// The first answer of a target's commands: the board took the target
// somewhere before it was read.
void StepperUnit::noteTargetAnswered(quint64 regulation)
{
    if (m_targetAnswered == regulation)
        return;
    m_targetAnswered = regulation;
    m_targetAnsweredAt = TestClock::now();
    m_sinceTargetAnswered.start();
}

void StepperUnit::setLevelTarget(double target)
{
    m_levelTarget = target;
    // No read of this target has found it not holding yet: a read of the
    // target before does not time this one's hold.
    m_notHeldAt = QDateTime();
    m_sinceNotHeld.invalidate();
    m_levelWhenNotHeld = false;
}

void StepperUnit::noteNotHeld()
{
    m_notHeldAt = TestClock::now();
    m_sinceNotHeld.start();
    const double reading = regulatedReading();
    m_levelWhenNotHeld = std::isfinite(reading) && m_levelTarget > 0.0
                         && std::abs(reading - m_levelTarget) <= LevelShare * m_levelTarget;
}

void StepperUnit::onControllerStatusRead(int status)
{
    if (status == 0 && m_state == Setting)
        noteNotHeld();
}

void StepperUnit::onControllerStatusChanged(int status)
{
    if (status == 0 && m_state == Locked)
        emit restartSuspected();
    if (status == 0)
        return;
    // What holds is not the target the board left unanswered.
    if (m_state == Setting && m_regulationOwed != 0 && m_regulationOwed == m_regulationSerial)
        return;
    if (m_state == Setting) {
        subscribeController(false);
        // Held somewhere between the last read that found it not holding
        // and this one: where the value already stood at its level before a
        // time the program stood still, the hold came then, not when the
        // program could read it again. Where it was still away from it, the
        // hold came somewhere in the time the program stood still: the
        // reads tell no more than that span (heldFrom to heldAt).
        const bool readLate =
            m_notHeldAt.isValid() && m_sinceNotHeld.isValid() && m_sinceNotHeld.elapsed() > stoodStillMs();
        m_heldAt = readLate && m_levelWhenNotHeld ? m_notHeldAt : TestClock::now();
        m_heldFrom = readLate ? m_notHeldAt : m_heldAt;
        if (readLate)
            qDebug().noquote() << logHead() << Q_FUNC_INFO
                               << QStringLiteral("hold read %1 ms after the read before it, %2 at its level then")
                                      .arg(m_sinceNotHeld.elapsed())
                                      .arg(m_levelWhenNotHeld ? QStringLiteral("the value") : QStringLiteral("not"));
        setState(Locked);
    } else if (m_state == Unsetting) {
        subscribeController(false);
        if (m_controller->unlock())
            setState(Idle);
    }
}
