#pragma once

#include "HeldSpan.h"
#include "LoadFrameOperation.h"
#include "Measurements.h"
#include "StepLoadReached.h"
#include "SteppedLoadingModel.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <limits>

class ExperimentData;
class IncrementalTimer;
class MaxDeformModel;
class MaxPressureModel;
class QTimer;

// A stepped static loading: each step of the program is a load (a pressure on
// the specimen or a force) that the loading unit reaches and holds; the step
// ends on the operator's command, after its duration or once the deformation
// has stabilised. Every scan stores a data point, every step change a summary
// point. When the program is exhausted the operation appends the additional
// step, pauses and waits for the operator, or ends (the stop flags).
//
// The subclasses choose the unit, the program, the deformation series the
// stabilisation test watches and what a point stores. Every loading has a
// whole-test maximum deformation; only some have a maximum pressure.
class StaticLoadingOperation : public LoadFrameOperation
{
    Q_OBJECT

public:
    // The first step begins this long after the instrument's poll period.
    static constexpr int FirstStepDelayMs = 5000;
    static constexpr int EndStopCheckMs = 1000;
    // A load this close to the target is held rather than set again.
    static constexpr double HoldBandN = 5.0;
    // The stabilisation test needs a window at least this long.
    static constexpr double MinStabilisationWindowS = 5.0;
    // The factor on the regulator gains while the operation runs.
    static constexpr double SpeedScalingFactor = 10.0;

    struct AdditionalStep
    {
        bool enabled = false;
        double load = 0.0; // kPa for pressure steps, N for force steps
    };

    StaticLoadingOperation(LoadFrame *unit, const QString &deformSeries, const QString &relativeDeformSeries,
                           ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);
    ~StaticLoadingOperation() override;

    virtual SteppedLoadingModel *model() const = 0;
    virtual MaxDeformModel *maxDeformModel() const { return m_maxDeformModel; }
    // None unless the loading has one.
    virtual MaxPressureModel *maxPressureModel() const { return nullptr; }

    SanityCheckResult checkSanity() const override;
    // The step under way, its load named: it was not set.
    QString refusedWork() const override;
    void takeUpFailedStep() override;
    int stepUnderWay() const override { return m_currentStep; }
    void standAtStep(int step) override { m_currentStep = step; }

    int currentStep() const { return m_currentStep; }
    // A restored test resumes with the index of its step minus one: the next
    // step change runs that step again.
    void setCurrentStep(int step) { m_currentStep = step; }
    // The step just taken up began `spentMinutes` ago (a resumed test): its
    // scans go on at the schedule's pace for that age.
    void continueScanSchedule(double spentMinutes);
    // When the running step's load was reached (stepLoadReached), minutes
    // of the test's time; NaN until it is.
    double loadReachedTime() const { return m_loadReached.time(); }
    // The same with the span the reads gave it (loadReachedFrom,
    // loadAppliedBy), minutes of the test's time: what a restore record
    // keeps of it.
    LoadArrival loadArrival() const { return m_loadReached.arrival(); }
    // The same moment on the test's clock, with the span the unit's reads
    // give around it (HeldSpan: reached no earlier than `from`, the target
    // taken no later than `appliedBy`); `at` invalid until a step's load is
    // reached.
    HeldSpan heldSpan() const { return m_heldSpan; }
    // The moment (the test's clock) the running step began: every receiver
    // of currentStepChanged times the step's start by it, however long the
    // receivers before it took.
    QDateTime stepBeganAt() const { return m_stepBeganAt; }
    // The step a resumed test takes up again had its load reached as
    // `arrival` says (minutes of the test's time) before the cut: when
    // `step` is taken up again it keeps that moment and its span and its
    // load is not reported again. Its `at` NaN: not known, the step reports
    // its load when the unit locks on it.
    void keepLoadReached(int step, const LoadArrival &arrival);
    void setAdditionalStep(bool enabled, double load);
    AdditionalStep additionalStep() const { return m_additionalStep; }
    bool isPauseRequested() const { return m_pauseRequested; }
    bool isConditionalStop() const { return m_conditionalStop; }
    bool isUnconditionalStop() const { return m_unconditionalStop; }
    // Stops the step timers and forgets the step and the stop flags.
    void reset();

