#pragma once

#include "SaturationOperation.h"

class SteppedPressuriseModel;

// Saturation by cell-pressure steps: the cell pressure rises step by step
// while the pore volumeter holds nothing, so the pore pressure follows the
// cell pressure as far as the specimen is saturated. Every step change stores
// the cell and pore pressure as a summary point and fits B (Skempton's
// coefficient) to the last three. B reached ends the main phase (the
// back-pressure method is skipped); steps run out without it, the operation
// pauses and then hands the effective cell pressure on to the back-pressure
// method under "CellPressureEffective".
class SimpleSaturationOperation : public SaturationOperation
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
    void setSkemptonCheckEnabled(bool enabled);

signals:
    void betaRecalculated(double b);

public slots:
    void pause() override;
    void nextStep() override;
    void setRestoredState(bool set);

protected:
    bool begin() override;
    QList<Measurements::Pressure> cellStepPressures() const override;
    // A cell volumeter still setting a step stops as well.
    bool stopUnits() override;
    bool setSpeedScaling(bool enable) override;

protected slots:
    void onLoadFrameStateChanged(int state) override;
    void onScanTimeout() override;

private slots:
    void onCellVolumeterStateChanged(int state);

private:
    void advance();
    bool executeCurrentStep();
    // The cell pressure of the step is reached: the vertical load of chamber
    // type B, or the end of the cell-volume transition; false when the load frame refused.
    bool onStepPressureReached();
    bool updateAndCheckBeta(int pointCount, double tolerance);
    void complateOperation();

    SteppedPressuriseModel *m_model;
    bool m_restoredState = false;
    bool m_skemptonCheckEnabled = true;
};
