#pragma once

#include "AbstractOperation.h"
#include "ForceSeating.h"
#include "Measurements.h"

class LoadFrame;
class QTimer;

// Brings a loading unit into contact with the specimen before it is loaded:
// the unit is commanded to its friction force plus 5 N, and the adjustment
// ends once the measured force has stayed at or above the friction force on
// four scans in a row (one a second; a Locked report counts as an extra scan).
// It also ends when the force is already there at the start, when the
// operator ends it, and after 600 s at most; that bound keeps the chain going
// with a success, but warns that no contact was found.
//
// The force sensor is zeroed first, except once a saturation has begun (the
// chamber pressure already loads the piston), on the shear carriage's
// regulator channel, whose sensor carries the shear load, and when the zero
// this test took stands (a resumed run: ForceSeating::zeroStands). A resumed
// run that has not taken the zero and finds the unit seated by its
// regulator (the adjustment it was cut in) releases the unit and backs it
// off the specimen first (ForceSeating::SeatingRelease), zeroes there and
// seats the unit again: no zero is taken under the seating load.
class LoadAdjustOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int ScanIntervalMs = 1000;
    static constexpr int OperationTimeoutMs = 600000;
    // Consecutive contact scans that end the adjustment.
    static constexpr int ContactScans = 4;

    LoadAdjustOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    // The unit's configured friction force; the force that counts as contact.
    virtual Measurements::Force frictionForce() const;
    virtual LoadFrame *unit() const = 0;
    // The unit in the genitive, for the messages.
    virtual QString unitName() const = 0;

    const QTimer *scanTimer() const { return m_scanTimer; }
    const QTimer *operationTimer() const { return m_operationTimer; }
    Measurements::Force targetForce() const { return m_targetForce; }

    // The frame's force sensor is under a load that is not the seating this
    // test set: its zero would be refused.
    QString startRefusal(const LoadsBefore &before) const override;
    LoadFrame *judgedForce() const override;
    // Only the unit's own load is moved.
    bool keepsStandingLoad(const LoadFrame *other) const override { return other != unit(); }

public slots:
    // Ends the adjustment at once with success.
    void finishAdjustOperation();

protected:
    bool begin() override;
    bool stopUnits() override;
    bool setSpeedScaling(bool on) override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameStateChanged(int state);
    void onScanTimeout();
    void onOperationTimerTimeout();
    void onReleased();
    void onReleaseFailed();

private:
    void stopTimers();
    // The frame's force sensor is zeroed at the beginning unless the test has
    // saturated the specimen or the frame reads an unzeroed channel.
    bool zeroesAtBeginning(const LoadFrame *loadFrame) const;
    // Commands the seating load, or ends when the unit is seated already.
    bool seat(LoadFrame *loadFrame);
    // Releases the unit and moves it up; the zero and the seating follow.
    bool backOff(LoadFrame *loadFrame);
    // Zeroes the unit's force sensor; a zero the board refuses fails the run
    // (the seating would count the load from the old zero).
    bool takeZero(LoadFrame *loadFrame);

    QTimer *m_scanTimer;
    QTimer *m_operationTimer;
    Measurements::Force m_targetForce = Measurements::Force::fromNewtons(0.0);
    int m_hitCount = 0;
    int m_zeroRun = 0; // an answer to the zero of an earlier run is not this run's
    ForceSeating::SeatingRelease *m_release;
};

// The instrument's load frame.
class LoadFrameAdjustOperation : public LoadAdjustOperation
{
    Q_OBJECT

public:
    using LoadAdjustOperation::LoadAdjustOperation;

    LoadFrame *unit() const override;
    QString unitName() const override;
};

// The shear carriage, before the shear of a direct-shear test.
class ShearDeviceAdjustOperation : public LoadAdjustOperation
{
    Q_OBJECT

public:
    using LoadAdjustOperation::LoadAdjustOperation;

    LoadFrame *unit() const override;
    QString unitName() const override;
};

// The second frame of the double compression, on the shear device's place.
class LoadFrameSecondAdjustOperation : public LoadAdjustOperation
{
    Q_OBJECT

public:
    using LoadAdjustOperation::LoadAdjustOperation;

    LoadFrame *unit() const override;
    QString unitName() const override;
};