    // The force the step asks of the unit (a pressure step times the specimen
    // area); NaN when the row does not exist.
    Measurements::Force stepTarget(int step) const;
    // The factor the process values apply to this unit's reading: the deviator
    // multiplier of the specimen's kind on the load frame, 1 on other units.
    double deviatorMultiplier() const;

    const QTimer *nextStepTimer() const { return m_nextStepTimer; }
    const IncrementalTimer *scanTimer() const { return m_scanTimer; }
    const QTimer *endStopTimer() const { return m_endStopTimer; }
    // Active until the whole duration of the step has passed.
    const QTimer *durationTimer() const { return m_durationTimer; }
    // Active until the whole stabilisation delay has passed.
    const QTimer *stabilisationTimer() const { return m_stabilisationTimer; }
    // Milliseconds left of the duration (0 once spent or when not running).
    qint64 durationRemainingMs() const;

public slots:
    void pause();
    void nextStep();
    void setUnconditionalStop(bool enable);
    void autoModeExit(bool enabled);
    void setPause(bool enabled);
    bool readAllSensorsEnabled() const { return m_readAllSensors; }
    void setReadAllSensorsState(bool enable) { m_readAllSensors = enable; }
    // Called after every scan; the base does nothing.
    virtual void scanTimeout();

signals:
    void currentStepChanged(int step);
    // The step's load was reached (the unit locked on it), once per step:
    // what came before was the approach to it.
    void stepLoadReached(int step);
    void pauseEvent();

protected:
    ExperimentData *deformCurve() const;
    ExperimentData *relativeDeformCurve() const;
    void writeDataPoint() override = 0;
    virtual void storeSummaryPoint() = 0;

    bool begin() override;
    bool stopUnits() override;
    bool setSpeedScaling(bool enable) override;

    // One point in each summary series of the prefix ("Vertical" or "Shear"):
    // <prefix>PressureSummary, <prefix>DeformSummary and
    // <prefix>DeformRelativeSummary, each point stamped as it is written.
    void writeSummaryPoint(const QString &prefix, double pressureKpa, double deformMm, double deformRelative);
    // A whole-test criterion was met: the timers stop and the run ends.
    void finishByCriterion();
    // The whole-test maximum of maxDeformModel against a deformation in mm or,
    // for a relative maximum, a ratio: a deformation strictly greater than the
    // maximum on maxCritetionCount consecutive scans ends the run; a miss
    // resets the count. A maximum in another unit tests nothing.
    void testMaxDeform(double deformMm, double deformRelative);
    bool executeCurrentStep();
    bool isStabilised() const;

    // Whether the row exists in the program (the editor may remove rows in a run).
    bool hasStep(int step) const;

    bool m_readAllSensors = false;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameStateChanged(int state);
    void onScanTimeout();
    void onDurationTimeout();
    void onStabilisationTimeout();
    void onScanCheckEndStopTimer();

private:
    // Starts the next piece of a span longer than a QTimer takes (24.8 days).
    static void armPiece(QTimer *timer, qint64 &piecesLeftMs);
    void stopStepTimers();
    // Increments the step, announces it and loads the unit.
    void startFollowingStep();
    // The unit holds the running step's load, come within `span`.
    void loadHeld(const HeldSpan &span);

    const QString m_deformSeries;
    const QString m_relativeDeformSeries;
    MaxDeformModel *m_maxDeformModel;
    QTimer *m_nextStepTimer;
    int m_currentStep = -1;
    StepLoadReached m_loadReached;
    HeldSpan m_heldSpan;
    // Real time since the running step began.
    QElapsedTimer m_sinceStepBegan;
    QDateTime m_stepBeganAt;
    bool m_conditionalStop = false;
    bool m_unconditionalStop = false;
    bool m_pauseRequested = false;
    IncrementalTimer *m_scanTimer;
    QTimer *m_endStopTimer;
    QTimer *m_durationTimer;
    QTimer *m_stabilisationTimer;
    // What is left of the step's duration and stabilisation delay after the running piece.
    qint64 m_durationPiecesLeftMs = 0;
    qint64 m_stabilisationPiecesLeftMs = 0;
    bool m_stepperSubscribed = false;
    AdditionalStep m_additionalStep;
};
