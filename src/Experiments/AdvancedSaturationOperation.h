#pragma once

#include "AbstractOperation.h"
#include "Measurements.h"

class AdvancedSaturationModel;
class IncrementalTimer;
class LoadFrame;
class QTimer;
class Volumeter;

// Saturation by back pressure, run when the cell-pressure steps did not reach
// B. Each step raises the cell pressure σ3 and releases the pore volumeter, so
// the pore pressure answers undrained; once it has settled the pore volumeter
// applies the back pressure σ3 − d and the step ends when the pore pressure
// has settled again. Every step change stores a summary point and fits B as
// the cell-pressure steps do; the stage is done at the target B with a pore
// pressure of at least 300 kPa. When the table runs out, steps 50 kPa higher
// are added.
class AdvancedSaturationOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int FitPointCount = 3;

    AdvancedSaturationOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;

    AdvancedSaturationModel *model() const { return m_model; }
    LoadFrame *loadFrame() const { return m_loadFrame; }
    Volumeter *cellVolumeter() const { return m_cellVolumeter; }
    Volumeter *poreVolumeter() const { return m_poreVolumeter; }
    int currentStep() const;
    void setCurrentStep(int step);
    void setAutoRisePressure(bool enable);

    // B over the last two summary points; NaN with fewer than three points or
    // with series of different lengths.
    double bigB() const;

    // The back pressure of the current step.
    Measurements::Pressure counterPressure() const { return m_counterPressure; }
    // Whether the step is in its cell phase (false: back-pressure phase).
    bool isCellPhase() const { return m_cellPhase; }

    IncrementalTimer *scanTimer() const { return m_scanTimer; }
    QTimer *durationTimer() const { return m_durationTimer; }
    QTimer *stabilisationTimer() const { return m_stabilisationTimer; }
    QTimer *nextStepTimer() const { return m_nextStepTimer; }

signals:
    void currentStepChanged(int step);
    void bigBRecalculated(double b);

public slots:
    void pause();
    void nextStep();
    void autoModeExit(bool enabled);
    void setCustomBigB(double value);
    void setCustomBigBEnabled(bool enable);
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
    void onScanTimeout();
    void onDurationTimeout();

private:
    bool executeCurrentStep();
    bool setCellPressure();
    bool setCounterPressure();
    bool setVerticalPressure();
    bool updateAndCheckBigB();
    bool hasCurrentStep() const;
    void writePorePressure();

    LoadFrame *m_loadFrame;
    Volumeter *m_cellVolumeter;
    Volumeter *m_poreVolumeter;
    AdvancedSaturationModel *m_model;
    IncrementalTimer *m_scanTimer;
    QTimer *m_durationTimer;
    QTimer *m_stabilisationTimer;
    QTimer *m_nextStepTimer;
    Measurements::Pressure m_counterPressure;
    double m_customBigB = 0.95;
    bool m_customBigBEnabled = false;
    int m_currentStep = -1;
    bool m_cellPhase = true;
    bool m_stopNow = false;
    bool m_readAllSensors = false;
    bool m_autoRisePressure = false;
    bool m_stepPressurePending = true;
    QMetaObject::Connection m_loadFrameConnection;
};
