#pragma once

#include "AbstractOperation.h"

class AdvancedKinematicLoadingModel;
class LoadFrame;
class MaxDeformModel;
class MaxPressureModel;
class QTimer;

// The kinematic deviator loading as a program of steps: each step moves the
// load frame at its own speed, down to load or up to unload, until a vertical
// pressure or a relative deformation has held on enough consecutive scans.
// After the last step the test pauses, or in automatic mode ends. The whole
// test ends at the maximum deformation and fails at the frame's force limit;
// the drainage is switched on once at the anisotropy pressure, which in a
// chained test also recomputes the pressure targets of this and the next step.
class AdvancedKinematicDeviatorOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int ScanIntervalMs = 3000;
    static constexpr int FirstStepDelayMs = 5000;
    // The first pressure steps never run faster than this.
    static constexpr double FirstStepsMaxSpeedMmPerMin = 0.02;
    static constexpr int SlowSteps = 3;
    // A pressure target this close to the present pressure skips its step.
    static constexpr double SkipBandKpa = 5.0;
    static constexpr double MaxSpeedMmPerMin = 20.0;

    AdvancedKinematicDeviatorOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;

    AdvancedKinematicLoadingModel *model() const { return m_model; }
    MaxDeformModel *maxDeformModel() const { return m_maxDeformModel; }
    MaxPressureModel *maxPressureModel() const { return m_maxPressureModel; }
    const QTimer *stepTimer() const { return m_stepTimer; }
    QTimer *scanTimer() const { return m_scanTimer; }
    int currentStep() const { return m_currentStep; }
    void setCurrentStep(int step) { m_currentStep = step; }
    // The step the failed run was in is begun again by the run again.
    void takeUpFailedStep() override { stepBackToFailed(m_currentStep); }
    int stepUnderWay() const override { return m_currentStep; }
    void standAtStep(int step) override { m_currentStep = step; }
    void setAutoMode(bool enabled) { m_paused = enabled; }
    bool readAllSensorsEnabled() const { return m_readAllSensors; }
    void setReadAllSensorsState(bool enable) { m_readAllSensors = enable; }

public slots:
    void repeatCurrentStep();
    void nextStep();
    void pause();

signals:
    void currentStepChanged(int step);

protected:
    bool begin() override;
    bool stopUnits() override;

private slots:
    void onScanTimeout();

private:
    LoadFrame *loadFrame() const;
    void scanTimeout();
    bool executeCurrentStep();
    // Skips the current step: the next one follows once control is back in the event loop.
    void skipCurrentStep(const QString &reason);
    void writeDataPoint() override;
    void storeSummaryPoint();
    bool relativeCriterionMet() const;
    bool pressureCriterionMet() const;
    void finishAtMaxDeform();
    void setScanning(bool on);
    // The chained test's new targets for this and the next step.
    void recomputeSteps(double anisotropyKpa);

    AdvancedKinematicLoadingModel *m_model;
    MaxDeformModel *m_maxDeformModel;
    MaxPressureModel *m_maxPressureModel;
    QTimer *m_stepTimer;
    QTimer *m_scanTimer;
    bool m_paused = false;
    bool m_readAllSensors = false;
    int m_stepHitCount = 0;
    int m_currentStep = -1;
};
