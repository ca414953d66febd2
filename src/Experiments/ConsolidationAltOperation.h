#pragma once

#include "CellStepOperation.h"

#include <QDateTime>

class ConsolidationAltModel;

// The compaction stage of the triaxial test: the cell pressure rises step by
// step and every step is recorded from its start. A step ends after its time
// (criterion 1), once the cell volume has stabilised after its least time
// (criterion 2: the change over that time within an absolute volume or a
// fraction of the specimen volume), or only by the operator (criterion 0). A
// pressure already within 3 kPa of the step's is held rather than set again.
// The first pause holds the recording, the second ends the run; in auto mode
// one pause ends it. At the end the cell's volume change is applied to the specimen.
class ConsolidationAltOperation : public CellStepOperation
{
    Q_OBJECT

public:
    // A step's pressure counts as present within this distance (inclusive).
    static constexpr double PresentPressureBandPa = 3000.0;

    ConsolidationAltOperation(LoadFrame *loadFrame, Volumeter *cellVolumeter, Volumeter *poreVolumeter,
                              ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;

    ConsolidationAltModel *model() const { return m_model; }
    // A stage run again on the specimen it set up: the volumes and the
    // deformation keep the zeros of its first run.
    void setRecordStarted(bool started) { m_recordStarted = started; }
    bool isRecordStarted() const { return m_recordStarted; }
    void setReadAllSensorsState(bool enable) { m_readAllSensors = enable; }
    bool readAllSensorsEnabled() const { return m_readAllSensors; }
    LongTimer *stabilisationTimer() const { return m_stabilisationTimer; }

signals:
    void currentStepChanged(int step);

public slots:
    void pause();
    void nextStep();
    void setAutoMode(bool enabled);

protected:
    bool begin() override;
    QList<Measurements::Pressure> cellStepPressures() const override;
    int stepCount() const override;
    bool executeCurrentStep() override;
    void announceStep(int step) override { emit currentStepChanged(step); }
    void writeDataPoint() override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameStateChanged(int state);
    void onCellVolumeterStateChanged(int state);
    void onScanTimeout();
    void onDurationTimeout();

private:
    // Whether the cell volume of the running stabilisation step has settled:
    // judged only on volumes read since the step's pressure was reached (the
    // curve repeats its last value while the pressure is set).
    bool volumeStable() const;

    ConsolidationAltModel *m_model;
    LongTimer *m_stabilisationTimer;
    bool m_recordStarted = false;
    // When the running step's cell volume was known again (its pressure
    // reached), on the test's clock; invalid while the pressure is set.
    QDateTime m_volumeKnownSince;
};
