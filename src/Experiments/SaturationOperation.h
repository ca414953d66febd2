#pragma once

#include "AbstractOperation.h"
#include "Measurements.h"

class IncrementalTimer;
class LoadFrame;
class QTimer;
class Volumeter;

// What the two saturation methods of the triaxial saturation stage share: the
// load frame and the two volumeters, the scan, duration, stabilisation and
// next-step timers, the current step and the step's pending pressure. A step
// time running out stores a data point and changes the step; the load frame's
// state is watched while the operation runs. With the automatic exit the
// next pause ends the run.
class SaturationOperation : public AbstractOperation
{
    Q_OBJECT

public:
    LoadFrame *loadFrame() const { return m_loadFrame; }
    Volumeter *cellVolumeter() const { return m_cellVolumeter; }
    Volumeter *poreVolumeter() const { return m_poreVolumeter; }
    int currentStep() const;
    void setCurrentStep(int step);
    // The step the failed run was in is begun again by the run again.
    void takeUpFailedStep() override;
    int stepUnderWay() const override { return m_currentStep; }
    void standAtStep(int step) override { m_currentStep = step; }

    // The timers, for the panels and the tests.
    IncrementalTimer *scanTimer() const { return m_scanTimer; }
    QTimer *durationTimer() const { return m_durationTimer; }
    QTimer *stabilisationTimer() const { return m_stabilisationTimer; }
    QTimer *nextStepTimer() const { return m_nextStepTimer; }

signals:
    void currentStepChanged(int step);

public slots:
    virtual void pause() = 0;
    virtual void nextStep() = 0;
    void autoModeExit(bool enabled);
    bool readAllSensorsEnabled() const;
    void setReadAllSensorsState(bool enable);

public:
    // A step pressure the cell volumeter would not take refuses the start:
    // said before anything opens or moves, with the volumeter's range.
    QString pressureRefusal(const LoadsBefore &before) const override;

protected:
    SaturationOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent);

    // The first step follows the start after the poll period and delayMs.
    void startFirstStep(int delayMs);
    void stopTimers();
    // Whether the unit's pressure stands within the reached band of the target.
    static bool pressureReached(const Volumeter *unit, const Measurements::Pressure &target);
    // The load frame's force for the pressure on the specimen; false without
    // a load frame or a specimen, or when the load frame refused.
    bool setVerticalForce(const Measurements::Pressure &pressure);
    // The timers stop; the volumeters keep their targets.
    bool stopUnits() override;
    // The cell pressures of the programme's steps, in their order.
    virtual QList<Measurements::Pressure> cellStepPressures() const = 0;

    int m_currentStep = -1;
    bool m_endOnPause = false;
    bool m_stepPressurePending = true;

protected slots:
    virtual void onLoadFrameStateChanged(int state) = 0;
    virtual void onScanTimeout() = 0;
    void onDurationTimeout();

private slots:
    void connectSlots() override;
    void disconnectSlots() override;

private:
    // A data point of the current step, with the sensors chosen.
    void writeDataPoint() override;

    LoadFrame *const m_loadFrame;
    Volumeter *const m_cellVolumeter;
    Volumeter *const m_poreVolumeter;
    IncrementalTimer *const m_scanTimer;
    QTimer *const m_durationTimer;
    QTimer *const m_stabilisationTimer;
    QTimer *const m_nextStepTimer;
    bool m_readAllSensors = false;
    QMetaObject::Connection m_loadFrameConnection;
};
