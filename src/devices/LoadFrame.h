#pragma once

#include "InstrumentContext.h"
#include "StepperUnit.h"

#include <QPointer>

#include <functional>

// A loading axis: a stepper-driven crosshead with a force sensor (sensor 0) and
// a deformation sensor (sensor 1). Reports force and deformation, and holds a
// force through its regulator (targets in N).
//
// The force sensor's overload watch keeps the overload count here and stops the
// unit through stopOnOverload(); the first such stop of an overload (the count
// reaching 2) is reported as OverloadError; later readings stop the unit
// again while it is driven or regulated, not once it is at rest. A drive up,
// away from the specimen, unloads it and is not stopped. An overload that a
// drive by hand has stopped and told the operator of (leaveOverloadTo) is
// left to it.
class LoadFrame : public StepperUnit, public OverloadWatchedUnit
{
    Q_OBJECT

public:
    static constexpr double forceToleranceN = 3.0;

    LoadFrame(const QString &name, Sensor *forceSensor, Sensor *deformSensor, Stepper *stepper,
              Controller *controller, QObject *parent);

    // Aims the regulator the force band ("rangeForceLoadFrame") past the
    // target on the side it is approached from, never past the unit's
    // maximum force (aimPast). Refused (false, nothing sent, a log line) for
    // a target that is not a number, is negative, or is above that maximum.
    bool setForce(Measurements::Force target);
    // True at once when Locked on the current force; otherwise the regulator
    // is given again the aim it was last given (holdAim), or, when it was
    // given none, the present force itself: never a target below the load.
    bool holdForce();
    bool releaseForce() { return unsetTarget(); }
    // How the board answered a zero or its drop (InstrumentFunction::CommandAnswer).
    using ZeroAnswered = std::function<void(InstrumentFunction::CommandAnswer answer)>;
    // Zeroes the force sensor; `answered`, when given, learns once the board
    // has answered whether it took the zero.
    bool setForceZero(ZeroAnswered answered = {});
    bool resetForceZero(ZeroAnswered answered = {});
    // Reads the force once; `answered` follows the board's answer (force()
    // holds the reading when it was answered).
    bool readForce(std::function<void(bool read)> answered);
    // While on, the frame's force reads and its drive's commands go out
    // before the other units' reads that wait (InstrumentFunction::putFirst):
    // a move that is to stop at the first reading of a contact. Counted.
    void putForceFirst(bool on);
    // Records the current deformation as the offset, then zeroes the
    // deformation sensor; `answered` as for the force zero.
    bool setDeformZero(ZeroAnswered answered = {});
    bool resetDeformZero();

    // Within 3 N of the current force (inclusive); false when either is NaN.
    bool isTargetReached(double targetN) const override;
    // The unit's maximum force, N.
    double maxTarget() const override;
    double releaseTarget() const override { return 0.0; }

    Measurements::Force force() const { return m_force; }
    // The force read last is above the unit's maximum force: a running test
    // fails on it, and a drive by hand onto the specimen is stopped.
    bool isOverloaded() const { return m_force.toNewtons() > maxTarget(); }
    // The board has answered a force read since the program began (force()
    // reads 0 N before, also once a subscription has handed on that 0).
    bool hasForceReading() const;
    // As the sensor reports it; the offset is not applied.
    Measurements::Length deform() const { return m_deformation; }
    Measurements::Length deformOffset() const { return m_deformOffset; }

    // The overload watch of the force sensor.
    int overloadCount() const override { return m_overloadCount; }
    // A count of 0 (a reading within the maximum) ends the overload, and
    // with it what leaveOverloadTo() handed over.
    void setOverloadCount(int count) override;
    void stopOnOverload() override;
    // The drive by hand `handler` has stopped the frame at the present
    // overload and told the operator why: while it lives and the force stays
    // above the maximum, the watch reports no OverloadError, so that the
    // instrument stays in service and polled, and stops only a drive down
    // (one whose stop the board has not taken): a drive up by hand, which
    // unloads, is left to run.
    void leaveOverloadTo(QObject *handler);

signals:
    void forceChanged(Measurements::Force force);
    void deformChanged(Measurements::Length deformation);
    void needUpdateVolume();

protected:
    double regulatedReading() const override
    {
        return hasForceReading() ? m_force.toNewtons() : std::numeric_limits<double>::quiet_NaN();
    }

private slots:
    void onForceSensorValueChanged(double forceN);
    void onDeformSensorValueChanged(double deformUm);

private:
    int m_overloadCount = 0;
    QPointer<QObject> m_overloadHandler; // see leaveOverloadTo()
    Measurements::Force m_force = Measurements::Force::fromNewtons(0.0);
    Measurements::Length m_deformation;
    Measurements::Length m_deformOffset;
};
