#pragma once

#include "AbstractOperation.h"

class IncrementalTimer;
class LoadFrame;
class QTimer;
class SteppedPressuriseModel;
class Volumeter;

// Saturation by cell-pressure steps: the cell pressure rises step by step
// while the pore volumeter holds nothing, so the pore pressure follows the
// cell pressure as far as the specimen is saturated. Every step change stores
// the cell and pore pressure as a summary point and fits B (Skempton's
// coefficient) to the last three. B reached ends the main phase (the
// back-pressure method is skipped); steps run out without it, the operation
// pauses and then hands the effective cell pressure on to the back-pressure
// method under "CellPressureEffective".
class SimpleSaturationOperation : public AbstractOperation
{
    Q_OBJECT

public:
    // B fitted over this many summary points, reached within this distance of 1.
    static constexpr int FitPointCount = 3;
    static constexpr double ReachedTolerance = 0.05;
    static constexpr double ReachedB = 0.95;

    SimpleSaturationOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;

    SteppedPressuriseModel *model() const { return m_model; }
    int currentStep() const;
    void setCurrentStep(int step);
    void setSkemptonCheckEnabled(bool enabled);

    // The timers, for the panels and the tests.
    IncrementalTimer *scanTimer() const { return m_scanTimer; }
    QTimer *durationTimer() const { return m_durationTimer; }
    QTimer *stabilisationTimer() const { return m_stabilisationTimer; }
    QTimer *nextStepTimer() const { return m_nextStepTimer; }

signals:
    void currentStepChanged(int step);
    void betaRecalculated(double b);

public slots:
    void pause();
    void nextStep();
    void autoModeExit(bool enabled);
    void setRestoredState(bool set);
    bool readAllSensorsEnabled() const;
    void setReadAllSensorsState(bool enable);

protected:
    bool begin() override;
    bool stopUnits() override;
    bool setSpeedScaling(bool enable) override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameStateChanged(int state);
    void onCellVolumeterStateChanged(int state);
    void onScanTimeout();
    void onDurationTimeout();

private:
    void advance();
    bool executeCurrentStep();
    // The cell pressure of the step is reached: the vertical load of chamber
    // type B, or the end of the cell-volume transition; false when the load frame refused.
    bool onStepPressureReached();
    bool updateAndCheckBeta(int pointCount, double tolerance);
    void complateOperation();

    LoadFrame *m_loadFrame;
    Volumeter *m_cellVolumeter;
    Volumeter *m_poreVolumeter;
    SteppedPressuriseModel *m_model;
    IncrementalTimer *m_scanTimer;
    QTimer *m_durationTimer;
    QTimer *m_stabilisationTimer;
    QTimer *m_nextStepTimer;
    int m_currentStep = -1;
    bool m_exitOnPause = false;
    bool m_restoredState = false;
    bool m_readAllSensors = false;
    bool m_skemptonCheckEnabled = true;
    bool m_stepPressurePending = true;
    QMetaObject::Connection m_loadFrameConnection;
};
