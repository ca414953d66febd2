#pragma once

#include "AbstractOperation.h"

class DeformModel;
class ExperimentData;
class IncrementalTimer;
class LoadFrame;
class LongTimer;
class QTimer;

// Follows a loaded specimen through a programme of swelling steps without
// commanding any unit: a step lasts until the deformation (absolute or
// relative) or the vertical pressure has stopped changing, for a set time, or
// until the operator moves on. A data point is stored on a growing scan
// interval, a summary point at every step change. Steps last days or weeks,
// so their times run on LongTimer.
//
// A subclass names the vertical unit and says what a point holds.
class DeformOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int FirstStepDelayMs = 5000;
    static constexpr int ConnectionRetryMs = 5000;
    // The stabilisation test needs a window at least this long.
    static constexpr double MinStabilisationWindowS = 5.0;

    DeformOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);
    ~DeformOperation() override;

    SanityCheckResult checkSanity() const override;

    DeformModel *model() const { return m_model; }
    int currentStep() const { return m_currentStep; }
    void setCurrentStep(int step) { m_currentStep = step; }
    // Back to the state before the first step, without ending a run.
    void reset();

    const LongTimer *durationTimer() const { return m_durationTimer; }
    const LongTimer *stabilisationTimer() const { return m_stabilisationTimer; }
    const IncrementalTimer *scanTimer() const { return m_scanTimer; }
    const QTimer *nextStepTimer() const { return m_nextStepTimer; }

    virtual LoadFrame *unit() const = 0;
    // The unit's caption in messages.
    virtual QString unitName() const = 0;

public slots:
    void nextStep();

signals:
    void currentStepChanged(int step);

protected:
    bool begin() override;
    bool stopUnits() override;

    virtual void storeSummaryPoint() = 0;
    virtual void storeDataPoint() = 0;
    virtual ExperimentData *deformCurve() const;
    virtual ExperimentData *relativeDeformCurve() const;
    virtual ExperimentData *pressureCurve() const;

    // Writes the vertical values of a point under one time stamp, then the data-file row.
    void writeDataPoint(double pressureKpa, double deformMm, double deformRelative, bool zeroShearSeries);
    // The three summary series, each point stamped as it is written.
    void writeSummaryPoint(double pressureKpa, double deformMm, double deformRelative);

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onScanTimeout();
    void onDurationTimeout();
    bool executeCurrentStep();

private:
    bool isStabilised() const;
    void stopTimers();

    DeformModel *m_model;
    LongTimer *m_stabilisationTimer;
    LongTimer *m_durationTimer;
    IncrementalTimer *m_scanTimer;
    QTimer *m_nextStepTimer;
    int m_currentStep = -1;
    bool m_stepperSubscribed = false;
};

// The first specimen of a double compression, under the load frame.
class LoadFrameDeformOperation : public DeformOperation
{
    Q_OBJECT

public:
    using DeformOperation::DeformOperation;

    LoadFrame *unit() const override;
    QString unitName() const override;

protected:
    void storeSummaryPoint() override;
    void storeDataPoint() override;
};

// The second specimen of a double compression, under the shear-device place
// used as a second vertical frame.
class LoadFrameSecondDeformOperation : public DeformOperation
{
    Q_OBJECT

public:
    using DeformOperation::DeformOperation;

    LoadFrame *unit() const override;
    QString unitName() const override;

protected:
    void storeDataPoint() override;

private slots:
    void storeSummaryPoint() override;
};

// The same on the shear carriage under its own caption.
class ShearDeviceDeformOperation : public LoadFrameSecondDeformOperation
{
    Q_OBJECT

public:
    using LoadFrameSecondDeformOperation::LoadFrameSecondDeformOperation;

    QString unitName() const override;
};
