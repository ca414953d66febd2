#pragma once

#include "ForceSeating.h"
#include "LoadFrameOperation.h"

#include <QTimer>

// The preparation and clean-up commands of a test: each ends with success
// once the board has answered that it took its sensor command, and fails the
// run, naming the command and the unit, when the board refuses it (the
// sensor keeps the zero it had). A command left unanswered (a silent board,
// a lost port) ends it as taken: the outage is the run's to handle. The
// volume zero ends in the next turn of the event loop once its command is
// sent. The factories pick the unit from the instrument of the process
// variables.

// Zeroes the force sensor of a load frame or of the shear carriage. Inside a
// triaxial shear experiment it zeroes, waits 30 s and zeroes again. A sensor
// that reads a load far above the seating load (ForceSeating) is not zeroed:
// the run fails with the reason in the log and the unit left as it is. Each
// zero is judged on a reading the board takes after the operation asks it,
// never on a polled one that may be older than the command (asked again
// until the board answers the read or refuses it). A zero the test
// took before a resume stands (ForceSeating::zeroStands): the operation ends
// at once without taking it again; one a resumed run has not taken waits,
// when the unit's regulator seats the specimen, until the unit is backed off
// it (ForceSeating::SeatingRelease).
class LoadingForceZeroOperation : public LoadFrameOperation
{
    Q_OBJECT

public:
    static constexpr int TriaxialWaitMs = 30000;

    LoadingForceZeroOperation(LoadFrame *unit, ProcessVariables *processVariables, Logger *logger,
                              QObject *parent = nullptr);

    static LoadingForceZeroOperation *forLoadFrame(ProcessVariables *processVariables, Logger *logger,
                                                   QObject *parent = nullptr);
    static LoadingForceZeroOperation *forShearDevice(ProcessVariables *processVariables, Logger *logger,
                                                     QObject *parent = nullptr);

    // The 30 s wait of a triaxial shear experiment; inactive once the run has ended.
    const QTimer *triaxialWaitTimer() const { return &m_triaxialWaitTimer; }

    // The sensor is under a load that is not the seating this test set: its
    // zero would be refused.
    QString startRefusal(const LoadsBefore &before) const override;
    LoadFrame *judgedForce() const override { return m_unit; }
    // A resumed run that had not taken this zero finds the sensor under a
    // load the test did not set (ForceSeating::resumeRefusal).
    QString resumeRefusal() const override;

protected:
    bool begin() override;
    // Stops the 30 s wait: a later second zeroing would take a loaded sensor as zero.
    bool stopUnits() override;

private slots:
    void onTriaxialWaitTimeout();
    void onReleased();
    void onReleaseFailed();

private:
    // The zero a fresh reading is asked for.
    enum class Judged { Zero, SecondZero };

    // Asks a reading of the board for the zero `judged` and judges it on
    // its answer (onForceRead).
    bool judgeOnFreshReading(Judged judged);
    // Asks the reading the zero is judged on (this run's, m_readRun).
    bool askForce();
    // The reading asked before the zero is judged has been answered; one
    // left unanswered is asked again, one the board refused fails the run.
    void onForceRead(bool read);
    // Why the sensor may not be zeroed now (under load); empty when it may.
    QString zeroRefusal() const;
    // Takes the zero judged (m_judged); the run goes on at the board's answer.
    bool zero();
    // The board answered the zero `judged` of this run.
    void onZeroAnswered(Judged judged, InstrumentFunction::CommandAnswer answer);

    QTimer m_triaxialWaitTimer;
    ForceSeating::SeatingRelease m_release;
    int m_readRun = 0; // an answer to a read of an earlier run is not this run's
    Judged m_judged = Judged::Zero;
};

// Keeps the present deformation as the unit's offset and zeroes its deformation sensor.
class DeformZeroOperation : public LoadFrameOperation
{
    Q_OBJECT

public:
    DeformZeroOperation(LoadFrame *unit, ProcessVariables *processVariables, Logger *logger,
                        QObject *parent = nullptr);

    static DeformZeroOperation *forLoadFrame(ProcessVariables *processVariables, Logger *logger,
                                             QObject *parent = nullptr);
    static DeformZeroOperation *forShearDevice(ProcessVariables *processVariables, Logger *logger,
                                               QObject *parent = nullptr);


    // Moves nothing.
    bool keepsStandingLoad(const LoadFrame *) const override { return true; }

protected:
    bool begin() override;
    // An answer still due belongs to the run that ended.
    bool stopUnits() override;

private:
    void onZeroAnswered(InstrumentFunction::CommandAnswer answer);

    int m_run = 0; // an answer to the zero of an earlier run is not this run's
};

// Zeroes the step counter of the cell volumeter; after a successful run the
// operation disables itself, so later runs of the experiment skip it.
class VolumeDeformZeroOperation : public AbstractOperation
{
    Q_OBJECT

public:
    VolumeDeformZeroOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

protected:
    bool begin() override;
};

// Drops the force sensor's zero at the end of a test.
class LoadingForceResetOperation : public LoadFrameOperation
{
    Q_OBJECT

public:
    LoadingForceResetOperation(LoadFrame *unit, ProcessVariables *processVariables, Logger *logger,
                               QObject *parent = nullptr);

    static LoadingForceResetOperation *forLoadFrame(ProcessVariables *processVariables, Logger *logger,
                                                    QObject *parent = nullptr);
    static LoadingForceResetOperation *forShearDevice(ProcessVariables *processVariables, Logger *logger,
                                                      QObject *parent = nullptr);


protected:
    bool begin() override;
    // An answer still due belongs to the run that ended.
    bool stopUnits() override;

private:
    void onResetAnswered(InstrumentFunction::CommandAnswer answer);

    int m_run = 0; // an answer to the drop of an earlier run is not this run's
};
