#pragma once

#include "CellStepOperation.h"
#include "HeldSpan.h"
#include "StepLoadReached.h"

#include <QElapsedTimer>

#include <functional>

class QJsonObject;

class ConsolidationModel;
class StepperUnit;

// The consolidation stage of the triaxial test: the cell pressure rises step
// by step, every step but the last is held for its time, and the last one
// records the cell volume until the consolidation is complete. Completeness
// comes from the consolidation processor, which follows "CellVolumeRelative"
// and reports through processorT100Calc / processorT90Calc whether it found
// the end of the primary consolidation: criterion 1 ends once that holds on
// more than three scans in a row after half an hour of recording, criterion 2
// once the consolidation time has passed and either flag is set. At the end
// the cell's volume change is applied to the specimen.
class ConsolidationOperation : public CellStepOperation
{
    Q_OBJECT

public:
    // Criterion 1 counts a scan only after this long since the first cell-volume point ...
    static constexpr qint64 StabilisationLeastSeconds = 1800;
    // ... and ends once more than this many scans in a row counted.
    static constexpr int StabilisedScansBeyond = 3;
    // The check refuses a preparatory step this long or longer (12 h 1 min) ...
    static constexpr double RefusedPreparatorySeconds = 12 * 3600.0 + 60.0;
    // ... and a consolidation time this long or shorter (29 min).
    static constexpr double RefusedFinalSeconds = 29 * 60.0;

    ConsolidationOperation(LoadFrame *loadFrame, Volumeter *cellVolumeter, Volumeter *poreVolumeter,
                           ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;
    // The steps' pressures, then the step the panel calculates at the start
    // (calculatedPressure) over the cell pressure it begins under; asked
    // before an earlier stage of the test has run, the least pressure the
    // calculation gives.
    QString pressureRefusal(const LoadsBefore &before) const override;

    // The consolidation pressure calculated from the test's set-up over the
    // cell pressure `cell` it begins under: the specimen's building and
    // ground pressures less the saturation's pore pressure (Sigmac, into
    // `sigmac` when given), a quarter, a half or the whole of it as
    // "pressureConsolidationNum" says (0, 1, 2; none otherwise) over the cell
    // pressure, not below "effectivPressureConsolid_MPa"; 50 kPa when that is
    // not above 0 Pa. A missing key reads as 0.
    static Measurements::Pressure calculatedPressure(const QJsonObject &description, const Measurements::Pressure &cell,
                                                     Measurements::Pressure *sigmac = nullptr);
    // Whether the panel adds the calculated step to the programme at the
    // start (its automatic pressure chosen and not added yet); none: never.
    void setStepCalculated(std::function<bool()> calculated) { m_stepCalculated = std::move(calculated); }

    ConsolidationModel *model() const { return m_model; }
    // The restore of a test that had begun recording: the zeroing is not
    // repeated, and the consolidation time left may be below the check's minimum.
    void setRecordStarted(bool started) { m_recordStarted = started; }
    bool isRecordStarted() const { return m_recordStarted; }
    int stabilisedScanCount() const { return m_stabilisedScanCount; }
    // When the running step's pressure was reached (stepLoadReached), minutes
    // of the test's time; NaN until it is.
    double loadReachedTime() const { return m_loadReached.time(); }
    // The step a resumed test takes up again had its pressure reached at
    // `minutes` of the test's time before the cut: taken up again it keeps
    // that moment and does not report it again. NaN: not known.
    void keepLoadReached(int step, const LoadArrival &arrival) { m_loadReached.keep(step, arrival); }
    // The same with the span the reads gave it, minutes of the test's time.
    LoadArrival loadArrival() const { return m_loadReached.arrival(); }
    // The span of the last load reported reached on the test's clock
    // (HeldSpan::ofHold of the unit that came to hold it).
    HeldSpan heldSpan() const { return m_heldSpan; }

signals:
    void currentStepChanged(int step);
    // The step's cell pressure (and, in a type B chamber, the frame's force
    // over it) is held: the consolidation's load is there.
    void stepLoadReached(int step);

public slots:
    void pause();
    void nextStep();
    void processorT100Calc(bool calculated) { m_t100Calculated = calculated; }
    void processorT90Calc(bool calculated) { m_t90Calculated = calculated; }
    bool readAllSensorsEnabled() const { return m_readAllSensors; }
    void setReadAllSensorsState(bool enable) { m_readAllSensors = enable; }

protected:
    bool begin() override;
    QList<Measurements::Pressure> cellStepPressures() const override;
    int stepCount() const override;
    bool executeCurrentStep() override;
    void announceStep(int step) override;
    void writeDataPoint() override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameStateChanged(int state);
    void onCellVolumeterStateChanged(int state);
    void onPoreVolumeterStateChanged(int state);
    void onScanTimeout();

private:
    void beginRecording();
    // The cell or the frame is given the step's load: what the volumeter
    // moves until it holds is left out of the cell volume (a transition
    // interval), unless the step held its load before a cut.
    void beginLoadChange();
    // Reports the step's load reached, the first time its units hold it
    // (`unit` the last of them to come to hold it).
    void reportLoadReached(const StepperUnit &unit);
    // Whole seconds from the first point of "CellVolume" to now; 0 without one.
    qint64 recordedSeconds() const;
    bool stepCompleted(qint64 elapsedSeconds);

    ConsolidationModel *m_model;
    std::function<bool()> m_stepCalculated;
    bool m_t100Calculated = false;
    bool m_t90Calculated = false;
    bool m_recordStarted = false;
    int m_stabilisedScanCount = -1;
    StepLoadReached m_loadReached;
    HeldSpan m_heldSpan;
    // Real time since the target of the unit that holds the step's load last
    // went out.
    QElapsedTimer m_sinceTargetGiven;
};
