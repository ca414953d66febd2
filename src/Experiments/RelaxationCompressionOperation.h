#pragma once

#include "AbstractOperation.h"
#include "Measurements.h"

class LoadFrame;
class LongTimer;
class MaxPressureModel;
class QTimer;
class RelaxationLoadingModel;

// The loading of the compression test with relaxation. A loading step drives
// the crosshead down slowly until the deformation has grown by the step's
// increment and stops it there, so the pressure relaxes while the deformation
// stands; an unloading step lowers the load by a share of the load increase
// of the step before. A step ends after its time, once the pressure stops
// relaxing, or by hand.
//
// Two whole-test pressure criteria: the end criterion, tested when a step
// changes, ends the test once the pressure exceeds it; the subsidence
// criterion Pз pauses the test once (pauseEvent()) so that the operator can
// soak the specimen. A second pause() ends the run.
class RelaxationCompressionOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int FirstStepDelayMs = 5000;
    static constexpr int ScanIntervalMs = 3000;
    // The crosshead speed of a loading step.
    static constexpr double LoadingSpeedMmPerMin = 0.3;
    // A loading step stops this much short of its increment: the crosshead
    // and the reading lag behind the command. The crosshead's travel since
    // the board took the reading acted on comes on top (a reading handled
    // late on a busy machine is older than its arrival says).
    static constexpr double StopAheadMm = 0.003;
    // A resumed step may be one the run before the restart had done: the
    // crosshead rests where that run's stop left it, which the foretold travel
    // can leave a little short of the stop's margin, so the resumed step
    // counts as done this much further out as well.
    static constexpr double ResumedReachMm = 0.003;
    // The easing moves the crosshead once the deformation drifts this far.
    static constexpr double EasingDriftMm = 0.002;
    // The largest share of a load increase an unloading step may take back, and the smallest.
    static constexpr double MaxReliefPercent = 25.0;
    static constexpr double MinReliefPercent = 0.01;

    RelaxationCompressionOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);
    ~RelaxationCompressionOperation() override;

    SanityCheckResult checkSanity() const override;
    // The step under way: it was not carried out.
    QString refusedWork() const override;
    // The step failed in again, from the deformation the steps before it
    // reached (deformBefore).
    void takeUpFailedStep() override;
    int stepUnderWay() const override { return m_currentStep; }
    void standAtStep(int step) override { m_currentStep = step; }
    // The deformation the steps before `step` reach from the test's zero:
    // their increments (an unloading step's relative target adds none).
    Measurements::Length deformBefore(int step) const;
    // A programme without a step has nothing to run: refused at every start,
    // however the test was set up (a start in chained mode runs no sanity
    // check), and then the pressures its steps ask.
    QString startRefusal(const LoadsBefore &before) const override;

    RelaxationLoadingModel *model() const { return m_model; }
    MaxPressureModel *maxPressureModel() const { return m_maxPressureModel; }
    MaxPressureModel *subsidencePressureModel() const { return m_subsidencePressureModel; }
    LoadFrame *loadFrame() const { return m_loadFrame; }

    int currentStep() const { return m_currentStep; }
    void setCurrentStep(int step) { m_currentStep = step; }
    Measurements::Length targetDeform() const { return m_targetDeform; }
    // A resume: the deformation the steps before the resumed one reached.
    void setTargetDeform(const Measurements::Length &deform)
    {
        m_targetDeform = deform;
        m_stepResumed = true;
    }
    void setSubsidenceEnabled(bool enabled) { m_subsidenceEnabled = enabled; }
    bool isSubsidenceEnabled() const { return m_subsidenceEnabled; }
    void setPaused(bool paused) { m_paused = paused; }
    bool isPaused() const { return m_paused; }
    int stabilisedScanCount() const { return m_stabilisedScanCount; }

    const QTimer *scanTimer() const { return m_scanTimer; }
    const QTimer *nextStepTimer() const { return m_nextStepTimer; }
    const LongTimer *durationTimer() const { return m_durationTimer; }
    const LongTimer *stabilisationTimer() const { return m_stabilisationTimer; }

    void stop() override;

public slots:
    void nextStep();
    void pause();
    void checkEasingPressure();
    void easingPressure(Measurements::Length deformToEasing);

signals:
    void currentStepChanged(int step);
    void pauseEvent();

protected:
    bool begin() override;
    bool stopUnits() override;

private slots:
    void onScanTimeout();
    void onDurationTimeout();
    void onLoadFrameStateChanged(int state);
    void onDeformationChanged(Measurements::Length deform);
    void connectSlots() override;
    void disconnectSlots() override;
    void stopFrame();
    void stopEasing();
    // `leadMm`: how far the crosshead has gone since `deform` was read.
    bool isIncrementReached(Measurements::Length deform, double leadMm = 0.0) const;
    void startEasing();

private:
    bool executeCurrentStep();
    bool executeLoadingStep(bool resumed);
    bool executeUnloadingStep();
    // The unloading step is not carried out; the next step follows from the event loop.
    void skipUnloadingStep(const QString &reason);
    void completeLoadingStep();
    bool isPressureStable() const;
    void writeDataPoint() override;
    void storeSummaryPoint();
    // Kilopascals in row 0 of a criterion model.
    static double criterionKpa(const MaxPressureModel *model);

    LoadFrame *m_loadFrame;
    RelaxationLoadingModel *m_model;
    MaxPressureModel *m_maxPressureModel;
    MaxPressureModel *m_subsidencePressureModel;
    QTimer *m_scanTimer;
    LongTimer *m_durationTimer;
    QTimer *m_easingPollTimer;
    QTimer *m_easingMoveTimer;
    LongTimer *m_stabilisationTimer;
    // The first step after begin() and the retries while the connection is lost.
    QTimer *m_nextStepTimer;
    Measurements::Length m_targetDeform = Measurements::Length(0.0);
    bool m_paused = false;
    bool m_subsidenceEnabled = false;
    bool m_stepperSubscribed = false;
    bool m_stepResumed = false;
    int m_stabilisedScanCount = 0;
    int m_currentStep = -1;
    QMetaObject::Connection m_deformConnection;
};
