#pragma once

#include "InstrumentFunction.h"
#include "Measurements.h"
#include "SensorUnit.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <limits>

class Controller;
class Stepper;
class UnitConfig;

// A unit with a stepper drive and a closed-loop regulator: converts speeds into
// motor step rates, follows the drive's position and end stops, and keeps the
// motion state of the unit:
//
//   Idle        drive stopped, regulator not engaged
//   MovingUp    free run at a commanded speed, unit direction up
//   MovingDown  free run at a commanded speed, unit direction down
//   Setting     regulator given a target and locked, not yet settled
//   Unsetting   regulator given the release target and locked, not yet settled
//   Locked      regulator settled on its target and holding it
//
// Free runs (moveUp, moveDown, stop) are refused while the regulator is engaged
// (Setting, Unsetting, Locked): callers unlock() first. The regulator's status
// is polled exactly while the unit is Setting or Unsetting.
//
// Commands return true when their requests are queued, not when the board has
// carried them out. A free run (moveUp, moveDown, stop, haltFreeRun) changes
// the state only when the board has taken the command; the answer of the
// last motion command decides. One the board does not take changes nothing
// (motionRefused): a refused stop or speed change of a drive the board
// confirmed running leaves that run claimed, as the drive runs on. A port
// that goes away outside a test leaves no free run claimed (forgetFreeRun).
// The unit's configuration (step distance, travel, direction, regulator
// coefficients) is read from its UnitConfig every time it is needed.
class StepperUnit : public SensorUnit
{
    Q_OBJECT

public:
    enum State { Idle = 0, MovingUp = 1, MovingDown = 2, Setting = 3, Unsetting = 4, Locked = 5, StateCount = 6 };
    // End-stop flags of endstopChanged(), in the unit's own sense.
    enum Endstop { UpperEndstop = 1, LowerEndstop = 2 };
    // The commands a run needs whose refusal by the board (an exception
    // answer of a board that is there) commandRefused() tells: a speed of a
    // free run (not its stop), the regulator's target, its lock, its release.
    enum RefusedCommand { SpeedCommand = 0, TargetCommand = 1, LockCommand = 2, ReleaseCommand = 3 };

    // Positions farther out than the unit's travel plus this margin stop the drive.
    static constexpr double travelMarginMm = 5.0;

    StepperUnit(const QList<Sensor *> &sensors, Stepper *stepper, Controller *controller, QObject *parent);

    bool moveUp(Measurements::Speed speed);
    bool moveDown(Measurements::Speed speed);
    bool stop();
    // Stops a drive left running at a free speed (by a program that ended
    // without stopping it) and leaves a drive that a locked regulator moves
    // as it is: a zero speed, which the board ignores while the regulator
    // holds the drive, where the stepper stop would release the regulator and
    // with it the load it holds. Sent in any state; a free run ends in Idle
    // once the board has taken it.
    bool haltFreeRun();
    // What the drive does is no longer known (its port went away): a free
    // run is claimed no more (Idle), and an answer still due changes nothing.
    // A halt the board then refuses claims the forgotten run again.
    // A regulated state stays; the regulator holds its target on the board.
    // True when a free run was claimed.
    bool forgetFreeRun();

    // Regulator target in the regulator's unit (Pa, N), then lock fast: Setting.
    // A target or lock the board left unanswered (every try of it; a refusal
    // is an answer) is given again, target and lock, once the board answers
    // a read of the unit again, as long as the unit still approaches that
    // target (Setting, Unsetting) and was given no later command: the
    // regulator is not taken for holding it before then. A board that
    // restarted meanwhile gets nothing (its identity decides, and
    // forgetRegulation() ends the approach).
    bool setTarget(double value);
    // As setTarget with releaseTarget(): Unsetting.
    bool unsetTarget();
    // Releases the regulator: Idle. unlockRefused() follows when the board
    // does not take the release, unlockTaken() when it does. The release halts a drive's free run on the
    // board too: a free run the board confirmed stays the unit's state until
    // the board answers the release (or a later motion command), as a stop.
    bool unlock();
    // The board lost what its regulator held (it restarted): the unit is
    // Idle and nothing is sent; the aim stays, naming the load that was
    // lost, and the regulator's coefficients are the board's own until a
    // scaling is set again. True when the regulator was engaged.
    bool forgetRegulation();
    // The target the regulator was last aimed at (N for a force, Pa for a
    // pressure); NaN when it was given none.
    double aimTarget() const { return m_aimTarget; }
    // When the regulator came to hold its target (the unit became Locked), on
    // the test's clock, as near as the reads tell: the read that found it
    // held, or the last read that found it not holding yet when that read
    // came long before it (the program stood still or was starved in
    // between: the status reads far beyond their poll period) and the
    // regulated value stood at its level then (within LevelShare of the
    // target). Invalid before the first hold.
    QDateTime heldAt() const { return m_heldAt; }
    // The earliest the hold may have come: the last read that found it not
    // holding when the hold was read only after the program stood still and
    // the value was still away from its level at that read (it came
    // somewhere between the two reads, the span heldFrom() to heldAt());
    // heldAt() otherwise. Invalid before the first hold.
    QDateTime heldFrom() const { return m_heldFrom; }
    // When the program read the board's first answer to the regulator's
    // last target (the board had taken it by then), on the test's clock, and
    // how long ago that was in real milliseconds; invalid and -1 until the
    // answer comes.
    QDateTime targetAnsweredAt() const { return m_targetAnsweredAt; }
    qint64 sinceTargetAnswered() const
    {
        return m_sinceTargetAnswered.isValid() ? m_sinceTargetAnswered.elapsed() : -1;
    }
    // Reads further apart than this (real milliseconds) came across a time
    // the program stood still (or was starved): at least 2 s and three poll
    // periods.
    qint64 stoodStillMs() const;
    static constexpr double LevelShare = 0.02;

