#pragma once

#include "AbstractExperiment.h"
#include "HelpTip.h"
#include "Measurements.h"

#include <functional>

class AdvancedKinematicDeviatorOperation;
class AdvancedSaturationOperation;
class CellPressureOperation;
class CellSimplePressureOperation;
class ConsolidationAltOperation;
class ConsolidationAnisotropicOperation;
class ConsolidationOperation;
class KinematicLoadingOperation;
class KinematicPressurisedDeviatorOperation;
class KinematicPressurisedLoadingOperation;
class KinematicUnPressurisedLoadingOperation;
class SaveResultOperation;
class SimpleSaturationOperation;
class Instrument;
class StaticLoadingOperation;

// What the stages of the chain share: they poll their units from
// construction to destruction, switch the read-all-sensors choice the same
// way, and hand the operator's next step to the stepped operation of their
// main list.
class TriaxialStageExperiment : public AbstractExperiment
{
    Q_OBJECT

public:
    // The stage is to run again after it failed, in a program started since,
    // on a specimen it had set up as far as its runs had gone through its
    // initial operations (`prepared`, see preparedOperations(); -1 when not
    // known: the whole set-up): its starts from now on leave out what of its
    // set-up that was (no pressure let go or set again, no zero of a sensor
    // or drive taken again) and do the rest of it (a gap passage, the zeros
    // the failed run had not taken).
    void keepSetUpOnRerun(int prepared);
    // Whether the stage's starts leave `operation` out as done before
    // (keepSetUpOnRerun): the specimen has been through it, and nothing the
    // panel switches brings it back.
    bool leavesOut(const AbstractOperation *operation) const;
    // How many of the initial operations, in their order, the stage's runs on
    // this specimen had gone through (done, or left out as done before) when
    // it last failed; the whole list once a run had reached its main
    // operations; -1 when not known. A resumed stage starts from what its
    // record says (setPreparedOperations).
    int preparedOperations() const { return m_prepared; }
    void setPreparedOperations(int prepared);

signals:
    // The stage keeps the set-up the specimen holds from now on
    // (keepSetUpOnRerun): see leavesOut.
    void setUpKept();

public slots:
    // The views connect their operations' step changes here, and the
    // changes of the speed a rate-regulated loading runs at: both go into
    // the record of the test.
    void onCurrentStepChanged();

protected:
    TriaxialStageExperiment(ProcessVariables *processVariables, const QList<UnitPolling::Unit> &polled,
                            UnitPolling::Extras extras, QObject *parent);

    // The stage's polling, widened as read-all-sensors says.
    void subscribeSensors(bool on) override;
    // The load frame and both volumeters.
    QList<const StepperUnit *> watchedDrives() const override;
    // Leaves the set-up out again on each start of a stage that keeps it:
    // nothing the panel switched since brings it back.
    bool openDataFile() override;
    // What a stage that keeps its set-up leaves out of its start: nothing by
    // default.
    virtual void leaveSetUpOut() {}
    // Switches off the initial operations at these positions that the
    // stage's runs had gone through (every one when that is not known).
    void leaveOutPrepared(const QList<int> &positions);
    // The stage's runs had gone through the whole preparation (or that is not
    // known): what its main operations had begun is kept too.
    bool preparationPassed() const;
    // With on, the extra series are created and tellOperations runs; then the
    // flag is stored and the polling starts afresh with it (off: all polling ends).
    void switchReadAllSensors(bool on, const QStringList &extraSeries, const std::function<void()> &tellOperations);

    // Runs act on main [index] when that is an Operation; nothing otherwise.
    template <typename Operation, typename Action>
    void withMainOperation(int index, Action act) const
    {
        if (auto *operation = qobject_cast<Operation *>(mainOperations().value(index)))
            act(operation);
    }
    // The position of the main-list operation running now; -1 unless the
    // stage runs its main list. Read once per command: a step that ends an
    // operation starts the next one at once.
    int runningMainIndex() const
    {
        return state() == ExperimentSequencer::State::Running ? currentOperationIndex() : -1;
    }
    // The operator's next step for main [index], when that is an Operation.
    template <typename Operation>
    void forwardNextStep(int index)
    {
        withMainOperation<Operation>(index, [](Operation *operation) { operation->nextStep(); });
    }

private:
    bool m_keepSetUp = false;
    int m_prepared = -1;
    // What leaveOutPrepared switched off.
    QList<const AbstractOperation *> m_leftOut;
};

