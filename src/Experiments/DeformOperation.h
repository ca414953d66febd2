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
// The frame says which specimen of a double compression is followed: the
// first under the load frame, whose points also zero the shear series, or the
// second under the shear-device place used as a second vertical frame.
class DeformOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int FirstStepDelayMs = 5000;
    // The stabilisation test needs a window at least this long.
    static constexpr double MinStabilisationWindowS = 5.0;

    enum class Frame { First, Second };

    DeformOperation(Frame frame, ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);
    ~DeformOperation() override;

    SanityCheckResult checkSanity() const override;

    DeformModel *model() const { return m_model; }
    int currentStep() const { return m_currentStep; }
    void setCurrentStep(int step) { m_currentStep = step; }
    // The step the failed run was in is begun again by the run again.
    void takeUpFailedStep() override { stepBackToFailed(m_currentStep); }
    int stepUnderWay() const override { return m_currentStep; }
    void standAtStep(int step) override { m_currentStep = step; }
    // Back to the state before the first step, without ending a run.
    void reset();

    const LongTimer *durationTimer() const { return m_durationTimer; }
    const LongTimer *stabilisationTimer() const { return m_stabilisationTimer; }
    const IncrementalTimer *scanTimer() const { return m_scanTimer; }
    const QTimer *nextStepTimer() const { return m_nextStepTimer; }

    LoadFrame *unit() const;
    // The unit's caption in messages.
    virtual QString unitName() const;

public slots:
    void nextStep();

signals:
    void currentStepChanged(int step);

protected:
    bool begin() override;
    bool stopUnits() override;

    // The three summary series of the frame's readings, each point stamped as it is written.
    void storeSummaryPoint();
    // The frame's vertical readings under one time stamp, then the data-file row.
    void writeDataPoint() override;
    virtual ExperimentData *deformCurve() const;
    virtual ExperimentData *relativeDeformCurve() const;
    virtual ExperimentData *pressureCurve() const;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onScanTimeout();
    void onDurationTimeout();
    bool executeCurrentStep();

private:
    // The frame's pressure in kPa, deformation in mm and relative deformation.
    struct Reading
    {
        double pressureKpa;
        double deformMm;
        double deformRelative;
    };

    bool isStabilised() const;
    void stopTimers();
    Reading reading() const;

    const Frame m_frame;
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
    LoadFrameDeformOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);
};

// The second specimen of a double compression, under the shear-device place
// used as a second vertical frame.
class LoadFrameSecondDeformOperation : public DeformOperation
{
    Q_OBJECT

public:
    LoadFrameSecondDeformOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);
};

// The same on the shear carriage under its own caption.
class ShearDeviceDeformOperation : public LoadFrameSecondDeformOperation
{
    Q_OBJECT

public:
    using LoadFrameSecondDeformOperation::LoadFrameSecondDeformOperation;

    QString unitName() const override;
};