    void subscribeStepper(bool on);
    void subscribeController(bool on);
    bool setPositionZero();
    // One status request to the drive and one to the regulator; a regulator
    // still approaching its target (Setting, Unsetting) whose poll was
    // dropped is polled again until it holds it.
    void requestStatus();

    // Scales the regulator's proportional and derivative coefficients; a
    // reset after the board lost its regulation sends nothing.
    bool setSpeedScaling(double factor);
    bool resetSpeedScaling() { return setSpeedScaling(1.0); }

    // Poll interval of every sensor, the drive and the regulator.
    void setPollInterval(int ms);

    void unsubscribeAll() override;
    // The regulator target that releases a held value.
    virtual double releaseTarget() const { return 0.0; }
    // The highest target the unit takes, in the regulator's unit (N, Pa):
    // its maximum force or pressure.
    virtual double maxTarget() const = 0;

    // The side of its target the regulator was last aimed past: AimAbove (the
    // target approached from below), AimBelow, or AimUnknown. A restore
    // record keeps it, so that a resumed step gives the board the very
    // target its first setting gave.
    enum AimSide { AimBelow = -1, AimUnknown = 0, AimAbove = 1 };
    int aimSide() const { return m_aimSide; }
    // A resumed test's running target was first approached from `side`: the
    // next setting of a target the reading stands at (within the band) aims
    // past it on that side; a target away from the reading, a release to
    // zero after the step, takes the direction of travel. Nothing is sent.
    void restoreAimSide(int side);
    virtual bool isTargetReached(double target) const = 0;

    static QString stateName(int state);

    int state() const { return m_state; }
    // The regulator is engaged (Setting, Unsetting or Locked).
    bool isRegulated() const { return m_state == Setting || m_state == Unsetting || m_state == Locked; }
    // The board confirmed a free run (MovingUp or MovingDown) that no later
    // answer has ended.
    bool isFreeRunning() const { return m_state == MovingUp || m_state == MovingDown; }
    // The last free-run command is queued or on the line: its answer decides
    // the state (motionAnswered).
    bool isMotionPending() const { return m_pendingSerial != 0 && m_pendingSerial == m_motionSerial; }
    // The drive runs up, or the last free-run command, not yet answered,
    // runs it up.
    bool isHeadingUp() const { return isMotionPending() ? m_pendingState == MovingUp : m_state == MovingUp; }
    // Counts the targets the regulator was given from this program: a held
    // value whose count is still the one seen at some moment was set before it.
    quint64 regulationSerial() const { return m_regulationSerial; }
    Measurements::Length position() const { return m_position; }
    Stepper *stepper() const { return m_stepper; }
    Controller *controller() const { return m_controller; }