// The automatic triaxial test (type 37): it runs no operations of its own;
// the chain view builds the stage experiments beside it. After a reconnection
// it tells the view whether the board lost the positions of the load frame
// and both volumeters.
class TriaxialAutoExperiment : public AbstractExperiment
{
public:
    explicit TriaxialAutoExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // The whole test has ended: its view calls this when the last stage of
    // the chain finished normally.
    void emitFinished() { emit finished(); }

protected:
    // The load frame and both volumeters.
    QList<const StepperUnit *> watchedDrives() const override;
};

// Stage 1 of the automatic triaxial test: the load frame is brought to the
// cell's piston, then the specimen is saturated by cell-pressure steps
// (main [0], on) or by back pressure (main [1], switched by the view); a
// completed saturation by cell-pressure steps ends the main list early, and
// the result is saved.
class TriaxialSaturationExperiment : public TriaxialStageExperiment
{
    Q_OBJECT

public:
    enum InitialOperation { Adjustment = 0, DeformZero = 1 };
    enum MainOperation { SimpleSaturation = 0, AdvancedSaturation = 1 };
    enum FinishingOperation { SaveResult = 0 };

    explicit TriaxialSaturationExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // The tip of the load-frame adjustment, built once and shared by every
    // saturation stage.
    static const HelpTip &adjustmentTip();

    // Main [0] and [1]; null when something else is there or the list is shorter.
    SimpleSaturationOperation *simpleSaturationOperation() const;
    AdvancedSaturationOperation *advancedSaturationOperation() const;
    // Finishing [0]; null when something else is there or the list is shorter.
    SaveResultOperation *saveResultOperation() const;

    void setReadAllSensorsState(bool on);

public slots:
    void nextStep();
    void setAutoMode(bool enabled);

protected:
    QString stageTag() const override { return QStringLiteral("ВФС"); }
    // The deformation zero, once gone through, is left out; once the
    // saturation had begun, also the cell steps' unlock and volume zero: the
    // cell stays at the pressure held.
    void leaveSetUpOut() override;
};

// The consolidation stage: the preparation the view chooses (adjustment,
// cell pressure, gap, force zero; the deformation zero always), then the
// consolidation (main [0], on) and, when the view asks for it, the move to
// the anisotropic stress state (main [1]).
class TriaxialConsolidationExperiment : public TriaxialStageExperiment
{
    Q_OBJECT

public:
    enum InitialOperation {
        Adjustment = 0, CellPressure = 1, GapCorrection = 2, ForceZero = 3, DeformZero = 4, VolumeDeformZero = 5
    };
    enum MainOperation { Consolidation = 0, Anisotropic = 1 };

    explicit TriaxialConsolidationExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // Initial [0] as a plain operation, initial [1], main [0] and [1]; null
    // when something else is there or the list is shorter.
    AbstractOperation *loadFrameAdjustOperation() const;
    CellPressureOperation *cellPressureOperation() const;
    ConsolidationOperation *consolidationOperation() const;
    ConsolidationAnisotropicOperation *consolidationAnisotropicOperation() const;

    // The test type and the speed of the anisotropic step (main [1]).
    void setExperimentType(int type);
    void setAnisotropicSpeed(Measurements::Speed speed);

    void setReadAllSensorsState(bool on);

public slots:
    void nextStep();

protected:
    QString stageTag() const override { return QStringLiteral("Консолидация"); }
    // The preparation (adjustment, cell pressure, gap, force, deformation and
    // volume zeros) is left out as far as it was gone through; once it was
    // passed the consolidation keeps the zeros of the volume and the
    // deformation: its steps start from the pressures held.
    void leaveSetUpOut() override;
};

// The compaction stage: the compaction (main [0], on), after the load frame's
// adjustment when the view enables it. It polls the load frame and the cell
// volumeter only, whatever the read-all-sensors choice.
class TriaxialConsolidationAltExperiment : public TriaxialStageExperiment
{
    Q_OBJECT

public:
    enum InitialOperation { Adjustment = 0 };
    enum MainOperation { ConsolidationAlt = 0 };

    explicit TriaxialConsolidationAltExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // Main [0]; null when something else is there or the list is shorter.
    ConsolidationAltOperation *consolidationAltOperation() const;

    void setReadAllSensorsState(bool on);

public slots:
    void nextStep();
    void setAutoMode(bool enabled);

protected:
    QString stageTag() const override { return QStringLiteral("Уплотнение"); }
    // The adjustment is left out once gone through, and then the compaction
    // keeps the zeros of the volumes and the deformation: its steps start
    // from the pressure held.
    void leaveSetUpOut() override;
};

// The deviator loadings the soil and the rock stages share at main [0] to
// [3] (static, kinematic, stepped kinematic, pressurised), with the
// operator's next step and automatic mode, the read-all-sensors switch and
// the stage's polling.
class TriaxialDeviatorExperiment : public TriaxialStageExperiment
{
    Q_OBJECT

public:
    enum MainOperation { StaticDeviator = 0, KinematicDeviator = 1, AdvancedKinematicDeviator = 2, PressurisedDeviator = 3 };

    StaticLoadingOperation *staticLoadingOperation() const;
    KinematicLoadingOperation *kinematicLoadingOperation() const;
    AdvancedKinematicDeviatorOperation *advancedKinematicDeviatorOperation() const;
    KinematicPressurisedLoadingOperation *kinematicPressurisedLoadingOperation() const;

    // With true, the extra series are created and every loading of the main
    // list stores the extra values.
    void setReadAllSensorsState(bool on);

public slots:
    void nextStep();
    void setAutoMode(bool enabled);
    void onOperationStarted();

protected:
    TriaxialDeviatorExperiment(ProcessVariables *processVariables, const QList<UnitPolling::Unit> &polled,
                               QObject *parent);

    // Main [0] to [3], built with the stage as their parent.
    QList<AbstractOperation *> deviatorLoadings();

protected:
    QString stageTag() const override { return QStringLiteral("Девиатор"); }
};

// The deviator loading of the soil triaxial test: preparation (gap, force
// zero, approach, drainage, cell pressure, zeros), one of four loadings, and
// the unloading of both volumeters and the parking of the load frame.
class TriaxialShearExperiment : public TriaxialDeviatorExperiment
{
    Q_OBJECT

public:
    enum InitialOperation {
        Adjustment = 0, GapCorrection = 1, ForceZero = 2, DeformAdjust = 3, Drainage = 4, CellPressure = 5,
        DeformZero = 6, VolumeDeformZero = 7
    };
    enum FinishingOperation { PoreReset = 0, CellReset = 1, Parking = 2, ForceReset = 3 };

    explicit TriaxialShearExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    CellPressureOperation *cellPressureOperation() const;

protected:
    // The preparation but the drainage's choice (adjustment, gap, force zero,
    // approach, cell pressure, deformation and volume zeros) is left out as
    // far as it was gone through: a run that failed in its gap passage has
    // the passage and the zeros done again, one that failed later starts its
    // loading on the specimen as the cell holds it.
    void leaveSetUpOut() override;
};

// The triaxial test of rock specimens (type 38): the cell pressure without a
// force compensation, a 1.0 mm gap, one of five loadings (the fifth without
// a pressure), and the unloading of the cell volumeter and the parking of the
// load frame.
class TriaxialRockyShearExperiment : public TriaxialDeviatorExperiment
{
    Q_OBJECT

public:
    static constexpr double GapMm = 1.0;
    static constexpr int UnPressurisedDeviator = 4;

    enum InitialOperation {
        CellPressure = 0, GapCorrection = 1, ForceZero = 2, Adjustment = 3, DeformZero = 4, VolumeDeformZero = 5
    };
    enum FinishingOperation { CellReset = 0, Parking = 1, ForceReset = 2 };

    explicit TriaxialRockyShearExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    CellSimplePressureOperation *cellSimplePressureOperation() const;
    KinematicPressurisedDeviatorOperation *kinematicPressurisedDeviatorOperation() const;
    KinematicUnPressurisedLoadingOperation *kinematicUnPressurisedLoadingOperation() const;

protected:
    // The preparation (cell pressure, gap, force zero, adjustment,
    // deformation and volume zeros) is left out as far as it was gone
    // through.
    void leaveSetUpOut() override;
};
