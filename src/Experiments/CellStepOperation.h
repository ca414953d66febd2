#pragma once

#include "AbstractOperation.h"
#include "Measurements.h"
#include "StepperUnit.h"

#include <QDateTime>
#include <QList>

class IncrementalTimer;
class LoadFrame;
class LongTimer;
class QTimer;
class Volumeter;

// What the consolidation and the compaction of the triaxial test share: both
// raise the cell pressure step by step on the cell volumeter while the pore
// volumeter keeps the pore line closed, wait for the first step, record on a
// growing scan interval and at the end apply the cell's volume change to the
// specimen. The step bookkeeping, the timers, the unit connections and the
// stored readings live here; each operation keeps its own signals and slots
// and decides when a step ends.
class CellStepOperation : public AbstractOperation
{
    Q_OBJECT

public:
    // The first step waits the poll period and this long after the start.
    static constexpr int FirstStepDelayMs = 3000;
    // Recording begins this long after the step's pressure (or force) is
    // held, of the test's time.
    static constexpr int RecordingDelayMs = 2000;

    int currentStep() const { return m_currentStep; }
    // The restore of an interrupted test: the index of its step.
    void setCurrentStep(int step) { m_currentStep = step; }
    // The step the failed run was in is begun again by the run again.
    void takeUpFailedStep() override { stepBackToFailed(m_currentStep); }
    int stepUnderWay() const override { return m_currentStep; }
    void standAtStep(int step) override { m_currentStep = step; }
    // The step just taken up began `spentMinutes` ago (a resumed test): once
    // its recording goes on, its scans come at the schedule's pace for the
    // step's age then. 0: a step of its own, scanned from its start.
    void continueScanSchedule(double spentMinutes);
    bool isPaused() const { return m_paused; }

    // The timers, for the panels and the tests.
    IncrementalTimer *scanTimer() const { return m_scanTimer; }
    LongTimer *durationTimer() const { return m_durationTimer; }
    QTimer *nextStepTimer() const { return m_nextStepTimer; }
    QTimer *recordingDelayTimer() const { return m_recordingDelayTimer; }

protected:
    // Where the two operations differ at the ends of a run.
    struct Ends
    {
        // The pore volumeter's gains are scaled with the cell volumeter's.
        bool poreScaled;
        // A pore volumeter still approaching a target is released at the end
        // (otherwise it keeps the pore line closed).
        bool poreReleased;
        // A transition interval still open is closed before the volume change is read.
        bool intervalClosed;
        // The accumulated volume change and this stage's height change are
        // reported, or else the specimen's whole height change.
        bool stageReport;
    };

    CellStepOperation(LoadFrame *loadFrame, Volumeter *cellVolumeter, Volumeter *poreVolumeter, const Ends &ends,
                      ProcessVariables *processVariables, Logger *logger, QObject *parent);

    // The cell volumeter's gains (and the pore volumeter's) scaled or reset.
    bool setSpeedScaling(bool enable) override;
    // A step pressure the cell volumeter would not take refuses the start:
    // said before anything opens or moves, with the volumeter's range.
    QString pressureRefusal(const LoadsBefore &before) const override;
    // The cell pressures of the programme's steps, in their order.
    virtual QList<Measurements::Pressure> cellStepPressures() const = 0;
    // Every timer of the operation stops; the load frame and the cell
    // volumeter (and the pore volumeter) are released when still setting a target.
    bool stopUnits() override;
    // The cell volume change applied to the specimen.
    void saveResult() override;

    virtual int stepCount() const = 0;
    // Sets the step at the current index going; false when a unit refused.
    virtual bool executeCurrentStep() = 0;
    // Emits the operation's own currentStepChanged.
    virtual void announceStep(int step) = 0;
    void writeDataPoint() override = 0;

    bool hasStep(int index) const { return index >= 0 && index < stepCount(); }
    bool isLastStep() const { return m_currentStep == stepCount() - 1; }

    // Connects the unit's state reports to the slot; unwatchUnits() drops every such connection.
    template <typename Receiver>
    void watchUnit(StepperUnit *unit, void (Receiver::*slot)(int))
    {
        if (unit)
            m_connections << connect(unit, &StepperUnit::stateChanged, static_cast<Receiver *>(this), slot);
    }
    void unwatchUnits();

    // The pore volumeter is asked to hold its present pressure; when it
    // accepts, the first step follows after the first-step delay.
    bool holdPoreLine();
    // Whether a step may change now: never outside a run, and while the
    // connection is lost the change is retried later.
    bool mayChangeStep();
    // The next step begins: its index, currentStepChanged, the message with
    // the step's number, its execution (a refusal fails the run). False, with
    // nothing done, after the last step.
    bool advanceStep(const QString &message);
    // A scan: stores a point and lengthens the interval; false while nothing
    // may be recorded (outside a run, readings not current).
    bool scan();
    // The message, then the scans restart after the recording delay.
    void waitForRecording(const QString &message);

    // Chamber type B: the load frame carries the cell pressure over the specimen too.
    bool isChamberTypeB() const;
    // The force of the pressure over the present specimen area, sent to the load frame.
    bool sendVerticalForce(const Measurements::Pressure &pressure);

    // The five readings stored besides the operation's own with read-all-sensors.
    void storeExtraPoints(const QDateTime &time);
    // "Не задано ни одной ступени консолидации." for an empty programme, and one
    // message for every step whose pressure is not above 0 or above the cell
    // volumeter's maximum.
    void checkStepPressures(const QList<Measurements::Pressure> &pressures, bool emptyAllowed,
                            SanityCheckResult &result) const;

    LoadFrame *m_loadFrame;
    Volumeter *m_cellVolumeter;
    Volumeter *m_poreVolumeter;
    IncrementalTimer *m_scanTimer;
    LongTimer *m_durationTimer;
    QTimer *m_nextStepTimer;
    QTimer *m_recordingDelayTimer;
    int m_currentStep = -1;
    bool m_paused = false;
    bool m_readAllSensors = false;

private:
    // The cell volume change (dV) applied to the specimen: to its whole size
    // or, with the setting specimenChange off, to its height only. An invalid
    // dV is reported and changes nothing.
    void applyVolumeChange();

    Ends m_ends;
    // When the resumed step began, on the test's clock (continueScanSchedule).
    QDateTime m_resumedStepBegan;
    QList<QMetaObject::Connection> m_connections;
};