    // From the unit's configuration.
    Measurements::Length stepDistance() const;
    Measurements::Length distance() const;
    int direction() const;

signals:
    void positionChanged(Measurements::Length position);
    void endstopChanged(int flags);
    void stateChanged(int state);
    // The board did not take the last free-run command; the unit keeps the
    // state the board confirmed before, `state`.
    void motionRefused(int state);
    // A target was refused before anything was sent (refuseTarget): `target`
    // in the regulator's unit (N, Pa), not a number, negative or above
    // `limit`, the unit's maximum (maxTarget).
    void targetRefused(double target, double limit);
    // The board answered the last free-run command, taken or not (after
    // stateChanged or motionRefused).
    void motionAnswered();
    // The board did not carry out an unlock() (it refused the command, or
    // no answer came): the regulator may still hold its target.
    void unlockRefused();
    void unlockTaken();
    // The board itself refused a command of the unit (RefusedCommand): the
    // speed of a free run, or the target, lock or release of the current
    // regulation. Told after motionRefused or unlockRefused. A command left
    // unanswered (a silent board, a lost port) is no refusal, nor is a
    // refused stop (the drive runs on: the stop is sent again).
    void commandRefused(int command);
    // The regulator that holds the unit's load read as not holding it: the
    // board may have restarted.
    void restartSuspected();

protected:
    // The value the regulator holds as last read, in its unit (N, Pa); NaN
    // when not known.
    virtual double regulatedReading() const { return std::numeric_limits<double>::quiet_NaN(); }
    // Refuses a target the unit does not take: says so (targetRefused) and
    // gives false, for the caller to return.
    bool refuseTarget(double target);
    // Runs the drive at a signed speed (a zero speed stops it); `nextState`
    // once the board has taken it.
    bool move(Measurements::Speed speed, int nextState);
    void setState(int state);
    // The unit's configuration; the defaults when the unit has none.
    const UnitConfig &configuration() const;
    // A pressure or force target must be a number and not negative: a NaN or a
    // negative target is refused with a warning naming the caller and quantity.
    bool isValidTarget(double value, const char *function, const char *quantity) const;
    // setTarget aimed `band` past the target on the side it is approached
    // from. A target set again (a step resumed, re-applied after a
    // reconnection or held) keeps the side of its first setting, as does the
    // first setting after restoreAimSide when `current` is within `band` of
    // the target or unknown; any other target takes the direction of travel
    // from `current` (below it, also when `current` is unknown, when not
    // below), never below zero nor above maxTarget(): a target at the
    // unit's maximum is aimed at the maximum itself. A release or a free run
    // forgets the side.
    bool aimPast(double target, double current, double band);
    // Holds what the regulator was last aimed at: the same target again
    // (aimPast), or, when the unit was given none, `current` itself (which
    // spends a side restoreAimSide gave).
    bool holdAim(double current, double band);
    // |current - target| <= tolerance; false when either is NaN.
    static bool isWithin(double current, double target, double tolerance);
    // Gives the unit and its functions the unit name, with the debug banner of
    // the unit kind.
    void nameUnit(const char *kind, const QString &name, const QList<UnitNameResolver *> &functions);

private slots:
    void onStepperPositionChanged(int position);
    void onStepperStatusChanged(int status);
    void onControllerStatusChanged(int status);
    void onControllerStatusRead(int status);

private:
    bool engage(double target, int nextState);
    // How the board answered a target or lock of regulation `regulation`.
    // `command` (RefusedCommand) names it should the board refuse it.
    InstrumentFunction::Answered regulationAnswer(quint64 regulation, int command);
    // The board answered a read of one of the unit's functions.
    void onBoardAnswered();
    // A read (or the setting itself) found the regulator not holding its target yet.
    void setLevelTarget(double target);
    void noteNotHeld();
    void noteTargetAnswered(quint64 regulation);
    // The board's answer to motion command `serial`, heading for `nextState`.
    void onMotionAnswered(quint64 serial, int nextState, int error);
    // Motion command `serial`, noted as waiting for its answer, was queued or not.
    bool sent(quint64 serial, bool queued);
    void stopAtTravelLimit();

    int m_state = Idle;
    Controller *m_controller;
    Measurements::Length m_position;
    Stepper *m_stepper;
    int m_endstops = 0; // flags of the last end-stop report
    quint64 m_motionSerial = 0; // the last command that sets the motion state
    quint64 m_pendingSerial = 0; // the last motion command sent and not yet answered
    int m_pendingState = Idle;   // the state it leads to
    quint64 m_haltSerial = 0; // the last haltFreeRun
    int m_stateAtLoss = Idle; // the free run forgetFreeRun dropped, until a motion command is taken
    quint64 m_regulationSerial = 0; // targets given to the regulator
    bool m_lastMotionTaken = false; // how the board took the last motion command answered
    double m_aimTarget = std::numeric_limits<double>::quiet_NaN(); // the target last aimed past
    double m_engagedTarget = 0.0; // the target the regulator was last given, as sent
    // The regulation (its regulationSerial) whose target or lock went
    // unanswered, to be given again; 0: none.
    quint64 m_regulationOwed = 0;
    bool m_coefficientsLost = false; // the board restarted since the last scaling it was given
    int m_aimSide = AimUnknown; // its side; restored with no target by restoreAimSide
    // The last moment the regulator was found not holding its target while
    // Setting (test clock, and the monotonic time since), and whether the
    // regulated value stood at its level then; when the hold was found.
    QDateTime m_notHeldAt;
    QElapsedTimer m_sinceNotHeld;
    bool m_levelWhenNotHeld = false;
    double m_levelTarget = 0.0; // the target as given, before it is aimed past
    QDateTime m_heldAt;
    QDateTime m_heldFrom;
    // The regulation whose target's answer was read, and when.
    quint64 m_targetAnswered = 0;
    QDateTime m_targetAnsweredAt;
    QElapsedTimer m_sinceTargetAnswered;
};
