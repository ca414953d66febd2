#pragma once

#include "SaturationOperation.h"

class AdvancedSaturationModel;

// Saturation by back pressure, run when the cell-pressure steps did not reach
// B. Each step raises the cell pressure σ3 and releases the pore volumeter, so
// the pore pressure answers undrained; once it has settled the pore volumeter
// applies the back pressure σ3 − d and the step ends when the pore pressure
// has settled again. Every step change stores a summary point and fits B as
// the cell-pressure steps do; the stage is done at the target B with a pore
// pressure of at least 300 kPa. When the table runs out, steps 50 kPa higher
// are added.
class AdvancedSaturationOperation : public SaturationOperation
{
    Q_OBJECT

public:
    static constexpr int FitPointCount = 3;

    AdvancedSaturationOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;
    // The cell pressures of the steps on the cell volumeter, then the back
    // pressures σ3 − d of the steps that give d on the pore volumeter (one
    // with d 0 takes the effective pressure its run carries over, known only
    // then).
    QString pressureRefusal(const LoadsBefore &before) const override;

    AdvancedSaturationModel *model() const { return m_model; }
    void setAutoRisePressure(bool enable);

    // B over the last two summary points; NaN with fewer than three points or
    // with series of different lengths.
    double bigB() const;

    // The back pressure of the current step.
    Measurements::Pressure counterPressure() const { return m_counterPressure; }
    // Whether the step is in its cell phase (false: back-pressure phase).
    bool isCellPhase() const { return m_cellPhase; }

signals:
    void bigBRecalculated(double b);

public slots:
    void pause() override;
    void nextStep() override;
    void setCustomBigB(double value);
    void setCustomBigBEnabled(bool enable);

protected:
    bool begin() override;
    QList<Measurements::Pressure> cellStepPressures() const override;
    bool setSpeedScaling(bool enable) override;

protected slots:
    void onLoadFrameStateChanged(int state) override;
    void onScanTimeout() override;

private:
    bool executeCurrentStep();
    bool setCellPressure();
    bool setCounterPressure();
    bool setVerticalPressure();
    bool updateAndCheckBigB();
    bool hasCurrentStep() const;
    void writePorePressure();

    AdvancedSaturationModel *m_model;
    Measurements::Pressure m_counterPressure;
    double m_customBigB = 0.95;
    bool m_customBigBEnabled = false;
    bool m_cellPhase = true;
    bool m_autoRisePressure = false;
};
